// A look-at solve per frame for a host whose head is the end of a 20-bone
// chain, against bringing that chain's nodes up to date alone (what any
// reader of the head's place pays). Each frame moves the host, so the
// chain's global transforms are stale. Solves: turning the host node
// (node updates), and the idle stage's rebuild from the joints' stored
// poses. Heap allocations inside the loop are counted.

#include "GameEngine/animation/procedural/ProceduralLookAt.h"
#include "GameEngine/animation/values/Skeleton.h"
#include "GameEngine/chores/SkeletonInstance.h"
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/core/FrameTimer.h"
#include "GameEngine/handles/HandleObjectInfoRegistry.h"
#include "GameEngine/handles/ObjectCacheManager.h"
#include "GameEngine/render/core/Node.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/services/EnginePreferences.h"

#include "../support/HandleRuntime.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>

namespace {

constexpr int32_t kChainBones = 20;

struct LookAtRig {
    LookAtRig() {
        BenchSupport::SetUpHandleRuntime();
        InstallSkeletonInstanceFactory();
        // The preferences live in the object cache; one for the process.
        static ObjectCacheManager* const cache = new ObjectCacheManager();
        (void)cache;
        FrameTimer::UpdateWithElapsed(1.0f / 60.0f);
        host = Agent::Create(String("bench host"), nullptr);
        target = Agent::Create(String("bench target"), nullptr);
        target->GetNode()->SetWorldPosition({0.5f, 12.0f, 8.0f});
        auto* const skeleton = static_cast<Skeleton*>(GetMetaClassDescription<Skeleton>()->New());
        for (int32_t i = 0; i < kChainBones; ++i) {
            const std::string name = "bone" + std::to_string(i);
            const Quaternion bend(0.0f, 0.0f, std::sin(0.02f), std::cos(0.02f));
            skeleton->mBones.emplace_back(Symbol(name.c_str()), i - 1, Transform(bend, {0.0f, 0.5f, 0.0f}));
        }
        HandleObjectInfoRegistry::Get()->SetObject(hSkeleton,
                                                   ResourceAddress(eResourceAddress_QbCache, Symbol("bench.skl")),
                                                   skeleton, GetMetaClassDescription<Skeleton>());
        hSkeleton.GetHandleObjectInfo()->SetFlags(eHandleFlag_Loaded);
        Skeleton::CreateInstance(host.Get(), *host->GetNode(), hSkeleton);
        head = &SkeletonInstance::Find(host.Get())->FindNodeEntry(Symbol("bone19"))->mNode;
        lookAt = std::make_unique<Procedural_LookAt>();
        lookAt->SetTargetAgent("bench target");
        lookAt->SetUsePrivateNode(false);
        lookAt->SetHostNode("bone19");
        DCArray<Procedural_LookAt::Constraint> window;
        *window.AddElement() = Procedural_LookAt::Constraint();
        lookAt->SetConstraints(window);
        inst = std::make_unique<Procedural_LookAt_InstanceData>();
        inst->mpHostAgent = host.Get();
        Procedural_LookAt::EnsureChainScratch(kChainBones + 1);
    }
    ~LookAtRig() {
        inst.reset();
        lookAt.reset();
        Agent::DestroyAgent(host);
        Agent::DestroyAgent(target);
    }

    // Moves the host a little: every node of its chain goes stale.
    void Move(int frame) { host->GetNode()->SetWorldPosition({0.001f * float(frame & 63), 0.0f, 0.0f}); }

    Ptr<Agent> host;
    Ptr<Agent> target;
    Handle<Skeleton> hSkeleton;
    Node* head = nullptr;
    std::unique_ptr<Procedural_LookAt> lookAt;
    std::unique_ptr<Procedural_LookAt_InstanceData> inst;
};

// Range: 0 turns the host node, 1 rebuilds the idle stage's transform.
void BM_LookAtSolve(benchmark::State& state) {
    LookAtRig rig;
    const bool bIdleStage = state.range(0) == 1;
    rig.lookAt->SetRotateHostNode(!bIdleStage);
    if (bIdleStage) {
        CreatePreferences();
        SetPreferencesLoaded(true);
        if (!GetPreferences()) {
            state.SkipWithError("no preferences");
            return;
        }
        GetPreferences()->SetKeyBool(Symbol("Animated Lookats Active"), true);
        Procedural_LookAt::EnumLookAtComputeStage idle;
        idle.mVal = Procedural_LookAt::EnumLookAtComputeStage::eIdleLookAt;
        rig.lookAt->SetComputeStage(idle);
    }
    float lr = 0, ud = 0, wLR = 0, wUD = 0;
    int frame = 0;
    rig.lookAt->ComputeLookAngles(rig.inst.get(), lr, ud, wLR, wUD);
    const uint64_t before = EngineHeap::GetThreadAllocationCount();
    for (auto _ : state) {
        rig.Move(++frame);
        benchmark::DoNotOptimize(rig.lookAt->ComputeLookAngles(rig.inst.get(), lr, ud, wLR, wUD));
        benchmark::DoNotOptimize(lr);
    }
    state.counters["heap_allocations"] = double(EngineHeap::GetThreadAllocationCount() - before);
    if (bIdleStage) {
        SetPreferencesLoaded(false);
        ReleasePreferences();
    }
}
BENCHMARK(BM_LookAtSolve)->Arg(0)->Arg(1);

// The reference: the same move, then the head's global transform.
void BM_HostChainNodes(benchmark::State& state) {
    LookAtRig rig;
    int frame = 0;
    const uint64_t before = EngineHeap::GetThreadAllocationCount();
    for (auto _ : state) {
        rig.Move(++frame);
        benchmark::DoNotOptimize(rig.head->GetGlobalTransform());
    }
    state.counters["heap_allocations"] = double(EngineHeap::GetThreadAllocationCount() - before);
}
BENCHMARK(BM_HostChainNodes);

} // namespace
