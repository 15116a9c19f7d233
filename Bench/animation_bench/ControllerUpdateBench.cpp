// The frame's controller pass over 10,000 controllers of which 1,000 play
// (looping), against a loop that steps and wraps 1,000 floats spread over a
// vector of 10,000 (the floor: the time steps without the walk).
// "heap_allocations" counts engine-heap blocks taken by the passes; it
// should be 0.

#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/playback/PlaybackController.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

constexpr int kControllers = 10000;
constexpr int kPlayingEvery = 10;
constexpr float kStep = 1.0f / 60.0f;

void ControllerPass(benchmark::State& state) {
    std::vector<Ptr<PlaybackController>> controllers;
    controllers.reserve(kControllers);
    for (int i = 0; i < kControllers; ++i) {
        controllers.push_back(PlaybackController::Create());
        controllers.back()->SetLength(1.0f);
        controllers.back()->SetLooping(true);
        if (i % kPlayingEvery == 0)
            controllers.back()->Play();
    }
    PlaybackController::UpdateAll(kStep, kStep);   // the skip after Play
    const uint64_t before = EngineHeap::GetThreadAllocationCount();
    for (auto _ : state)
        PlaybackController::UpdateAll(kStep, kStep);
    state.counters["heap_allocations"] = double(EngineHeap::GetThreadAllocationCount() - before);
    state.SetItemsProcessed(int64_t(state.iterations()) * kControllers);
    controllers.clear();
    PlaybackController::DestroyUnreferenced();
}
BENCHMARK(ControllerPass);

void ControllerPassFloor(benchmark::State& state) {
    std::vector<float> times(kControllers, 0.0f);
    for (auto _ : state) {
        for (int i = 0; i < kControllers; i += kPlayingEvery) {
            float t = times[size_t(i)] + kStep;
            if (t > 1.0f)
                t -= 1.0f;
            times[size_t(i)] = t;
        }
        benchmark::DoNotOptimize(times.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kControllers);
}
BENCHMARK(ControllerPassFloor);

}  // namespace
