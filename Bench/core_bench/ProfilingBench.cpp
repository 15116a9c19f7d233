#include "GameEngine/core/Profiling.h"

#include <benchmark/benchmark.h>

#include <cstdint>

namespace {

// A small piece of work of the size a profiled call might wrap.
uint32_t Work(uint32_t seed) {
    uint32_t value = seed;
    for (int i = 0; i < 16; ++i)
        value = value * 1664525u + 1013904223u;
    return value;
}

// The floor: the work alone.
void BM_WorkAlone(benchmark::State& state) {
    uint32_t value = 1;
    for (auto _ : state) {
        value = Work(value);
        benchmark::DoNotOptimize(value);
    }
}
BENCHMARK(BM_WorkAlone);

// The same work with a child-call record around it, recording on or off.
void WorkWithChildCall(benchmark::State& state, bool recording) {
    PerfCounter parent("bench.parent");
    PerfCounter child("bench.child");
    PerfCounter::SetRecording(recording);
    uint32_t value = 1;
    for (auto _ : state) {
        value = Work(value);
        parent.RecordChildCall(child, value & 0xFF);
        benchmark::DoNotOptimize(value);
    }
    PerfCounter::SetRecording(false);
}

// While recording is off the record should cost next to nothing over the floor.
void BM_WorkWithRecordingOff(benchmark::State& state) { WorkWithChildCall(state, false); }
BENCHMARK(BM_WorkWithRecordingOff);

// What recording costs once switched on, for comparison.
void BM_WorkWithRecordingOn(benchmark::State& state) { WorkWithChildCall(state, true); }
BENCHMARK(BM_WorkWithRecordingOn);

} // namespace
