#pragma once

// For content tools: a compressed skeleton pose block made of absolute
// frames only, as the keys read it. Bones go in groups of four, the last
// group padded with unnamed bones at rest. Positions are coded over the
// given minimum and range, rotations over [-1, 1]; both truncate to their
// steps, so a tool picks a range that holds its positions.

#include "GameEngine/core/Transform.h"
#include "GameEngine/meta/Symbol.h"

#include <cstdint>
#include <vector>

struct SkeletonPoseFrames {
    std::vector<Symbol> mBones;
    std::vector<float> mTimes;
    // One transform per bone for each time.
    std::vector<std::vector<Transform>> mFrames;
    Vector3 mPositionMinimum;
    Vector3 mPositionRange;
};

// The block; empty when the frames do not match the bones and times.
std::vector<uint8_t> WriteAbsoluteSkeletonPoseBlock(const SkeletonPoseFrames& frames);
