// A built description getter asked from four threads at once, against an
// acquire load of one shared word: the getter's fast path is that load of
// the initialised flag, with no lock and no write.

#include "GameEngine/animation/values/KeyframedValue.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>

namespace {

std::atomic<uint32_t> gWord{0x20000000u};

void BM_SharedWordAcquireLoad(benchmark::State& state) {
    for (auto _ : state) {
        uint32_t word = gWord.load(std::memory_order_acquire);
        benchmark::DoNotOptimize(word);
    }
}

void BM_BuiltDescriptionGetter(benchmark::State& state) {
    GetMetaClassDescription<KeyframedValue<float>>();
    for (auto _ : state) {
        MetaClassDescription* description = GetMetaClassDescription<KeyframedValue<float>>();
        benchmark::DoNotOptimize(description);
    }
}

BENCHMARK(BM_SharedWordAcquireLoad)->Threads(4);
BENCHMARK(BM_BuiltDescriptionGetter)->Threads(4);

} // namespace
