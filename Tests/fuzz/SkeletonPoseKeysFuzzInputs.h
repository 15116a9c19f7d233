#pragma once

// What the skeleton-pose-keys fuzzer does with one input, shared with the
// test that replays its saved inputs: the bytes are a compressed skeleton
// pose block. A block is either refused, or it plays on a skeleton made of
// its own bone names (each mirrored by its neighbour) at any time, forward or
// backward, plain or mirrored, writing what a controller that never played
// it writes at that time. Also the block writer of the seeds and tests:
// every byte from the block's layout, nothing from the engine.

#include "GameEngine/animation/values/Skeleton.h"
#include "GameEngine/animation/values/SkeletonPose.h"
#include "GameEngine/animation/values/compressed/CompressedSkeletonPoseKeys.h"
#include "GameEngine/core/Thread.h"
#include "GameEngine/core/ThreadTempHeap.h"
#include "GameEngine/playback/PlaybackController.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace SkeletonPoseKeysFuzz {

using Bytes = std::vector<uint8_t>;

// A block from its parts. The counts are written as given, so a test can
// make them lie; the frames hold as many words as were set.
struct PoseBlock {
    // Delta position minimum and range, delta rotation minimum and range,
    // absolute position minimum and range.
    float mRanges[6][3] = {};
    int32_t mBones = 0;
    int32_t mFrames = 0;
    int32_t mAbsolutes = 0;
    int32_t mRuns = 0;
    std::vector<uint64_t> mNames;
    std::vector<uint32_t> mAbsoluteWords;
    std::vector<uint32_t> mDeltaWords;
    std::vector<float> mTimes;
    std::vector<int32_t> mRunTable;

    PoseBlock(int32_t bones, int32_t frames, int32_t absolutes, std::vector<int32_t> runTable)
        : mBones(bones), mFrames(frames), mAbsolutes(absolutes), mRuns(int32_t(runTable.size())),
          mNames(size_t(bones), 0), mAbsoluteWords(size_t(bones) * 4 * size_t(absolutes), 0),
          mDeltaWords(size_t(bones) * 2 * size_t(frames - absolutes), 0), mRunTable(std::move(runTable)) {
        for (int32_t frame = 0; frame < frames; ++frame)
            mTimes.push_back(float(frame));
    }

    // Frame `frame` of the absolute frames: one bone's position words L and
    // H, then its rotation words.
    void SetAbsolute(int32_t frame, int32_t bone, uint32_t posLow, uint32_t posHigh, uint32_t rotLow,
                     uint32_t rotHigh) {
        const size_t at = (size_t(frame) * size_t(mBones / 4) + size_t(bone / 4)) * 16 + size_t(bone % 4);
        mAbsoluteWords[at] = posLow;
        mAbsoluteWords[at + 4] = posHigh;
        mAbsoluteWords[at + 8] = rotLow;
        mAbsoluteWords[at + 12] = rotHigh;
    }
    void SetDelta(int32_t frame, int32_t bone, uint32_t position, uint32_t rotation) {
        const size_t at = (size_t(frame) * size_t(mBones / 4) + size_t(bone / 4)) * 8 + size_t(bone % 4);
        mDeltaWords[at] = position;
        mDeltaWords[at + 4] = rotation;
    }

    Bytes Build() const {
        Bytes out;
        const auto u32 = [&out](uint32_t v) {
            for (int i = 0; i < 4; ++i)
                out.push_back(uint8_t(v >> (8 * i)));
        };
        for (const auto& vector : mRanges) {
            for (const float component : vector)
                u32(std::bit_cast<uint32_t>(component));
            u32(0);
        }
        for (const int32_t count : {mBones, mFrames, mAbsolutes, mRuns})
            u32(uint32_t(count));
        out.resize(128, 0);
        for (const uint64_t name : mNames) {
            u32(uint32_t(name));
            u32(uint32_t(name >> 32));
        }
        for (const uint32_t word : mAbsoluteWords)
            u32(word);
        for (const uint32_t word : mDeltaWords)
            u32(word);
        for (const float time : mTimes)
            u32(std::bit_cast<uint32_t>(time));
        for (const int32_t run : mRunTable)
            u32(uint32_t(run));
        return out;
    }
};

// Absolute codes as word pairs: positions at their minimum and at their
// maximum, and the rotation whose x, y and z codes sit at mid-range (bit 19
// of x, bit 21 of y and z: the identity within a millionth).
inline constexpr uint32_t kZeroLow = 0, kZeroHigh = 0;
inline constexpr uint32_t kFullLow = 0xFFFFFFFFu, kFullHigh = 0xFFFFFFFFu;
inline constexpr uint32_t kIdentityLow = 0, kIdentityHigh = 0x80100200u;

// One controller's pose of the keys at a time: the pose and the additive
// pose, coverage and pass-through, as bytes.
inline Bytes PoseAt(CompressedSkeletonPoseKeys& keys, Skeleton& skeleton, PlaybackController& controller,
                    float time) {
    TempHeapScope scope;
    SkeletonPose pose(skeleton);
    if (!pose.AllocateWithAdditive(scope))
        return {};
    keys.ComputeValue(&pose, &controller, time, nullptr);
    const size_t floats = size_t(pose.GetSlotCount()) * (2 * SkeletonPose::kRows + 2);
    Bytes bytes(floats * sizeof(float) + sizeof(int32_t));
    std::memcpy(bytes.data(), pose.GetAbsolutePose(), floats * sizeof(float));
    const int32_t state = pose.GetCoverageState();
    std::memcpy(bytes.data() + floats * sizeof(float), &state, sizeof(state));
    return bytes;
}

inline bool ReadSkeletonPoseKeysInput(const uint8_t* data, size_t size) {
    if (!Thread::IsMainThread())
        Thread::Initialize();
    // Poses come from the scratch heap; without one nothing would be checked.
    if (!ThreadTempHeap::HasBlock())
        ThreadTempHeap::Create(1 << 20);
    // The block as the key data holds it: 32-byte aligned.
    std::vector<uint64_t> storage((size + 7) / 8 + 4, 0);
    auto* const block = reinterpret_cast<uint8_t*>(storage.data());
    std::memcpy(block, data, size);
    CompressedSkeletonPoseKeys keys;
    if (!keys.SetBlock(block, size > INT32_MAX ? INT32_MAX : int32_t(size)))
        return true;

    Skeleton skeleton;
    const int32_t bones = std::min(keys.GetBoneCount(), 64);
    for (int32_t bone = 0; bone < bones; ++bone) {
        uint64_t name;
        std::memcpy(&name, block + CompressedSkeletonPoseKeys::kHeaderBytes + 8 * size_t(bone), sizeof(name));
        skeleton.mBones.emplace_back(Symbol::FromCrc(name), -1, Transform());
        skeleton.mBones.back().mMirrorBoneIndex = (bone ^ 1) < bones ? bone ^ 1 : -1;
    }

    bool bKept = true;
    const float times[] = {0.5f, 3.0f, -1.0f, 0.0f, 1.25f, 1e6f, 2.0f, 0.75f};
    for (const bool bMirrored : {false, true}) {
        Ptr<PlaybackController> running = PlaybackController::Create();
        if (!running)
            return false;
        running->SetMirrored(bMirrored);
        for (const float time : times) {
            Ptr<PlaybackController> fresh = PlaybackController::Create();
            if (!fresh)
                return false;
            fresh->SetMirrored(bMirrored);
            const Bytes played = PoseAt(keys, skeleton, *running, time);
            bKept = bKept && !played.empty() && played == PoseAt(keys, skeleton, *fresh, time);
        }
    }
    PlaybackController::DestroyUnreferenced();
    return bKept;
}

inline std::vector<Bytes> MakeSeeds() {
    std::vector<Bytes> seeds;
    // Two absolute frames of four bones: one bone from the minimum to the
    // maximum position, unrotated.
    PoseBlock twoFrames(4, 2, 2, {0});
    twoFrames.mRanges[5][0] = 1.0f;
    twoFrames.mRanges[5][1] = 2.0f;
    twoFrames.mRanges[5][2] = 3.0f;
    twoFrames.mNames = {1, 2, 3, 4};
    for (int32_t bone = 0; bone < 4; ++bone) {
        twoFrames.SetAbsolute(0, bone, kZeroLow, kZeroHigh, kIdentityLow, kIdentityHigh);
        twoFrames.SetAbsolute(1, bone, kFullLow, kFullHigh, kIdentityLow, kIdentityHigh);
    }
    seeds.push_back(twoFrames.Build());

    // Eight bones, two deltas before the first absolute frame, then runs
    // of one and three deltas, and frames past the run table absolute.
    PoseBlock runs(8, 10, 4, {2, 1, 3});
    runs.mRanges[0][0] = -0.1f;
    runs.mRanges[1][0] = 0.2f;
    runs.mRanges[1][1] = 0.2f;
    runs.mRanges[2][0] = -0.05f;
    runs.mRanges[3][0] = 0.1f;
    runs.mRanges[3][2] = 0.1f;
    runs.mRanges[5][0] = 4.0f;
    runs.mNames = {1, 2, 3, 4, 5, 6, 7, 8};
    for (int32_t frame = 0; frame < 4; ++frame)
        for (int32_t bone = 0; bone < 8; ++bone)
            runs.SetAbsolute(frame, bone, 0x12345u * uint32_t(frame + bone), 0x5u * uint32_t(bone),
                             kIdentityLow + uint32_t(frame), kIdentityHigh);
    for (int32_t frame = 0; frame < 6; ++frame)
        for (int32_t bone = 0; bone < 8; ++bone)
            runs.SetDelta(frame, bone, 0x00200401u * uint32_t(frame + 1), 0x40100200u + uint32_t(bone));
    seeds.push_back(runs.Build());
    return seeds;
}

} // namespace SkeletonPoseKeysFuzz
