/*
 * Times two ways of ordering the same draws by a packed 64-bit key. Both benchmarks start from the
 * same seeded draws, so they sort equal key values. The first packs every key and refills the
 * pointer array inside the timed loop, while the second packs the keys once beforehand and times
 * only a copy and a sort. The gap between them therefore holds the packing as well as the cost of
 * sorting through pointers.
 */
#include "GameEngine/render/core/RenderSortKey.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

// A frame's worth of draws: packing their keys and sorting them through
// pointers, against std::sort of the same keys as plain integers (the floor).

namespace {

constexpr int kDraws = 100000;

struct Draw {
    Draw* mpNext = nullptr;
    uint64_t mSortKey = 0;
    int32_t mCategory = 0;
    int32_t mLayer = 0;
    int32_t mSubOrder = 0;
    float mDepth = 0;
};

std::vector<Draw> RandomDraws() {
    // The fixed seed gives every call the same draws, which keeps the two benchmarks comparable.
    std::mt19937 rng(19);
    std::uniform_int_distribution<int32_t> category(0, 2), layer(-50, 50), subOrder(0, 1200);
    std::uniform_real_distribution<float> depth(-10.0f, 260.0f);
    std::vector<Draw> draws(kDraws);
    for (Draw& d : draws) {
        d.mCategory = category(rng);
        d.mLayer = layer(rng);
        d.mSubOrder = subOrder(rng);
        d.mDepth = depth(rng);
    }
    return draws;
}

void BM_DrawKeysBuildAndSort(benchmark::State& state) {
    std::vector<Draw> draws = RandomDraws();
    std::vector<Draw*> order(kDraws);
    for (auto _ : state) {
        for (int i = 0; i < kDraws; ++i) {
            Draw& d = draws[i];
            d.mSortKey = MakeBackToFrontSortKey(d.mCategory, d.mLayer, d.mSubOrder, d.mDepth);
            // Refilling in index order undoes the previous iteration's sort. The pointers stay
            // valid because draws is never resized.
            order[i] = &d;
        }
        SortBySortKey(order.data(), kDraws);
        benchmark::DoNotOptimize(order.data());
    }
    state.SetItemsProcessed(state.iterations() * kDraws);
}
BENCHMARK(BM_DrawKeysBuildAndSort)->Unit(benchmark::kMicrosecond);

void BM_PlainIntegerSort(benchmark::State& state) {
    std::vector<Draw> draws = RandomDraws();
    std::vector<uint64_t> source(kDraws);
    for (int i = 0; i < kDraws; ++i)
        source[i] = MakeBackToFrontSortKey(draws[i].mCategory, draws[i].mLayer, draws[i].mSubOrder, draws[i].mDepth);
    std::vector<uint64_t> keys(kDraws);
    for (auto _ : state) {
        // Restores the unsorted order, since otherwise later iterations would sort sorted keys.
        std::copy(source.begin(), source.end(), keys.begin());
        std::sort(keys.begin(), keys.end());
        benchmark::DoNotOptimize(keys.data());
    }
    state.SetItemsProcessed(state.iterations() * kDraws);
}
BENCHMARK(BM_PlainIntegerSort)->Unit(benchmark::kMicrosecond);

} // namespace
