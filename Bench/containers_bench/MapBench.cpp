// Map<String,int> against the standard ordered and hashed maps: inserting
// 10^5 distinct keys into an empty map, and finding each of them again, in
// a shuffled order. Map<Symbol,float> against std::map<Symbol,float> the
// same way with 10^6 keys. The engine map differs from std::map only in its
// pooled nodes and its length check, so std::map is its floor; the hashed
// map shows what ordering costs.

#include "GameEngine/containers/Map.h"
#include "GameEngine/core/String.h"
#include "GameEngine/meta/Symbol.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <random>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

namespace {

constexpr int kKeyCount = 100000;
constexpr int kSymbolKeyCount = 1000000;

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

const std::vector<Symbol>& SymbolKeys() {
    static const std::vector<Symbol> keys = [] {
        std::vector<Symbol> made;
        made.reserve(kSymbolKeyCount);
        std::mt19937_64 random(42);
        for (int i = 0; i < kSymbolKeyCount; ++i)
            made.push_back(Symbol::FromCrc(random()));
        return made;
    }();
    return keys;
}

// The keys a map of this key type is measured with.
template <class MapType>
const auto& KeysFor() {
    if constexpr (std::is_same_v<typename MapType::key_type, Symbol>)
        return SymbolKeys();
    else
        return Keys();
}

struct StringHash {
    size_t operator()(const String& s) const { return std::hash<std::string_view>()(std::string_view(s)); }
};

using EngineMap = Map<String, int>;
using OrderedMap = std::map<String, int>;
using HashedMap = std::unordered_map<String, int, StringHash>;
using EngineSymbolMap = Map<Symbol, float>;
using StandardSymbolMap = std::map<Symbol, float>;

template <class MapType>
void BM_InsertKeys(benchmark::State& state) {
    const auto& keys = KeysFor<MapType>();
    for (auto _ : state) {
        MapType map;
        typename MapType::mapped_type value = 0;
        for (const auto& key : keys)
            map.emplace(key, value++);
        benchmark::DoNotOptimize(map.size());
        state.PauseTiming();
        map.clear();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * int64_t(keys.size()));
}
BENCHMARK(BM_InsertKeys<EngineMap>)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InsertKeys<OrderedMap>)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InsertKeys<HashedMap>)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InsertKeys<EngineSymbolMap>)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InsertKeys<StandardSymbolMap>)->Unit(benchmark::kMillisecond);

template <class MapType>
void BM_FindKeys(benchmark::State& state) {
    const auto& keys = KeysFor<MapType>();
    MapType map;
    typename MapType::mapped_type value = 0;
    for (const auto& key : keys)
        map.emplace(key, value++);
    auto lookups = keys;
    std::shuffle(lookups.begin(), lookups.end(), std::mt19937(7));
    for (auto _ : state) {
        typename MapType::mapped_type sum = 0;
        for (const auto& key : lookups)
            sum += map.find(key)->second;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(keys.size()));
}
BENCHMARK(BM_FindKeys<EngineMap>)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindKeys<OrderedMap>)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindKeys<HashedMap>)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindKeys<EngineSymbolMap>)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindKeys<StandardSymbolMap>)->Unit(benchmark::kMillisecond);

} // namespace
