// The description getter after its first call, 10^8 times, against loading a
// static pointer as often in the same run (the "vs_static_pointer" counter is
// the ratio of the two; the aim is 2 or less).

#include "GameEngine/meta/MetaClassDescription.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace DescriptionGetterBench {
struct Described {
    int32_t mValue = 0;
};
}

ENGINE_STRUCT_TYPE_NAME(DescriptionGetterBench::Described);

namespace {

using Clock = std::chrono::steady_clock;
using DescriptionGetterBench::Described;

constexpr int kCalls = 100'000'000;

MetaClassDescription* gStaticPointer = nullptr;

double Seconds(Clock::time_point from, Clock::time_point to) { return std::chrono::duration<double>(to - from).count(); }

void BM_DescriptionGetter_AfterFirstCall(benchmark::State& state) {
    gStaticPointer = GetMetaClassDescription<Described>();
    double getterSeconds = 0;
    double loadSeconds = 0;
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        for (int i = 0; i < kCalls; ++i)
            benchmark::DoNotOptimize(GetMetaClassDescription<Described>());
        const Clock::time_point middle = Clock::now();
        for (int i = 0; i < kCalls; ++i) {
            // The pointer is read again on every pass, as the getter reads its flags.
            benchmark::ClobberMemory();
            benchmark::DoNotOptimize(gStaticPointer);
        }
        const Clock::time_point end = Clock::now();
        getterSeconds += Seconds(start, middle);
        loadSeconds += Seconds(middle, end);
    }
    state.counters["getter_ns"] = getterSeconds * 1e9 / (double(kCalls) * double(state.iterations()));
    state.counters["static_pointer_ns"] = loadSeconds * 1e9 / (double(kCalls) * double(state.iterations()));
    state.counters["vs_static_pointer"] = loadSeconds > 0 ? getterSeconds / loadSeconds : 0;
}
BENCHMARK(BM_DescriptionGetter_AfterFirstCall)->Iterations(1)->Unit(benchmark::kMillisecond);

}
