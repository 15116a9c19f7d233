// A 128-bone compressed skeleton pose played forward over its 1000 frames,
// one pose per frame, against copying each frame's bytes out of the block
// (the floor: touching the frames at all).

#include "GameEngine/animation/values/Skeleton.h"
#include "GameEngine/animation/values/SkeletonPose.h"
#include "GameEngine/animation/values/compressed/CompressedSkeletonPoseKeys.h"
#include "GameEngine/core/Thread.h"
#include "GameEngine/core/ThreadTempHeap.h"
#include "GameEngine/playback/PlaybackController.h"

#include "PoseBlockBytes.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

// Times two walks over one shared generated block: one evaluates the compressed keys into a single
// reused pose, the other only copies bytes. The block is built on first use, before either timed
// loop starts. Both walks count frames as items, so their item rates compare directly.
constexpr int32_t kBones = 128;
constexpr int32_t kFrames = 1000;
// An absolute frame, then nine deltas, over and over.
constexpr int32_t kRunLength = 9;
constexpr int32_t kAbsolutes = kFrames / (kRunLength + 1);
constexpr float kFrameTime = 1.0f / 30.0f;

const PoseBlockBytes& Block() {
    static const PoseBlockBytes block = MakePoseBlockBytes(kBones, kFrames, kRunLength, 7);
    return block;
}

void BM_SkeletonPoseKeysForward(benchmark::State& state) {
    // The library may call this function several times to settle the iteration count, so set-up
    // that outlives one call is guarded.
    if (!Thread::IsMainThread())
        Thread::Initialize();
    if (!ThreadTempHeap::HasBlock())
        ThreadTempHeap::Create(1 << 20);
    const PoseBlockBytes& block = Block();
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
        // The added half puts each sample between two frame times: frame 0 is read at about 0.017
        // s, frame 999 at about 33.317 s. The next iteration jumps back to the start.
        for (int32_t frame = 0; frame < kFrames; ++frame)
            keys.ComputeValue(&pose, controller, (float(frame) + 0.5f) * kFrameTime, nullptr);
        benchmark::DoNotOptimize(pose.GetAbsolutePose()[0]);
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
    // The local reference has to go first, or the controller would still be referenced during the
    // clean-up below.
    controller = nullptr;
    PlaybackController::DestroyUnreferenced();
}

void BM_SkeletonPoseFramesMemcpy(benchmark::State& state) {
    const PoseBlockBytes& block = Block();
    const uint32_t absoluteBytes = kBones * 16;
    const uint32_t deltaBytes = kBones * 8;
    std::vector<uint8_t> frame(absoluteBytes);
    for (auto _ : state) {
        uint32_t at = block.framesAt;
        for (int32_t f = 0; f < kFrames; ++f) {
            // The first 100 copies take 2,048 bytes and the other 900 take 1,024, so absolutes and
            // deltas are walked as two groups, not interleaved.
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
