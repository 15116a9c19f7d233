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

// The same work with a child-call record around it while recording is off.
void BM_WorkWithRecordingOff(benchmark::State& state) {
    PerfCounter parent("bench.parent");
    PerfCounter child("bench.child");
    PerfCounter::SetRecording(false);
    uint32_t value = 1;
    for (auto _ : state) {
        value = Work(value);
        parent.RecordChildCall(child, value & 0xFF);
        benchmark::DoNotOptimize(value);
    }
}
BENCHMARK(BM_WorkWithRecordingOff);

// What recording costs once switched on, for comparison.
void BM_WorkWithRecordingOn(benchmark::State& state) {
    PerfCounter parent("bench.parent");
    PerfCounter child("bench.child");
    PerfCounter::SetRecording(true);
    uint32_t value = 1;
    for (auto _ : state) {
        value = Work(value);
        parent.RecordChildCall(child, value & 0xFF);
        benchmark::DoNotOptimize(value);
    }
    PerfCounter::SetRecording(false);
}
BENCHMARK(BM_WorkWithRecordingOn);

} // namespace
