// The containers that stored member types use most, against their standard
// floors: 10^6 appends to a DCArray against std::vector, and 10^6 inserts
// into and finds in a Map<Symbol,float> against std::map<Symbol,float>, in a
// shuffled key order. Compare each engine figure with the standard one of
// the same run.

#include "GameEngine/containers/DCArray.h"
#include "GameEngine/containers/Map.h"
#include "GameEngine/meta/Symbol.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <vector>

namespace {

// Each benchmark body is a template over the container, so the engine and standard versions run
// the same loop and differ only in the container. The arrays go through two small wrappers that
// give them a common Append and Size, while the maps already share emplace, find, size and clear.
// Both map benchmarks take their keys from one list built on first use, so each map sees the same
// keys in the same order.
constexpr int kCount = 1000000;

const std::vector<Symbol>& Keys() {
    // Built once with a fixed seed, before the callers' timed loops. The keys are random, so list
    // order is already a shuffled key order.
    static const std::vector<Symbol> keys = [] {
        std::vector<Symbol> made;
        made.reserve(kCount);
        std::mt19937_64 random(42);
        for (int i = 0; i < kCount; ++i)
            made.push_back(Symbol::FromCrc(random()));
        return made;
    }();
    return keys;
}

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
        // A fresh array each iteration, so growth from empty is part of the figure.
        Array array;
        for (int32_t i = 0; i < kCount; ++i)
            array.Append(i);
        benchmark::DoNotOptimize(array.Size());
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_Append<EngineArray>)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Append<StandardArray>)->Unit(benchmark::kMillisecond);

using EngineSymbolMap = Map<Symbol, float>;
using StandardSymbolMap = std::map<Symbol, float>;

template <class MapType>
void BM_SymbolInsert(benchmark::State& state) {
    const std::vector<Symbol>& keys = Keys();
    for (auto _ : state) {
        MapType map;
        // Counts up to 999999, below 2^24, so each value is exact as a float.
        float value = 0.0f;
        for (const Symbol& key : keys)
            map.emplace(key, value++);
        benchmark::DoNotOptimize(map.size());
        // Releasing the nodes is kept off the clock; the destructor then meets an empty map.
        state.PauseTiming();
        map.clear();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_SymbolInsert<EngineSymbolMap>)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SymbolInsert<StandardSymbolMap>)->Unit(benchmark::kMillisecond);

template <class MapType>
void BM_SymbolFind(benchmark::State& state) {
    const std::vector<Symbol>& keys = Keys();
    MapType map;
    float value = 0.0f;
    for (const Symbol& key : keys)
        map.emplace(key, value++);
    std::vector<Symbol> lookups = keys;
    // A second order, so lookups don't follow the order in which the nodes were made.
    std::shuffle(lookups.begin(), lookups.end(), std::mt19937(7));
    for (auto _ : state) {
        float sum = 0.0f;
        // Each lookup is a key inserted above, so find's result is dereferenced without an end
        // check.
        for (const Symbol& key : lookups)
            sum += map.find(key)->second;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_SymbolFind<EngineSymbolMap>)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SymbolFind<StandardSymbolMap>)->Unit(benchmark::kMillisecond);

} // namespace
