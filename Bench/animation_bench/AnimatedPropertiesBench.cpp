// 1,000 animated float properties (10 agents of 100 runtime keys, each key
// animated by a value under the agent's one controller) written by the
// animation managers' property pass, against writing the same floats with
// SetKeyValue (the floor). Every frame the values change, so every key is
// written. "heap_allocations" counts engine-heap blocks taken during the
// frames; it should be 0.

#include "GameEngine/animation/mixing/AnimationMixer.h"
#include "GameEngine/animation/values/Animation.h"
#include "GameEngine/animation/values/ValueMetaOperations.h"
#include "GameEngine/chores/AnimationManager.h"
#include "GameEngine/containers/ComputedValue.h"
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/core/ThreadTempHeap.h"
#include "GameEngine/handles/ObjectCacheManager.h"
#include "GameEngine/playback/PlaybackController.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/scene/Agent.h"

#include "../support/HandleRuntime.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kAgents = 10;
// Ten agents of 100 keys make 1,000 writes a frame, the number both benchmarks report as items.
constexpr int kKeysPerAgent = 100;

// The frame number the values follow.
float gFrame = 0.0f;

// A float that moves with the frame.
class FrameValue final : public AnimationValueInterfaceBase {
public:
    FrameValue(Symbol name, float base) : AnimationValueInterfaceBase(name), mBase(base) {}
    // Must agree with ComputeValue, which treats its output as a computed float.
    MetaClassDescription* GetValueType() const override { return ::GetMetaClassDescription<float>(); }
    // Ignores the controller and the time and follows gFrame, so the benchmark decides when the
    // values change.
    void ComputeValue(void* out, PlaybackController*, float, const float* contribution) override {
        WriteComputedResult(*static_cast<ComputedValue<float>*>(out), mBase + gFrame, false, contribution);
    }
    // The key's index. It keeps the values of one agent apart: key 7 in frame 3 computes 10.
    float mBase;
};

// Each benchmark function builds its own rig, so neither starts from property sets or controllers
// that the other has used.
struct PropertyRig {
    PropertyRig() {
        BenchSupport::SetUpHandleRuntime();
        // The static makes the cache once, however many rigs are built. It is never deleted, so
        // later rigs can rely on it.
        static ObjectCacheManager* const cache = new ObjectCacheManager();
        (void)cache;
        // The block outlives the rig, so a second rig on this thread must not create it again.
        if (!ThreadTempHeap::HasBlock())
            ThreadTempHeap::Create(1u << 20);
        InstallValueMetaOperations();
        InstallAnimationMixerOperations();
        // The symbols are made once here, so that the measured frames don't spend time turning
        // text into symbols.
        for (int i = 0; i < kKeysPerAgent; ++i)
            keys.emplace_back(("Bench Key " + std::to_string(i)).c_str());
        for (int a = 0; a < kAgents; ++a) {
            const std::string name = "bench agent " + std::to_string(a);
            agents.push_back(Agent::Create(String(name.c_str()), nullptr));
            Agent& agent = *agents.back();
            // Two property sets per agent, the second named with " runtime" added. The animated
            // keys go into the runtime set.
            agent.SetPropertySets(Agent::CreateAgentProperties(String(name.c_str())),
                                  Agent::CreateAgentProperties(String((name + " runtime").c_str())));
            PropertySet& runtime = *agent.GetRuntimeProperties();
            auto animation = std::make_unique<Animation>();
            for (int i = 0; i < kKeysPerAgent; ++i) {
                // The key exists with value 0 before the first frame, so the frames overwrite a
                // value and don't add a key.
                runtime.SetKeyValue(keys[size_t(i)], 0.0f);
                // The kind marks the value as a property, the part of the manager's work that this
                // benchmark runs.
                animation->AddAnimatedValue(std::make_unique<FrameValue>(keys[size_t(i)], float(i)))
                    ->SetKind(AnimationManager::kKindProperty);
            }
            Ptr<PlaybackController> controller = PlaybackController::Create();
            controller->Play();
            AnimationManager* const manager = AnimationManager::GetOrCreate(agent);
            // The manager gets a plain pointer to the animation, so the rig has to keep the
            // animation alive.
            manager->ApplyAnimation(controller, animation.get(), AnimationManager::kPartsAll);
            managers.push_back(manager);
            controllers.push_back(controller);
            // Moving the unique_ptr leaves the animation at the same address, so the pointer given
            // to the manager stays good.
            animations.push_back(std::move(animation));
        }
    }
    // The order matters. Controllers are killed first, then the agents go, then the rig drops its
    // references, and only after that can DestroyUnreferenced collect the controllers. The
    // animations are members and die after this body, when nothing plays them any more.
    ~PropertyRig() {
        for (Ptr<PlaybackController>& controller : controllers)
            controller->Kill();
        for (Ptr<Agent>& agent : agents)
            Agent::DestroyAgent(agent);
        controllers.clear();
        PlaybackController::DestroyUnreferenced();
    }

    std::vector<Symbol> keys;
    std::vector<Ptr<Agent>> agents;
    // Borrowed from the agents; the rig does not delete them.
    std::vector<AnimationManager*> managers;
    std::vector<Ptr<PlaybackController>> controllers;
    std::vector<std::unique_ptr<Animation>> animations;
};

void BM_AnimatedProperties_ManagerPass(benchmark::State& state) {
    PropertyRig rig;
    for (AnimationManager* manager : rig.managers)
        manager->Update(AnimationManager::kPartProperties);   // the first pass after adding
    // Read after the first pass, so blocks taken while that pass settles the new animations are
    // not counted.
    const uint64_t before = EngineHeap::GetThreadAllocationCount();
    for (auto _ : state) {
        // gFrame is never reset, so a later run goes on from the last value. What matters is only
        // that it changes each frame.
        gFrame += 1.0f;
        for (AnimationManager* manager : rig.managers)
            manager->Update(AnimationManager::kPartProperties);
    }
    // The total over all frames, not an average, so even a single allocation shows.
    state.counters["heap_allocations"] = double(EngineHeap::GetThreadAllocationCount() - before);
    state.SetItemsProcessed(int64_t(state.iterations()) * kAgents * kKeysPerAgent);
    // The pass wrote this frame's values.
    float last = 0.0f;
    // Checks the last key of the last agent, the one written at the end of the pass. Its base is
    // 99, so after frame 5 it must hold 104. The comparison can be exact because both sides add
    // the same two floats.
    rig.agents.back()->GetRuntimeProperties()->GetKeyValue(rig.keys.back(), last);
    if (last != float(kKeysPerAgent - 1) + gFrame)
        state.SkipWithError("the pass did not write the animated values");
}
BENCHMARK(BM_AnimatedProperties_ManagerPass)->Unit(benchmark::kMicrosecond);

void BM_AnimatedProperties_SetKeyValueFloor(benchmark::State& state) {
    PropertyRig rig;
    const uint64_t before = EngineHeap::GetThreadAllocationCount();
    for (auto _ : state) {
        gFrame += 1.0f;
        for (Ptr<Agent>& agent : rig.agents) {
            // Fetched once per agent, so the inner loop is little more than the SetKeyValue calls.
            PropertySet& runtime = *agent->GetRuntimeProperties();
            // Writes the same numbers the animated values compute, index plus frame.
            for (int i = 0; i < kKeysPerAgent; ++i)
                runtime.SetKeyValue(rig.keys[size_t(i)], float(i) + gFrame);
        }
    }
    state.counters["heap_allocations"] = double(EngineHeap::GetThreadAllocationCount() - before);
    state.SetItemsProcessed(int64_t(state.iterations()) * kAgents * kKeysPerAgent);
}
BENCHMARK(BM_AnimatedProperties_SetKeyValueFloor)->Unit(benchmark::kMicrosecond);

} // namespace
