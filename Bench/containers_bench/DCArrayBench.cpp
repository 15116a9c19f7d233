// 10^6 appends to a DCArray against std::vector, its floor: both grow by
// doubling and copy plain elements as bytes. With int32 elements the
// array's own int32 count may alias the element written, so the compiler
// reloads and stores it on every append; float elements show the cost
// without that.

#include "GameEngine/containers/DCArray.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

constexpr int32_t kAppendCount = 1000000;

template <class T>
struct EngineArray {
    DCArray<T> array;
    void Append(T value) { array.PushBack(value); }
    int32_t Size() const { return array.GetSize(); }
};
template <class T>
struct StandardArray {
    std::vector<T> array;
    void Append(T value) { array.push_back(value); }
    int32_t Size() const { return int32_t(array.size()); }
};

template <class Array>
void BM_Append(benchmark::State& state) {
    for (auto _ : state) {
        Array array;
        for (int32_t i = 0; i < kAppendCount; ++i)
            array.Append(static_cast<decltype(array.array[0] + 0)>(i));
        benchmark::DoNotOptimize(array.Size());
    }
    state.SetItemsProcessed(state.iterations() * kAppendCount);
}
BENCHMARK(BM_Append<EngineArray<int32_t>>)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Append<StandardArray<int32_t>>)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Append<EngineArray<float>>)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Append<StandardArray<float>>)->Unit(benchmark::kMillisecond);

} // namespace
