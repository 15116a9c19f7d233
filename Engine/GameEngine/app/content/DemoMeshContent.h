#pragma once

// The demo's meshes and their textures, written by write_demo_content as
// the engine stores them; each mesh wears one of the demo's compiled
// materials (DemoMaterialContent).
//
// The boat (harbour): a hull box, 4 wide, 1.5 high and 2 deep, on its
// origin, in two levels (the box, then its deck beyond 64 pixels), with a
// DXT1 texture of one colour a mip on its left half (u below 0.5) and
// kBoatStripeColor on its right; texture coordinates from each corner's x
// (u, 0 at the hull's -X end) and y (v), so scripts scroll the paint along
// the hull.
// The stairs (lighthouse): kStairsSteps steps, kStepWidth wide along X,
// each kStepRise higher and kStepDepth further along +Z than the one
// before, the first starting at the origin; a tread and a riser facing -Z
// per step, with texture coordinates across each quad, and an ARGB8 texture
// of four stone shades.
// The keeper (lighthouse): a body box and a head box, skinned on the CPU:
// the body's vertices follow bone "body", the head's bone "head", weight
// 1 each, through the first bone palette; the keeper's skeleton
// ("keeper.skl": "root", then "body" on it, then "head" on the body at
// kNeckHeight) puts them where they are written in its rest pose.

#include "GameEngine/core/Vector.h"

#include <cstdint>
#include <span>
#include <string>

namespace DemoMesh {

constexpr const char* kBoatMeshName = "boat.d3dmesh";
constexpr const char* kStairsMeshName = "stairs.d3dmesh";
constexpr const char* kKeeperMeshName = "keeper.d3dmesh";
constexpr const char* kKeeperSkeletonName = "keeper.skl";

constexpr int32_t kStairsSteps = 3;
constexpr float kStepWidth = 3.0f;
constexpr float kStepRise = 0.5f;
constexpr float kStepDepth = 0.75f;

// The keeper's boxes, centred on the agent in X and Z.
constexpr Vector3 kBodyHalfExtents{0.3f, 0.7f, 0.2f};
constexpr float kNeckHeight = 1.4f;
constexpr float kHeadHalfSide = 0.2f;
// His arm hangs on his right side (+X) from the shoulder, which turns it.
constexpr float kShoulderHeight = 1.3f;
constexpr float kArmLength = 0.7f;
constexpr float kArmHalfSide = 0.08f;
constexpr float kArmCentreX = 0.38f;
// His feet stand on the root either side of him; no part of the mesh
// hangs on them, they only tell his footsteps.
constexpr float kFootSide = 0.15f;
constexpr Vector3 kLeftFootOffset{-kFootSide, 0.0f, 0.0f};
constexpr Vector3 kRightFootOffset{kFootSide, 0.0f, 0.0f};
constexpr const char* kKeeperLeftFoot = "left_foot";
constexpr const char* kKeeperRightFoot = "right_foot";
constexpr const char* kKeeperBones[] = {"root", "body", "head", "arm", kKeeperLeftFoot, kKeeperRightFoot};
constexpr int32_t kKeeperBoneParents[] = {-1, 0, 1, 1, 0, 0};
// The first bone palette: the skeleton's bones the runs name.
constexpr const char* kKeeperPalette[] = {"body", "head", "arm"};
// The head's and the arm's rest offsets from the body.
constexpr Vector3 kNeckOffset{0.0f, kNeckHeight, 0.0f};
constexpr Vector3 kShoulderOffset{kArmCentreX, kShoulderHeight, 0.0f};

// A bone's rest offset as the keeper's pose keys store it. A pose names no
// bones (its keys name only themselves), so every bone it moves takes its
// translations relative to its length, which the skeleton's bind data
// measures: the offset in units of its own length.
Vector3 InBoneLengths(const Vector3& restOffset);

// The lighthouse's corner viewport (fractions of the picture) and the camera
// it shows the keeper through, this far from the keeper's agent.
constexpr float kCornerViewOrigin = 0.72f;
constexpr float kCornerViewSize = 0.25f;
constexpr Vector3 kKeeperCameraOffset{0.0f, 1.0f, -3.5f};

// The stairs' texture: ARGB words, blue in the first byte.
constexpr uint32_t kStoneShades[2][2] = {{0xFF8C8C84u, 0xFF7A7A72u}, {0xFF6E6E66u, 0xFF9A9A92u}};
// The right half of the boat's texture, R5 G6 B5: orange as the hull, and
// lighter.
constexpr uint16_t kBoatStripeColor = 0xB282;
// The keeper's coat, R5 G6 B5.
constexpr uint16_t kCoatColor = 0x18AE;

// 16 x 16 opaque ARGB8 texels in four quarters (top left, top right,
// bottom left, bottom right), one mip.
bool WriteQuarterTexture(const std::string& folder, const char* fileName, const uint32_t (&quarters)[2][2]);

// The boat's, the stairs' and the keeper's textures, materials, meshes and
// the keeper's skeleton.
bool WriteMeshes(const std::string& folder);

} // namespace DemoMesh
