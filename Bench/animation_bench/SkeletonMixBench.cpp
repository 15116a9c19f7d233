// 60 agents of 128 bones, each mixing 1, 4 or 8 full poses of one priority
// through its skeleton-pose mixer, against copying the poses' bytes (the
// floor: touching the data at all) and against a scalar loop computing the
// same per-bone weighted sums on Transform records.

#include "GameEngine/animation/mixing/SkeletonPoseMixer.h"
#include "GameEngine/animation/values/Skeleton.h"
#include "GameEngine/animation/values/SkeletonPose.h"
#include "GameEngine/core/Thread.h"
#include "GameEngine/core/ThreadTempHeap.h"
#include "GameEngine/playback/PlaybackController.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace {

// Times the blending of whole skeleton poses for sixty agents, each with its own mixer, values and
// controllers. Agents keeps every random pose in two forms: packed in the SkeletonPose layout
// inside a HeldPose, for the mixer and copy benchmarks, and as Transform records for the scalar
// loop. The mixer benchmark prepares the thread and its temporary heap before building the agents,
// then gives each mix a scratch pose of its own. Items are agents, not poses, so the cost per item
// grows with the contribution count in all three.
constexpr int32_t kAgents = 60;
constexpr int32_t kBones = 128;
constexpr uint32_t kPoseFloats = kBones * SkeletonPose::kRows;

// A whole pose held in the pose layout, written as it is with the weights
// as coverage.
class HeldPose final : public AnimationValueInterfaceBase {
public:
    explicit HeldPose(std::vector<float> pose) : mPose(std::move(pose)) {}
    MetaClassDescription* GetValueType() const override { return ::GetMetaClassDescription<SkeletonPose>(); }
    // Expects a SkeletonPose for kBones bones whose absolute pose and coverage arrays are already
    // allocated, and one weight per bone. The held floats are copied unchanged, which works
    // because ToLayout has already put them in the pose's own order.
    void ComputeValue(void* out, PlaybackController*, float, const float* weights) override {
        auto& pose = *static_cast<SkeletonPose*>(out);
        std::memcpy(pose.GetAbsolutePose(), mPose.data(), kPoseFloats * sizeof(float));
        std::memcpy(pose.GetCoverage(), weights, kBones * sizeof(float));
        // The coverage state is derived from the total over the bones: if all 128 weights are 1,
        // the sum passed on is 128.
        float sum = 0.0f;
        for (int32_t b = 0; b < kBones; ++b)
            sum += weights[b];
        pose.SetCoverageStateFromSum(sum);
    }
    std::vector<float> mPose;
};

std::vector<Transform> RandomTransforms(std::mt19937& rng) {
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    std::vector<Transform> transforms(kBones);
    for (Transform& t : transforms) {
        t.mTrans = {unit(rng), unit(rng), unit(rng)};
        // Four independent components give rotations in either hemisphere, so the mixes do meet
        // pairs whose signs must be aligned.
        t.mRot = {unit(rng), unit(rng), unit(rng), unit(rng)};
        t.mRot.Normalize();
    }
    return transforms;
}

std::vector<float> ToLayout(const std::vector<Transform>& transforms) {
    std::vector<float> pose(kPoseFloats);
    for (uint32_t b = 0; b < uint32_t(kBones); ++b) {
        const Transform& t = transforms[b];
        // The row order is translation x, y, z, then rotation x, y, z, w. LaneIndex decides where
        // a bone's row lands, so the packing is not repeated here.
        const float rows[SkeletonPose::kRows] = {t.mTrans.x, t.mTrans.y, t.mTrans.z, t.mRot.x,
                                                 t.mRot.y,   t.mRot.z,   t.mRot.w};
        for (uint32_t r = 0; r < SkeletonPose::kRows; ++r)
            pose[SkeletonPose::LaneIndex(b, r)] = rows[r];
    }
    return pose;
}

struct MixerDelete {
    void operator()(AnimationMixer<SkeletonPose>* mixer) const { delete mixer; }
};

// Poses are stored agent by agent, so contribution c of agent a is at a * contributions + c in
// mTransforms and mValues; with four contributions, agent 2 starts at 8. BM_SkeletonMixScalar
// relies on that order. The mixers receive raw pointers to the heap-held values, which do not move
// as the vectors grow.
struct Agents {
    explicit Agents(int32_t contributions) {
        std::mt19937 rng(11);
        // Bones get the distinct name keys 1 to 128 and parent -1, so the skeleton is flat: the
        // work measured is blending, with no chain to follow.
        for (int32_t b = 0; b < kBones; ++b)
            mSkeleton.mBones.emplace_back(Symbol::FromCrc(uint64_t(b + 1)), -1, Transform());
        for (int32_t a = 0; a < kAgents; ++a) {
            mMixers.emplace_back(AnimationMixer<SkeletonPose>::New());
            for (int32_t c = 0; c < contributions; ++c) {
                mTransforms.push_back(RandomTransforms(rng));
                mValues.push_back(std::make_unique<HeldPose>(ToLayout(mTransforms.back())));
                Ptr<PlaybackController> controller = PlaybackController::Create();
                controller->Play();
                mControllers.push_back(controller);
                mMixers.back()->AddValue(controller.Get(), mValues.back().get(), nullptr, nullptr);
            }
        }
    }
    // The mixers go before the controllers and values they were given. The controllers' references
    // are dropped next, so that DestroyUnreferenced can find them unreferenced; the values follow
    // as ordinary members.
    ~Agents() {
        mMixers.clear();
        mControllers.clear();
        PlaybackController::DestroyUnreferenced();
    }

    Skeleton mSkeleton;
    std::vector<std::unique_ptr<AnimationMixer<SkeletonPose>, MixerDelete>> mMixers;
    std::vector<std::unique_ptr<HeldPose>> mValues;
    std::vector<std::vector<Transform>> mTransforms;
    std::vector<Ptr<PlaybackController>> mControllers;
};

void StartThread() {
    if (!Thread::IsMainThread())
        Thread::Initialize();
    if (!ThreadTempHeap::HasBlock())
        ThreadTempHeap::Create(1 << 22);
}

void BM_SkeletonMix(benchmark::State& state) {
    StartThread();
    Agents agents(int32_t(state.range(0)));
    for (auto _ : state) {
        for (auto& mixer : agents.mMixers) {
            // Opened per mix, so the scratch taken for one agent's pose is not carried into the
            // next.
            TempHeapScope scope;
            SkeletonPose pose(agents.mSkeleton);
            if (!pose.AllocateWithAdditive(scope)) {
                state.SkipWithError("no scratch memory for the pose");
                return;
            }
            mixer->ComputeValue(&pose, nullptr, 0.0f, nullptr);
            benchmark::DoNotOptimize(pose.GetAbsolutePose()[0]);
        }
    }
    state.SetItemsProcessed(state.iterations() * kAgents);
}

void BM_SkeletonMixMemcpy(benchmark::State& state) {
    Agents agents(int32_t(state.range(0)));
    std::vector<float> out(kPoseFloats);
    for (auto _ : state) {
        // Copies each contribution of each agent into one buffer: with eight contributions that is
        // 480 copies per iteration, still reported as 60 items. The clobber after each copy keeps
        // it from being dropped as dead when the next one overwrites it.
        for (const auto& value : agents.mValues) {
            std::memcpy(out.data(), value->mPose.data(), kPoseFloats * sizeof(float));
            benchmark::ClobberMemory();
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kAgents);
}

// Per bone: the coverage-weighted sum of the translations and of the
// sign-aligned rotations, on Transform records.
void BM_SkeletonMixScalar(benchmark::State& state) {
    const int32_t contributions = int32_t(state.range(0));
    Agents agents(contributions);
    std::vector<Transform> out(kBones);
    const float weight = 1.0f / float(contributions);
    for (auto _ : state) {
        for (int32_t a = 0; a < kAgents; ++a) {
            const std::vector<Transform>* const poses = &agents.mTransforms[size_t(a * contributions)];
            for (int32_t b = 0; b < kBones; ++b) {
                // The first contribution seeds the sum, so the loop below starts at 1 and does not
                // run at all for a single contribution.
                Transform mixed(poses[0][b].mRot * weight, poses[0][b].mTrans * weight);
                for (int32_t c = 1; c < contributions; ++c) {
                    const Transform& t = poses[c][b];
                    // Negates the weight for a rotation that points away from the sum so far,
                    // since q and -q are the same rotation. A dot product of exactly 0 keeps the
                    // sign.
                    const float s = mixed.mRot.Dot(t.mRot) >= 0.0f ? weight : -weight;
                    mixed.mTrans = mixed.mTrans + t.mTrans * weight;
                    mixed.mRot = mixed.mRot + t.mRot * s;
                }
                // The rotation is stored as the raw weighted sum; this loop does not normalise it.
                out[size_t(b)] = mixed;
            }
            benchmark::DoNotOptimize(out.data());
        }
    }
    state.SetItemsProcessed(state.iterations() * kAgents);
}

} // namespace

BENCHMARK(BM_SkeletonMix)->Arg(1)->Arg(4)->Arg(8);
BENCHMARK(BM_SkeletonMixMemcpy)->Arg(1)->Arg(4)->Arg(8);
BENCHMARK(BM_SkeletonMixScalar)->Arg(1)->Arg(4)->Arg(8);
