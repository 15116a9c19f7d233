// Map<String,int> against the standard ordered and hashed maps: inserting
// 10^5 distinct keys into an empty map, and finding each of them again, in
// a shuffled order. The engine map differs from std::map only in its pooled
// nodes and its length check, so std::map is its floor; the hashed map shows
// what ordering costs.

#include "GameEngine/containers/Map.h"
#include "GameEngine/core/String.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <random>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace {

constexpr int kKeyCount = 100000;

const std::vector<String>& Keys() {
    static const std::vector<String> keys = [] {
        std::vector<String> made;
        made.reserve(kKeyCount);
        char text[32];
        for (int i = 0; i < kKeyCount; ++i) {
            std::snprintf(text, sizeof(text), "resource_%07d.prop", i * 7919 % 1000003);
            made.emplace_back(text);
        }
        std::shuffle(made.begin(), made.end(), std::mt19937(42));
        return made;
    }();
    return keys;
}

struct StringHash {
    size_t operator()(const String& s) const { return std::hash<std::string_view>()(std::string_view(s)); }
};

using EngineMap = Map<String, int>;
using OrderedMap = std::map<String, int>;
using HashedMap = std::unordered_map<String, int, StringHash>;

template <class MapType>
void BM_InsertKeys(benchmark::State& state) {
    const std::vector<String>& keys = Keys();
    for (auto _ : state) {
        MapType map;
        int value = 0;
        for (const String& key : keys)
            map.emplace(key, value++);
        benchmark::DoNotOptimize(map.size());
        state.PauseTiming();
        map.clear();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kKeyCount);
}
BENCHMARK(BM_InsertKeys<EngineMap>)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InsertKeys<OrderedMap>)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InsertKeys<HashedMap>)->Unit(benchmark::kMillisecond);

template <class MapType>
void BM_FindKeys(benchmark::State& state) {
    const std::vector<String>& keys = Keys();
    MapType map;
    int value = 0;
    for (const String& key : keys)
        map.emplace(key, value++);
    std::vector<String> lookups = keys;
    std::shuffle(lookups.begin(), lookups.end(), std::mt19937(7));
    for (auto _ : state) {
        long sum = 0;
        for (const String& key : lookups)
            sum += map.find(key)->second;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kKeyCount);
}
BENCHMARK(BM_FindKeys<EngineMap>)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindKeys<OrderedMap>)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindKeys<HashedMap>)->Unit(benchmark::kMillisecond);

} // namespace
