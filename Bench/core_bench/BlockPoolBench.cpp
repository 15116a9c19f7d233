// Block pool allocation against the C allocator, one block at a time (both
// served from a per-thread cache) and in batches that outgrow the per-thread
// caches of both.

#include "GameEngine/core/BlockPool.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

namespace {

constexpr int kBatch = 1000;

// Each size becomes a run of its own, read back through state.range(0). Both allocators use this
// list, so their results pair up size by size.
void PoolSizes(benchmark::internal::Benchmark* bench) {
    for (const int size : {16, 32, 64, 128, 256})
        bench->Arg(size);
}

void BM_BlockPool_AllocFree(benchmark::State& state) {
    const uint32_t size = uint32_t(state.range(0));
    // Looked up once before the loop, so finding the pool isn't part of the figure.
    BlockPool* pool = BlockPool::FindForSize(size);
    for (auto _ : state) {
        void* block = pool->Alloc(size, nullptr);
        benchmark::DoNotOptimize(block);
        pool->Free(block);
    }
}
BENCHMARK(BM_BlockPool_AllocFree)->Apply(PoolSizes);

void BM_Malloc_Free(benchmark::State& state) {
    const size_t size = size_t(state.range(0));
    for (auto _ : state) {
        void* block = std::malloc(size);
        // Lets the pointer escape; otherwise the compiler may remove the malloc and free pair
        // altogether.
        benchmark::DoNotOptimize(block);
        std::free(block);
    }
}
BENCHMARK(BM_Malloc_Free)->Apply(PoolSizes);

// All 1,000 blocks are live before the first is freed, 256,000 bytes at the largest size. They are
// released in the order they were allocated.
void BM_BlockPool_AllocFreeBatch(benchmark::State& state) {
    const uint32_t size = uint32_t(state.range(0));
    BlockPool* pool = BlockPool::FindForSize(size);
    std::vector<void*> blocks(kBatch);
    for (auto _ : state) {
        for (void*& block : blocks)
            block = pool->Alloc(size, nullptr);
        benchmark::DoNotOptimize(blocks.data());
        for (void* block : blocks)
            pool->Free(block);
    }
    // An iteration is a whole batch, so the item count turns its time into a rate per block.
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_BlockPool_AllocFreeBatch)->Apply(PoolSizes);

void BM_Malloc_FreeBatch(benchmark::State& state) {
    const size_t size = size_t(state.range(0));
    std::vector<void*> blocks(kBatch);
    for (auto _ : state) {
        for (void*& block : blocks)
            block = std::malloc(size);
        benchmark::DoNotOptimize(blocks.data());
        for (void* block : blocks)
            std::free(block);
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_Malloc_FreeBatch)->Apply(PoolSizes);

} // namespace
