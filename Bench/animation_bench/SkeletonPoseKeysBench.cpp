// A 128-bone compressed skeleton pose played forward over its 1000 frames,
// one pose per frame, against copying each frame's bytes out of the block
// (the floor: touching the frames at all).

#include "GameEngine/animation/values/Skeleton.h"
#include "GameEngine/animation/values/SkeletonPose.h"
#include "GameEngine/animation/values/compressed/CompressedSkeletonPoseKeys.h"
#include "GameEngine/core/Thread.h"
#include "GameEngine/core/ThreadTempHeap.h"
#include "GameEngine/playback/PlaybackController.h"

#include <benchmark/benchmark.h>

#include <bit>
#include <cstring>
#include <random>
#include <vector>

namespace {

constexpr int32_t kBones = 128;
constexpr int32_t kFrames = 1000;
// An absolute frame, then nine deltas, over and over.
constexpr int32_t kRunLength = 9;
constexpr int32_t kAbsolutes = kFrames / (kRunLength + 1);
constexpr float kFrameTime = 1.0f / 30.0f;

struct PoseBlock {
    std::vector<uint8_t> bytes;
    uint32_t framesAt = 0;
    uint32_t framesEnd = 0;
};

// Random codes near the middle of their ranges, bone names 1 to 128.
PoseBlock MakeBlock() {
    PoseBlock block;
    std::vector<uint8_t>& out = block.bytes;
    const auto u32 = [&out](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            out.push_back(uint8_t(v >> (8 * i)));
    };
    const float ranges[6][3] = {{-0.01f, -0.01f, -0.01f}, {0.02f, 0.02f, 0.02f}, {-0.01f, -0.01f, -0.01f},
                                {0.02f, 0.02f, 0.02f},    {-1.0f, -1.0f, -1.0f}, {2.0f, 2.0f, 2.0f}};
    for (const auto& vector : ranges) {
        for (const float component : vector)
            u32(std::bit_cast<uint32_t>(component));
        u32(0);
    }
    u32(kBones);
    u32(kFrames);
    u32(kAbsolutes);
    u32(kAbsolutes + 1);
    out.resize(128, 0);
    for (uint64_t bone = 1; bone <= kBones; ++bone) {
        u32(uint32_t(bone));
        u32(0);
    }
    block.framesAt = uint32_t(out.size());
    std::mt19937 rng(7);
    for (int32_t word = 0; word < kAbsolutes * kBones * 4; ++word)
        u32((rng() & 0x001FF9FFu) | 0x40100200u);
    for (int32_t word = 0; word < (kFrames - kAbsolutes) * kBones * 2; ++word)
        u32(rng());
    block.framesEnd = uint32_t(out.size());
    for (int32_t frame = 0; frame < kFrames; ++frame)
        u32(std::bit_cast<uint32_t>(float(frame) * kFrameTime));
    // No delta before the first absolute frame, nine after each.
    u32(0);
    for (int32_t run = 0; run < kAbsolutes; ++run)
        u32(kRunLength);
    return block;
}

const PoseBlock& Block() {
    static const PoseBlock block = MakeBlock();
    return block;
}

void BM_SkeletonPoseKeysForward(benchmark::State& state) {
    if (!Thread::IsMainThread())
        Thread::Initialize();
    if (!ThreadTempHeap::HasBlock())
        ThreadTempHeap::Create(1 << 20);
    const PoseBlock& block = Block();
    CompressedSkeletonPoseKeys keys;
    if (!keys.SetBlock(block.bytes.data(), int32_t(block.bytes.size()))) {
        state.SkipWithError("the block was refused");
        return;
    }
    Skeleton skeleton;
    for (uint64_t bone = 1; bone <= kBones; ++bone)
        skeleton.mBones.emplace_back(Symbol::FromCrc(bone), -1, Transform());
    Ptr<PlaybackController> controller = PlaybackController::Create();
    TempHeapScope scope;
    SkeletonPose pose(skeleton);
    if (!pose.Allocate(scope)) {
        state.SkipWithError("no scratch memory for the pose");
        return;
    }
    for (auto _ : state) {
        for (int32_t frame = 0; frame < kFrames; ++frame)
            keys.ComputeValue(&pose, controller, (float(frame) + 0.5f) * kFrameTime, nullptr);
        benchmark::DoNotOptimize(pose.GetAbsolutePose()[0]);
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
    controller = nullptr;
    PlaybackController::DestroyUnreferenced();
}

void BM_SkeletonPoseFramesMemcpy(benchmark::State& state) {
    const PoseBlock& block = Block();
    const uint32_t absoluteBytes = kBones * 16;
    const uint32_t deltaBytes = kBones * 8;
    std::vector<uint8_t> frame(absoluteBytes);
    for (auto _ : state) {
        uint32_t at = block.framesAt;
        for (int32_t f = 0; f < kFrames; ++f) {
            const uint32_t bytes = f < kAbsolutes ? absoluteBytes : deltaBytes;
            std::memcpy(frame.data(), block.bytes.data() + at, bytes);
            benchmark::ClobberMemory();
            at += bytes;
        }
        benchmark::DoNotOptimize(frame.data());
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
}

} // namespace

BENCHMARK(BM_SkeletonPoseKeysForward);
BENCHMARK(BM_SkeletonPoseFramesMemcpy);
