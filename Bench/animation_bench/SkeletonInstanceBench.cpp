// 20 agents of 100 bones, each skeleton instance updated once per frame
// with four contributions (two whole poses of one priority, two additive
// poses above them): the pose mixed, applied to the joints and skinned.
// Against a loop composing the same transforms into skinning matrices
// (blend the two poses, compose the two additive ones, chain the bones,
// times the inverse rest).

#include "GameEngine/animation/values/AnimationValue.h"
#include "GameEngine/animation/values/Skeleton.h"
#include "GameEngine/animation/values/SkeletonPose.h"
#include "GameEngine/chores/SkeletonInstance.h"
#include "GameEngine/core/FrameTimer.h"
#include "GameEngine/core/Matrix4.h"
#include "GameEngine/core/ThreadTempHeap.h"
#include "GameEngine/handles/HandleObjectInfoRegistry.h"
#include "GameEngine/playback/PlaybackController.h"
#include "GameEngine/render/core/Node.h"
#include "GameEngine/scene/Agent.h"

#include "../support/HandleRuntime.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int32_t kAgents = 20;
constexpr int32_t kBones = 100;

std::vector<Transform> RandomTransforms(std::mt19937& rng, float spread) {
    std::uniform_real_distribution<float> unit(-spread, spread);
    std::vector<Transform> transforms(kBones);
    for (Transform& t : transforms) {
        t.mTrans = {unit(rng), 0.5f + unit(rng), unit(rng)};
        t.mRot = {unit(rng), unit(rng), unit(rng), 1.0f};
        t.mRot.Normalize();
    }
    return transforms;
}

// A whole pose of every bone, absolute or additive, stored as a value
// stores its bones.
class BenchPose final : public AnimationValueInterfaceBase {
public:
    BenchPose(std::vector<Transform> bones, bool bAdditive) : mBones(std::move(bones)) {
        SetKind(eKindSkeletonPose);
        if (bAdditive)
            SetFlagBits(kFlagAdditive);
    }
    MetaClassDescription* GetValueType() const override { return ::GetMetaClassDescription<SkeletonPose>(); }
    void ComputeValue(void* out, PlaybackController*, float, const float* weights) override {
        auto& pose = *static_cast<SkeletonPose*>(out);
        float sum = 0.0f;
        for (int32_t b = 0; b < kBones; ++b)
            pose.StoreBone(b, mBones[size_t(b)], weights ? weights[b] : 1.0f, IsAdditive(), sum);
        pose.FinishStore(IsAdditive(), sum);
    }

    std::vector<Transform> mBones;
};

struct InstanceRig {
    InstanceRig() {
        BenchSupport::SetUpHandleRuntime();
        InstallSkeletonInstanceFactory();
        if (!ThreadTempHeap::HasBlock())
            ThreadTempHeap::Create(1 << 22);
        FrameTimer::UpdateWithElapsed(1.0f / 60.0f);
        std::mt19937 rng(72);
        auto* const skeleton = static_cast<Skeleton*>(GetMetaClassDescription<Skeleton>()->New());
        rest = RandomTransforms(rng, 0.1f);
        for (int32_t i = 0; i < kBones; ++i) {
            // A spine with a branch every fourth bone.
            const int32_t parent = i == 0 ? -1 : (i % 4 == 0 ? i / 2 : i - 1);
            parents.push_back(parent);
            skeleton->mBones.emplace_back(Symbol(("bone" + std::to_string(i)).c_str()), parent, rest[size_t(i)]);
        }
        HandleObjectInfoRegistry::Get()->SetObject(
            hSkeleton, ResourceAddress(eResourceAddress_QbCache, Symbol("bench_instances.skl")), skeleton,
            GetMetaClassDescription<Skeleton>());
        hSkeleton.GetHandleObjectInfo()->SetFlags(eHandleFlag_Loaded);
        for (int32_t c = 0; c < 4; ++c) {
            const bool bAdditive = c >= 2;
            poses.push_back(RandomTransforms(rng, bAdditive ? 0.05f : 0.3f));
            Ptr<PlaybackController> controller = PlaybackController::Create();
            controller->SetPriority(bAdditive ? 10 : 0);
            controller->Play();
            controllers.push_back(controller);
        }
        for (int32_t a = 0; a < kAgents; ++a) {
            agents.push_back(Agent::Create(String(("bench skinned " + std::to_string(a)).c_str()), nullptr));
            agents.back()->GetNode()->SetWorldPosition({float(a), 0.0f, 0.0f});
            SkeletonInstance* const instance =
                Skeleton::CreateInstance(agents.back().Get(), *agents.back()->GetNode(), hSkeleton);
            for (int32_t c = 0; c < 4; ++c) {
                values.push_back(std::make_unique<BenchPose>(poses[size_t(c)], c >= 2));
                instance->AddAnimatedValue(controllers[size_t(c)].Get(), values.back().get());
            }
            instances.push_back(instance);
        }
    }
    ~InstanceRig() {
        for (Ptr<Agent>& agent : agents)
            Agent::DestroyAgent(agent);
        values.clear();
        controllers.clear();
        PlaybackController::DestroyUnreferenced();
    }

    std::vector<Transform> rest;
    std::vector<int32_t> parents;
    std::vector<std::vector<Transform>> poses;
    Handle<Skeleton> hSkeleton;
    std::vector<Ptr<PlaybackController>> controllers;
    std::vector<Ptr<Agent>> agents;
    std::vector<SkeletonInstance*> instances;
    std::vector<std::unique_ptr<BenchPose>> values;
};

InstanceRig& Rig() {
    static InstanceRig* const rig = new InstanceRig();
    return *rig;
}

void BM_SkeletonInstanceUpdate(benchmark::State& state) {
    InstanceRig& rig = Rig();
    for (auto _ : state) {
        FrameTimer::AdvanceFrameCounter();
        for (SkeletonInstance* const instance : rig.instances)
            instance->Update(false, false);
        benchmark::DoNotOptimize(rig.instances.back()->GetSkinningMatrices());
    }
    state.SetItemsProcessed(state.iterations() * kAgents * kBones);
}

// The same transforms composed straight into matrices.
void BM_SkeletonInstanceComposeLoop(benchmark::State& state) {
    InstanceRig& rig = Rig();
    std::vector<Transform> inverseRest(kBones), global(kBones);
    for (int32_t b = 0; b < kBones; ++b) {
        const int32_t parent = rig.parents[size_t(b)];
        global[size_t(b)] = (parent >= 0 ? global[size_t(parent)] : Transform()) * rig.rest[size_t(b)];
        inverseRest[size_t(b)] = global[size_t(b)].Inverse();
    }
    std::vector<Matrix4> matrices(size_t(kAgents * kBones));
    for (auto _ : state) {
        for (int32_t a = 0; a < kAgents; ++a) {
            const Transform world{Quaternion::Identity, {float(a), 0.0f, 0.0f}};
            for (int32_t b = 0; b < kBones; ++b) {
                const size_t i = size_t(b);
                Transform local;
                local.mTrans = (rig.poses[0][i].mTrans + rig.poses[1][i].mTrans) * 0.5f;
                Quaternion::NLerp(local.mRot, rig.poses[0][i].mRot, rig.poses[1][i].mRot, 0.5f);
                local.MultiplyInPlace(rig.poses[2][i]);
                local.MultiplyInPlace(rig.poses[3][i]);
                const int32_t parent = rig.parents[i];
                global[i] = (parent >= 0 ? global[size_t(parent)] : world) * local;
                const Transform skin = global[i].RelativeTo(world) * inverseRest[i];
                matrices[size_t(a * kBones + b)].ComposeRotationTranslation(skin.mRot, skin.mTrans);
            }
        }
        benchmark::DoNotOptimize(matrices.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kAgents * kBones);
}

} // namespace

BENCHMARK(BM_SkeletonInstanceUpdate);
BENCHMARK(BM_SkeletonInstanceComposeLoop);
