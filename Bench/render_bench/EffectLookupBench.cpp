/*
 * Times the same stream of effect requests against the engine's effect cache and against a hash
 * map. Requests come from one seeded generator, as all hits or all misses, and both runners cycle
 * through them by index. The cache is filled on first use and kept for later benchmarks, while the
 * map is rebuilt on each runner call; both happen before the timed loop. Each runner reports the
 * average number found per iteration beside its rate, which shows whether the two sides agree.
 */
#include "GameEngine/render/core/EffectFeatures.h"
#include "GameEngine/render/core/K3EffectCache.h"
#include "GameEngine/resources/DataStreamMemory.h"

#include "../support/BenchEffects.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <unordered_map>
#include <vector>

// 10^6 effect look-ups (type, static mask, dynamic mask, technique) through
// the effect cache, hits and misses, against std::unordered_map of the same
// requests packed into one 64-bit key (the floor). The cache holds 64 effect
// types with 16 dynamic masks each, technique 0; no frame, no jobs.

namespace {

constexpr int kLookups = 1000000;
constexpr uint32_t kMasksPerType = 16;

// The static mask has no field because the cache runner passes 0 for it and the map key leaves it
// out.
struct Request {
    int32_t mType;
    uint32_t mDynamicMask;
    int32_t mTechnique;
};

// The mask takes bits 0 to 31, the technique starts at bit 32 and the type at bit 40, so
// techniques must stay below 256 to keep keys distinct. Type 2, technique 1, mask 5 gives
// 0x20100000005. Casting through uint32_t first stops a negative value from spreading its sign
// over the upper bits.
uint64_t KeyOf(const Request& request) {
    return uint64_t(uint32_t(request.mType)) << 40 | uint64_t(uint32_t(request.mTechnique)) << 32 |
           request.mDynamicMask;
}

// The cache, made once for the whole run, with its pack loaded.
K3EffectCache* Cache() {
    // A function-local static is initialised on the first call only, so later benchmarks get the
    // same pointer without loading the pack again.
    static K3EffectCache* cache = [] {
        InitEffectCatalog();
        EffectPackWriter writer;
        EffectPackPassDesc pass;
        pass.mVertexShader = writer.AddShader(0, {{0, 0, 4}}, std::vector<uint8_t>(28, 0));
        pass.mPixelShader = writer.AddShader(1, {}, std::vector<uint8_t>(32, 0));
        for (int32_t type = 0; type < kEffectKindCount; ++type)
            for (uint32_t mask = 0; mask < kMasksPerType; ++mask)
                writer.AddProgram(type, FromDynamicFeatureBits(mask), 0, {pass});
        LoadBenchEffectPack(writer, "bench.k3fxpack");
        return GetEffectCache();
    }();
    return cache;
}

// Hits name programs the pack holds; misses ask for technique 1 (no bucket)
// or a dynamic mask no program has.
std::vector<Request> Requests(bool bHits) {
    std::mt19937 rng(7);
    std::uniform_int_distribution<int32_t> type(0, kEffectKindCount - 1);
    std::uniform_int_distribution<uint32_t> mask(0, kMasksPerType - 1);
    // The size is a power of two so that the runners can wrap their index with & 4095 instead of a
    // division.
    std::vector<Request> requests(4096);
    for (size_t i = 0; i < requests.size(); ++i) {
        requests[i] = {type(rng), mask(rng), 0};
        // Misses alternate between the two kinds: even entries change the technique, odd ones get
        // a mask bit far above the stored range of 0 to 15.
        if (!bHits && i % 2 == 0)
            requests[i].mTechnique = 1;
        else if (!bHits)
            requests[i].mDynamicMask = 0x20000;
    }
    return requests;
}

void RunCacheLookups(benchmark::State& state, bool bHits) {
    K3EffectCache* const cache = Cache();
    const std::vector<Request> requests = Requests(bHits);
    int64_t found = 0;
    for (auto _ : state) {
        for (int i = 0; i < kLookups; ++i) {
            // Index 4096 wraps to request 0; a million look-ups make 244 full rounds and 576 more.
            const Request& request = requests[size_t(i) & 4095];
            K3EffectProgram* program = nullptr;
            found += cache->GetProgramForVariant(program, nullptr, 1, request.mType, 0, request.mDynamicMask,
                                                 request.mTechnique);
            benchmark::DoNotOptimize(program);
        }
    }
    state.counters["found"] = double(found) / double(state.iterations());
    state.SetItemsProcessed(state.iterations() * kLookups);
}

void RunMapLookups(benchmark::State& state, bool bHits) {
    std::unordered_map<uint64_t, const void*> map;
    // Every entry points at this one variable, since the look-up only tests whether the pointer is
    // null.
    static int sProgram = 0;
    for (int32_t type = 0; type < kEffectKindCount; ++type)
        for (uint32_t mask = 0; mask < kMasksPerType; ++mask)
            map[KeyOf({type, mask, 0})] = &sProgram;
    const std::vector<Request> requests = Requests(bHits);
    int64_t found = 0;
    for (auto _ : state) {
        for (int i = 0; i < kLookups; ++i) {
            const auto it = map.find(KeyOf(requests[size_t(i) & 4095]));
            const void* const program = it == map.end() ? nullptr : it->second;
            found += program != nullptr;
            benchmark::DoNotOptimize(program);
        }
    }
    // Comes to 1,000,000 for hits and 0 for misses, as every hit key was inserted above and no
    // miss key was.
    state.counters["found"] = double(found) / double(state.iterations());
    state.SetItemsProcessed(state.iterations() * kLookups);
}

void BM_EffectCacheHits(benchmark::State& state) { RunCacheLookups(state, true); }
void BM_UnorderedMapHits(benchmark::State& state) { RunMapLookups(state, true); }
void BM_EffectCacheMisses(benchmark::State& state) { RunCacheLookups(state, false); }
void BM_UnorderedMapMisses(benchmark::State& state) { RunMapLookups(state, false); }

BENCHMARK(BM_EffectCacheHits)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnorderedMapHits)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EffectCacheMisses)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnorderedMapMisses)->Unit(benchmark::kMillisecond);

} // namespace
