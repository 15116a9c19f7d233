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

#include "../support/BenchSkeletons.h"
#include "../support/HandleRuntime.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

// Compares the per-frame update of twenty skinned agents with composing the same poses directly
// into matrices. Both benchmarks use one InstanceRig, built on first use. Its agents share a
// skeleton, four poses and four controllers, but each has its own node, skeleton instance and set
// of pose values. The update benchmark advances the frame counter and then updates the instances
// in turn, while the other hands the rest transforms and poses to SkinComposeFloor. Items are
// bones, 20 * 100 = 2000 per iteration in both.
constexpr int32_t kAgents = 20;
constexpr int32_t kBones = 100;

using BenchSupport::BenchPose;

struct InstanceRig {
    InstanceRig() {
        BenchSupport::SetUpHandleRuntime();
        InstallSkeletonInstanceFactory();
        if (!ThreadTempHeap::HasBlock())
            ThreadTempHeap::Create(1 << 22);
        FrameTimer::UpdateWithElapsed(1.0f / 60.0f);
        // The fixed seed repeats the same random sequence on each run, so timings are taken over
        // the same data.
        std::mt19937 rng(72);
        rest = BenchSupport::RandomTransforms(rng, kBones, 0.1f);
        hSkeleton = BenchSupport::MakeSkeleton("bench_instances.skl", rest);
        for (int32_t c = 0; c < 4; ++c) {
            // Contributions 0 and 1 are whole poses at priority 0, and 2 and 3 are additive at
            // priority 10. The `c >= 2` passed to BenchPose below must follow the same split.
            const bool bAdditive = c >= 2;
            poses.push_back(BenchSupport::RandomTransforms(rng, kBones, bAdditive ? 0.05f : 0.3f));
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
                // One value per agent and contribution, 80 in all. The instance gets a raw
                // pointer, which stays good as the vector grows because the BenchPose itself is on
                // the heap.
                values.push_back(std::make_unique<BenchPose>(poses[size_t(c)], c >= 2));
                instance->AddAnimatedValue(controllers[size_t(c)].Get(), values.back().get());
            }
            instances.push_back(instance);
        }
    }
    // Agents go first, since their instances were given pointers to the values and controllers.
    // DestroyUnreferenced comes last, once the rig has dropped its own references to the
    // controllers.
    ~InstanceRig() {
        for (Ptr<Agent>& agent : agents)
            Agent::DestroyAgent(agent);
        values.clear();
        controllers.clear();
        PlaybackController::DestroyUnreferenced();
    }

    std::vector<Transform> rest;
    std::vector<std::vector<Transform>> poses;
    Handle<Skeleton> hSkeleton;
    std::vector<Ptr<PlaybackController>> controllers;
    std::vector<Ptr<Agent>> agents;
    // Not owned: these come from Skeleton::CreateInstance, and the rig does not delete them.
    std::vector<SkeletonInstance*> instances;
    std::vector<std::unique_ptr<BenchPose>> values;
};

// Held by a plain pointer that is not deleted, so the rig lasts for the process and no teardown
// runs among other statics at exit.
InstanceRig& Rig() {
    static InstanceRig* const rig = new InstanceRig();
    return *rig;
}

void BM_SkeletonInstanceUpdate(benchmark::State& state) {
    InstanceRig& rig = Rig();
    for (auto _ : state) {
        // Each iteration stands for a new frame. Only the counter moves here; the elapsed time was
        // set once in the rig's constructor.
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
    BenchSupport::SkinComposeFloor floor(rig.rest, kAgents);
    for (auto _ : state)
        floor.Run(rig.poses);
    state.SetItemsProcessed(state.iterations() * kAgents * kBones);
}

} // namespace

BENCHMARK(BM_SkeletonInstanceUpdate);
BENCHMARK(BM_SkeletonInstanceComposeLoop);
