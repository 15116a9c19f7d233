// A frame of 200 playing chores of 10 resources each: the controller pass,
// then the chores' pass setting every resource controller's time and
// contribution from its control keys. The floor evaluates the same keyframed
// control values in a plain loop. "heap_allocations" counts engine-heap
// blocks taken by the frames; it should be 0.

#include "GameEngine/chores/Chore.h"
#include "GameEngine/chores/ChoreInst.h"
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/playback/PlaybackController.h"

#include "BenchHandles.h"
#include "../support/BenchChores.h"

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
        for (int c = 0; c < kChores; ++c)
            made->mChores.push_back(BenchSupport::MakeChore("bench" + std::to_string(c), kLength, kResources,
                                                            {"walker"}, made->mControlValues));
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
        BenchSupport::EvaluateControlValues(values, time, results);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kChores * kResources);
}
BENCHMARK(ChoreFrameFloor);

}  // namespace
