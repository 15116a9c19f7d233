// 10^6 appends to a DCArray against std::vector, its floor: both grow by
// doubling and copy plain elements as bytes.

#include "GameEngine/containers/DCArray.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

constexpr int32_t kAppendCount = 1000000;

struct EngineArray {
    DCArray<int32_t> array;
    void Append(int32_t value) { array.PushBack(value); }
    int32_t Size() const { return array.GetSize(); }
};
struct StandardArray {
    std::vector<int32_t> array;
    void Append(int32_t value) { array.push_back(value); }
    int32_t Size() const { return int32_t(array.size()); }
};

template <class Array>
void BM_Append(benchmark::State& state) {
    for (auto _ : state) {
        Array array;
        for (int32_t i = 0; i < kAppendCount; ++i)
            array.Append(i);
        benchmark::DoNotOptimize(array.Size());
    }
    state.SetItemsProcessed(state.iterations() * kAppendCount);
}
BENCHMARK(BM_Append<EngineArray>)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Append<StandardArray>)->Unit(benchmark::kMillisecond);

} // namespace
