// Scratch-heap allocation against malloc, and the thread queries against a
// plain thread_local read.

#include "GameEngine/core/Thread.h"
#include "GameEngine/core/ThreadTempHeap.h"

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace {

// 1 MiB. The largest scope takes 8 * 4096 bytes = 32 KiB, so the requests fit with plenty of room.
constexpr uint32_t kBenchScratchSize = 1u << 20;

// Adds one run per size; the benchmark reads its size back through state.range(0).
void ScratchSizes(benchmark::internal::Benchmark* bench) {
    for (const int size : {16, 64, 256, 4096})
        bench->Arg(size);
}

// The library may call a benchmark function several times on one thread, so an existing block is
// reused.
void EnsureScratchHeap() {
    if (!ThreadTempHeap::HasBlock())
        ThreadTempHeap::Create(kBenchScratchSize);
}

// Eight allocations inside a scope, given back together when it closes.
void BM_TempHeapScope_Alloc8(benchmark::State& state) {
    EnsureScratchHeap();
    const uint32_t size = uint32_t(state.range(0));
    for (auto _ : state) {
        // Opened inside the loop, so opening and closing the scope are both timed.
        TempHeapScope scope;
        for (int i = 0; i < 8; ++i)
            benchmark::DoNotOptimize(scope.Alloc(size, 16));
        benchmark::ClobberMemory();
    }
}

void BM_TempHeapBaseline_Malloc8(benchmark::State& state) {
    const size_t size = size_t(state.range(0));
    void* blocks[8];
    for (auto _ : state) {
        // All eight blocks are live before the first is freed, matching the scope's pattern.
        for (void*& block : blocks)
            benchmark::DoNotOptimize(block = malloc(size));
        for (void* block : blocks)
            free(block);
        benchmark::ClobberMemory();
    }
}

void BM_TempBuffer_AllocateRelease(benchmark::State& state) {
    EnsureScratchHeap();
    const int32_t size = int32_t(state.range(0));
    for (auto _ : state) {
        // Destroyed at the end of each round, so its cleanup counts towards the time.
        TempBuffer buffer;
        benchmark::DoNotOptimize(buffer.Allocate(size, 16));
    }
}

void BM_TempBufferBaseline_MallocFree(benchmark::State& state) {
    const size_t size = size_t(state.range(0));
    for (auto _ : state) {
        void* block = malloc(size);
        benchmark::DoNotOptimize(block);
        free(block);
    }
}

void BM_Thread_GetCurrentContext(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(Thread::GetCurrentContext());
}

void BM_Thread_IsMainThread(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(Thread::IsMainThread());
}

// Its own address differs between threads, so the value cannot be folded into a compile-time
// constant.
thread_local void* tBaselineValue = &tBaselineValue;

void BM_ThreadBaseline_ThreadLocalRead(benchmark::State& state) {
    for (auto _ : state) {
        void* value = tBaselineValue;
        benchmark::DoNotOptimize(value);
    }
}

} // namespace

// Each allocator benchmark is registered beside its malloc baseline with the same sizes, so
// results can be compared size by size.
BENCHMARK(BM_TempHeapScope_Alloc8)->Apply(ScratchSizes);
BENCHMARK(BM_TempHeapBaseline_Malloc8)->Apply(ScratchSizes);
BENCHMARK(BM_TempBuffer_AllocateRelease)->Apply(ScratchSizes);
BENCHMARK(BM_TempBufferBaseline_MallocFree)->Apply(ScratchSizes);
BENCHMARK(BM_Thread_GetCurrentContext);
BENCHMARK(BM_Thread_IsMainThread);
BENCHMARK(BM_ThreadBaseline_ThreadLocalRead);
