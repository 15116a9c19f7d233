// A frame of 200 playing chores of 10 resources each: the controller pass,
// then the chores' pass setting every resource controller's time and
// contribution from its control keys. The floor evaluates the same keyframed
// control values in a plain loop. "heap_allocations" counts engine-heap
// blocks taken by the frames; it should be 0.

#include "GameEngine/animation/values/KeyframedValue.h"
#include "GameEngine/chores/Chore.h"
#include "GameEngine/chores/ChoreInst.h"
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/playback/PlaybackController.h"

#include "BenchHandles.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

constexpr int kChores = 200;
constexpr int kResources = 10;
constexpr float kLength = 10.0f;
constexpr float kStep = 1.0f / 60.0f;

// The chores, held by the handle registry; their control values in order.
struct ChoreSet {
    std::vector<Handle<Chore>> mChores;
    std::vector<AnimationValueInterfaceBase*> mControlValues;
};

ChoreSet& GetChores() {
    static ChoreSet* const set = [] {
        StartBenchHandles();
        auto* const made = new ChoreSet();
        for (int c = 0; c < kChores; ++c) {
            auto* const chore = static_cast<Chore*>(GetMetaClassDescription<Chore>()->New());
            chore->mName = "bench" + std::to_string(c);
            chore->mLength = kLength;
            chore->AddAgent(String("walker"));
            for (int r = 0; r < kResources; ++r) {
                const std::string name = chore->mName.c_str() + std::string("_") + std::to_string(r);
                ChoreResource& resource = *chore->GetResource(chore->AddResource(Symbol(name.c_str()), nullptr, 0));
                resource.GetControlAnimation().ClearValues();
                resource.mResLength = 2.0f;
                KeyframedValue<float>* const time = resource.AddControlValue(Symbol("time"), 1);
                time->AddSample(0.0f, 0.0f, eTangentKnot);
                time->AddSample(kLength, 1.0f, eTangentKnot);
                KeyframedValue<float>* const weight = resource.AddControlValue(Symbol("contribution"), 2);
                weight->AddSample(0.0f, 1.0f, eTangentSmooth);
                weight->AddSample(kLength / 2, 0.5f, eTangentSmooth);
                weight->AddSample(kLength, 1.0f, eTangentSmooth);
                made->mControlValues.push_back(time);
                made->mControlValues.push_back(weight);
                chore->GetAgent(0)->AddResource(r);
            }
            Handle<Chore> handle;
            HandleObjectInfoRegistry::Get()->SetObject(
                handle, ResourceAddress(eResourceAddress_QbCache, Symbol((chore->mName + ".chore").c_str())), chore,
                GetMetaClassDescription<Chore>());
            handle.GetHandleObjectInfo()->SetFlags(eHandleFlag_Loaded);
            made->mChores.push_back(handle);
        }
        return made;
    }();
    return *set;
}

void ChoreFrame(benchmark::State& state) {
    ChoreSet& set = GetChores();
    std::vector<Ptr<PlaybackController>> controllers;
    for (const Handle<Chore>& chore : set.mChores) {
        controllers.push_back(PlaybackController::Create());
        Chore::InstanceParams params;
        params.mpController = controllers.back().Get();
        params.mbBindMissingAgents = true;
        Chore::CreateInstance(chore, params);
        controllers.back()->SetLooping(true);
        controllers.back()->Play();
    }
    PlaybackController::UpdateAll(kStep, kStep);   // the skip after Play
    const uint64_t before = EngineHeap::GetThreadAllocationCount();
    for (auto _ : state) {
        PlaybackController::UpdateAll(kStep, kStep);
        ChoreInst::UpdateAll();
    }
    state.counters["heap_allocations"] = double(EngineHeap::GetThreadAllocationCount() - before);
    state.SetItemsProcessed(int64_t(state.iterations()) * kChores * kResources);
    for (const Ptr<PlaybackController>& controller : controllers)
        controller->Kill();
    controllers.clear();
    PlaybackController::DestroyUnreferenced();
}
BENCHMARK(ChoreFrame);

void ChoreFrameFloor(benchmark::State& state) {
    const std::vector<AnimationValueInterfaceBase*>& values = GetChores().mControlValues;
    std::vector<float> results(values.size());
    float time = 0.0f;
    for (auto _ : state) {
        time += kStep;
        if (time > kLength)
            time -= kLength;
        for (size_t i = 0; i < values.size(); ++i)
            results[i] = ComputeValueAt<float>(*values[i], time, 1.0f).mValue;
        benchmark::DoNotOptimize(results.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kChores * kResources);
}
BENCHMARK(ChoreFrameFloor);

}  // namespace
