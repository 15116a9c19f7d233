// Engine heap allocation against the C allocator it sits on.

#include "GameEngine/core/EngineHeap.h"

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace {

// Shared by both benchmarks, so each engine heap figure has a malloc figure of the same size.
void HeapSizes(benchmark::internal::Benchmark* bench) {
    for (const int size : {16, 64, 256, 1024, 4096})
        bench->Arg(size);
}

void BM_EngineHeap_AllocFree(benchmark::State& state) {
    const uint32_t size = uint32_t(state.range(0));
    for (auto _ : state) {
        // The block is freed before the next is requested, so only one from this loop is ever
        // live.
        void* block = EngineHeap::Alloc(size, 16);
        benchmark::DoNotOptimize(block);
        EngineHeap::Free(block);
    }
}
BENCHMARK(BM_EngineHeap_AllocFree)->Apply(HeapSizes);

void BM_HeapBaseline_MallocFree(benchmark::State& state) {
    const size_t size = size_t(state.range(0));
    for (auto _ : state) {
        void* block = std::malloc(size);
        // Keeps the compiler from dropping an allocation that is never used.
        benchmark::DoNotOptimize(block);
        std::free(block);
    }
}
BENCHMARK(BM_HeapBaseline_MallocFree)->Apply(HeapSizes);

} // namespace
