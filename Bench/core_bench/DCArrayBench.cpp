// Appending a million ints to a DCArray against std::vector, both starting
// empty so that growth and copying are part of what is measured. Both take
// their blocks from the C allocator (the engine heap sits on it), so both
// first bring it to the same steady state: without that, whichever runs
// first pays for mapping fresh pages on every growth and the comparison
// measures page faults rather than the containers.

#include "GameEngine/containers/DCArray.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

namespace {

constexpr int32_t kCount = 1000000;

// Freeing a block the C allocator mapped on its own raises its mapping and
// trimming thresholds above it, so the growth blocks of the runs that follow
// are reused from its heap instead of being mapped afresh.
void SettleCAllocator() {
    void* block = std::malloc(size_t(24) << 20);
    benchmark::DoNotOptimize(block);
    std::free(block);
}

void BM_DCArray_PushBack(benchmark::State& state) {
    SettleCAllocator();
    for (auto _ : state) {
        DCArray<int32_t> array;
        for (int32_t i = 0; i < kCount; ++i)
            array.PushBack(i);
        benchmark::DoNotOptimize(array.GetData());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_DCArray_PushBack);

void BM_StdVector_PushBack(benchmark::State& state) {
    SettleCAllocator();
    for (auto _ : state) {
        std::vector<int32_t> vector;
        for (int32_t i = 0; i < kCount; ++i)
            vector.push_back(i);
        benchmark::DoNotOptimize(vector.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_StdVector_PushBack);

} // namespace
