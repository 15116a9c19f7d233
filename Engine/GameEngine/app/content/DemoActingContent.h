#pragma once

// The keeper's acting, written by write_demo_content: his nod (pose keys
// that turn his head toward his left shoulder and hold it there) with the
// chore that plays it; his walk, whose root moves forward at his walking
// speed, for the walk animator to pace his steps by, and whose feet step
// in turn; and his idle, which
// keeps his head turned as he stands. His style: a guide with two moods,
// Calm and Angry, whose default groups idle with his head turned a little
// one way or far the other, and the agent map that gives him and the
// harbour master their actors, named by the project's "Agent Map".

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

// The style guide, its moods and their idles: Calm turns the head 10
// degrees toward the left shoulder, Angry 40 degrees toward the right.
constexpr const char* kKeeperStyleName = "keeper.style";
constexpr const char* kCalmClassName = "Calm";
constexpr const char* kAngryClassName = "Angry";
constexpr const char* kKeeperCalmIdleName = "keeper_calm.anm";
constexpr const char* kKeeperCalmPoseValue = "keeper_calm_pose";
constexpr const char* kKeeperAngryIdleName = "keeper_angry.anm";
constexpr const char* kKeeperAngryPoseValue = "keeper_angry_pose";
constexpr float kKeeperStyleIdleLength = 2.0f;
constexpr float kHeadTurnCalmZ[2] = {0.08715574f, 0.99619470f};
constexpr float kHeadTurnAngryZ[2] = {-0.34202014f, 0.93969262f};

// The agent map, its actors and the project set that names it.
constexpr const char* kAgentMapName = "demo.amap";
constexpr const char* kKeeperActor = "KEEPER";
constexpr const char* kHarbourMasterAgent = "harbour_master";
constexpr const char* kHarbourMasterActor = "HARBOURMASTER";
constexpr const char* kAgentMapPreferencesName = "project_agent_map.prop";

// The walk: its "relativeNode" moves forward (+z) this many units a second.
constexpr const char* kKeeperWalkName = "keeper_walk.anm";
constexpr float kKeeperWalkLength = 1.0f;
constexpr float kKeeperWalkSpeed = 1.2f;
// His feet step through pose keys of their own value, each lifted this high
// over his root once a walk (the footstep module hears a foot land below
// 0.05 after it rose over 0.075).
constexpr const char* kKeeperWalkPoseValue = "keeper_walk_pose";
constexpr float kKeeperStepHeight = 0.12f;

// His lip sync: a phoneme table whose phonemes each tilt his head a little
// (one small turn per phoneme, all through one pose value, so one mixer
// takes them all), and a talk chore whose "Phoneme" track steps through
// the phonemes for his lip sync to follow.
constexpr const char* kKeeperPhonemeTableName = "keeper.ptable";
constexpr const char* kKeeperPhonemePoseValue = "keeper_phoneme_pose";
constexpr float kKeeperPhonemeLength = 0.5f;
constexpr const char* kKeeperTalkName = "keeper_talk.anm";
constexpr const char* kKeeperTalkChoreName = "keeper_talk.chore";
// His closing line of the night, a line of the story's database spoken by
// a chore: the line's subtitle shows in the caption over his head.
constexpr const char* kKeeperClosingChoreName = "keeper_closing.chore";
constexpr const char* kKeeperClosingLine = "keeper_years.lang";
constexpr float kKeeperClosingLength = 3.0f;
constexpr float kKeeperTalkLength = 2.4f;

// The animations and the chore into the folder; false when one could not
// be written.
bool WriteActing(const std::string& folder);

} // namespace DemoActing
