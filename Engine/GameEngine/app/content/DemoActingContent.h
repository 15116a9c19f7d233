#pragma once

// The keeper's acting, written by write_demo_content: his nod (pose keys
// that turn his head toward his left shoulder and hold it there) with the
// chore that plays it; his walk, whose root moves forward at his walking
// speed, for the walk animator to pace his steps by; and his idle, which
// keeps his head turned as he stands.

#include <cstdint>
#include <string>

namespace DemoActing {

constexpr const char* kKeeperNodName = "keeper_nod.anm";
constexpr const char* kKeeperNodPoseValue = "keeper_nod_pose";
constexpr const char* kKeeperNodChoreName = "keeper_nod.chore";
constexpr const char* kKeeperAgent = "keeper";
constexpr float kKeeperNodLength = 1.0f;

// The head's turn about z at the end of the nod and throughout the idle:
// 30 degrees, given by its z and w components.
constexpr float kHeadTurnZ[2] = {0.25881905f, 0.96592583f};

constexpr const char* kKeeperIdleName = "keeper_idle.anm";
constexpr const char* kKeeperIdlePoseValue = "keeper_idle_pose";
constexpr float kKeeperIdleLength = 2.0f;
// Above his eyes' priority (10), so his idle holds his head.
constexpr int32_t kKeeperIdlePriority = 20;

// The walk: its "relativeNode" moves forward (+z) this many units a second.
constexpr const char* kKeeperWalkName = "keeper_walk.anm";
constexpr float kKeeperWalkLength = 1.0f;
constexpr float kKeeperWalkSpeed = 1.2f;

// The animations and the chore into the folder; false when one could not
// be written.
bool WriteActing(const std::string& folder);

} // namespace DemoActing
