// TLSF against the C allocator on the same random mix of sizes: a window of
// live blocks where every step frees one block and allocates another.

#include "GameEngine/core/Tlsf.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

namespace {

constexpr size_t kPoolBytes = 64u << 20;
constexpr uint32_t kLiveBlocks = 1024;
constexpr uint32_t kMixLength = 1u << 16;

// Mostly small blocks, some medium, a few large.
struct SizeMix {
    std::vector<uint32_t> sizes;
    std::vector<uint32_t> slots;

    SizeMix() {
        std::mt19937 rng(42);
        for (uint32_t i = 0; i < kMixLength; ++i) {
            const uint32_t bucket = rng() % 100;
            uint32_t size;
            if (bucket < 70)
                size = 16 + rng() % 241;
            else if (bucket < 95)
                size = 257 + rng() % 3840;
            else
                size = 4097 + rng() % 61440;
            sizes.push_back(size);
            slots.push_back(rng() % kLiveBlocks);
        }
    }
};

const SizeMix& Mix() {
    static const SizeMix mix;
    return mix;
}

struct TlsfAllocator {
    std::vector<uint64_t> memory;
    tlsf_t tlsf;

    TlsfAllocator() : memory(kPoolBytes / sizeof(uint64_t), 1) {   // touched up front: no page faults later
        tlsf = tlsf_create_with_pool(memory.data(), kPoolBytes);
    }
    void* Alloc(size_t size) { return tlsf_malloc(tlsf, size); }
    void Free(void* p) { tlsf_free(tlsf, p); }
};

struct CAllocator {
    void* Alloc(size_t size) { return std::malloc(size); }
    void Free(void* p) { std::free(p); }
};

struct NoAllocator {
    char block[8];
    void* Alloc(size_t) { return block; }
    void Free(void*) {}
};

template <typename Allocator>
void AllocFree(benchmark::State& state) {
    const SizeMix& mix = Mix();
    Allocator allocator;
    std::vector<void*> live(kLiveBlocks);
    for (uint32_t i = 0; i < kLiveBlocks; ++i)
        live[i] = allocator.Alloc(mix.sizes[i]);

    uint32_t step = 0;
    for (auto _ : state) {
        const uint32_t index = step++ & (kMixLength - 1);
        void*& slot = live[mix.slots[index]];
        allocator.Free(slot);
        slot = allocator.Alloc(mix.sizes[index]);
        static_cast<char*>(slot)[0] = char(index);
        benchmark::DoNotOptimize(slot);
    }
    for (void* p : live)
        allocator.Free(p);
    state.SetItemsProcessed(state.iterations() * 2);
}

// Call durations in 16 ns buckets up to 64 us, for tail percentiles that a
// single preempted call cannot swamp as it does the maximum.
class DurationHistogram {
public:
    void Add(double nanos) {
        const size_t bucket = std::min(size_t(nanos / kBucketNanos), kBuckets - 1);
        ++mCounts[bucket];
        ++mTotal;
    }
    // Upper edge of the bucket holding the given fraction of all calls.
    double Percentile(double fraction) const {
        const uint64_t wanted = uint64_t(fraction * double(mTotal));
        uint64_t seen = 0;
        for (size_t i = 0; i < kBuckets; ++i) {
            seen += mCounts[i];
            if (seen > wanted)
                return double(i + 1) * kBucketNanos;
        }
        return double(kBuckets) * kBucketNanos;
    }

private:
    static constexpr size_t kBuckets = 4096;
    static constexpr double kBucketNanos = 16.0;
    std::vector<uint64_t> mCounts = std::vector<uint64_t>(kBuckets);
    uint64_t mTotal = 0;
};

// The same steps, each call timed on its own: the slowest single call is
// what a frame budget has to allow for.
template <typename Allocator>
void SlowestOperation(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    const SizeMix& mix = Mix();
    Allocator allocator;
    std::vector<void*> live(kLiveBlocks);
    for (uint32_t i = 0; i < kLiveBlocks; ++i)
        live[i] = allocator.Alloc(mix.sizes[i]);

    int64_t slowestFree = 0;
    int64_t slowestAlloc = 0;
    DurationHistogram histogram;
    uint32_t step = 0;
    for (auto _ : state) {
        const uint32_t index = step++ & (kMixLength - 1);
        void*& slot = live[mix.slots[index]];
        const Clock::time_point t0 = Clock::now();
        allocator.Free(slot);
        const Clock::time_point t1 = Clock::now();
        slot = allocator.Alloc(mix.sizes[index]);
        const Clock::time_point t2 = Clock::now();
        static_cast<char*>(slot)[0] = char(index);
        benchmark::DoNotOptimize(slot);
        slowestFree = std::max<int64_t>(slowestFree, (t1 - t0).count());
        slowestAlloc = std::max<int64_t>(slowestAlloc, (t2 - t1).count());
        histogram.Add(std::chrono::duration<double, std::nano>(t1 - t0).count());
        histogram.Add(std::chrono::duration<double, std::nano>(t2 - t1).count());
    }
    for (void* p : live)
        allocator.Free(p);
    const double nanosPerTick = 1e9 * Clock::period::num / Clock::period::den;
    state.counters["slowest_free_ns"] = double(slowestFree) * nanosPerTick;
    state.counters["slowest_alloc_ns"] = double(slowestAlloc) * nanosPerTick;
    state.counters["slowest_op_ns"] = double(std::max(slowestFree, slowestAlloc)) * nanosPerTick;
    state.counters["p99.9_op_ns"] = histogram.Percentile(0.999);
    state.counters["p99.99_op_ns"] = histogram.Percentile(0.9999);
    state.SetItemsProcessed(state.iterations() * 2);
}

void BM_Tlsf_AllocFreeMix(benchmark::State& state) { AllocFree<TlsfAllocator>(state); }
void BM_Malloc_FreeMix(benchmark::State& state) { AllocFree<CAllocator>(state); }
void BM_Tlsf_SlowestOperation(benchmark::State& state) { SlowestOperation<TlsfAllocator>(state); }
void BM_Malloc_SlowestOperation(benchmark::State& state) { SlowestOperation<CAllocator>(state); }
// Timing calls that do nothing: the floor set by the clock and the scheduler.
void BM_ClockOnly_SlowestOperation(benchmark::State& state) { SlowestOperation<NoAllocator>(state); }

} // namespace

BENCHMARK(BM_Tlsf_AllocFreeMix);
BENCHMARK(BM_Malloc_FreeMix);
BENCHMARK(BM_Tlsf_SlowestOperation)->Iterations(2'000'000);
BENCHMARK(BM_Malloc_SlowestOperation)->Iterations(2'000'000);
BENCHMARK(BM_ClockOnly_SlowestOperation)->Iterations(2'000'000);
