// The property set's hot paths against their floors, in one run:
// - 10^6 look-ups of 200 keys spread over a set, its parent and its
//   grandparent, against std::map::find on the same keys in one flat map
//   (the "vs_flat_map" counter is the ratio of the two; the aim is 2 or less);
// - 10^4 writes of a key of a set with 100 listening child sets, and the
//   flush that delivers them, against the same writes and flush on a set
//   nobody listens to;
// - the flush with nothing pending, against an empty call.

#include "../support/HandleRuntime.h"

#include "GameEngine/core/FunctionBase.h"
#include "GameEngine/core/Thread.h"
#include "GameEngine/handles/HandleObjectInfoRegistry.h"
#include "GameEngine/properties/PropertySet.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <random>
#include <vector>

namespace {

constexpr int kKeyCount = 200;
constexpr int kLevels = 3;
constexpr int kLookupsPerRun = 1000000;
constexpr int kChildCount = 100;
constexpr int kWritesPerRun = 10000;

using BenchSupport::SetUpHandleRuntime;

std::vector<Symbol> MakeKeys(int count, const char* prefix) {
    std::vector<Symbol> keys;
    char text[48];
    for (int i = 0; i < count; ++i) {
        std::snprintf(text, sizeof(text), "%s %d", prefix, i);
        keys.emplace_back(text);
    }
    return keys;
}

// A set, its parent and its grandparent, the keys dealt out among them in
// turn, and the same keys and values in one std::map. The look-up order is
// shuffled.
struct ThreeLevels {
    std::vector<PropertySet*> levels;   // the set first
    std::vector<Symbol> lookups;
    std::map<Symbol, int32_t> flat;

    ThreeLevels() {
        SetUpHandleRuntime();
        for (int i = 0; i < kLevels; ++i)
            levels.push_back(new PropertySet());
        for (int i = 0; i + 1 < kLevels; ++i)
            levels[size_t(i)]->AddParent(levels[size_t(i) + 1]->GetHandle());
        const std::vector<Symbol> keys = MakeKeys(kKeyCount, "Setting");
        for (int i = 0; i < kKeyCount; ++i) {
            levels[size_t(i % kLevels)]->SetKeyValue<int32_t>(keys[size_t(i)], i);
            flat.emplace(keys[size_t(i)], i);
        }
        PropertySet::ProcessPendingCallbacks();
        lookups = keys;
        std::shuffle(lookups.begin(), lookups.end(), std::mt19937(11));
    }
};

ThreeLevels& Levels() {
    static ThreeLevels* const levels = new ThreeLevels();
    return *levels;
}

int64_t SumThroughParents(ThreeLevels& levels) {
    int64_t sum = 0;
    PropertySet* const set = levels.levels.front();
    for (const Symbol& key : levels.lookups)
        sum += *set->FindKeyValueAs<int32_t>(key);
    return sum;
}

int64_t SumOfFlatMap(ThreeLevels& levels) {
    int64_t sum = 0;
    for (const Symbol& key : levels.lookups)
        sum += levels.flat.find(key)->second;
    return sum;
}

using Clock = std::chrono::steady_clock;

// Each iteration is 10^6 look-ups through the parents; the flat map's time
// for the same look-ups is taken in the same iteration for the ratio.
void BM_LookupThroughParents(benchmark::State& state) {
    ThreeLevels& levels = Levels();
    constexpr int passes = kLookupsPerRun / kKeyCount;
    double flatSeconds = 0;
    double setSeconds = 0;
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        for (int pass = 0; pass < passes; ++pass)
            benchmark::DoNotOptimize(SumThroughParents(levels));
        const Clock::time_point middle = Clock::now();
        for (int pass = 0; pass < passes; ++pass)
            benchmark::DoNotOptimize(SumOfFlatMap(levels));
        const Clock::time_point end = Clock::now();
        const double setTime = std::chrono::duration<double>(middle - start).count();
        setSeconds += setTime;
        flatSeconds += std::chrono::duration<double>(end - middle).count();
        state.SetIterationTime(setTime);
    }
    state.SetItemsProcessed(state.iterations() * kLookupsPerRun);
    state.counters["vs_flat_map"] = flatSeconds > 0 ? setSeconds / flatSeconds : 0;
}
BENCHMARK(BM_LookupThroughParents)->UseManualTime()->Unit(benchmark::kMillisecond);

// The floor alone: the same 10^6 look-ups in the flat map.
void BM_LookupFlatMap(benchmark::State& state) {
    ThreeLevels& levels = Levels();
    for (auto _ : state) {
        for (int pass = 0; pass < kLookupsPerRun / kKeyCount; ++pass)
            benchmark::DoNotOptimize(SumOfFlatMap(levels));
    }
    state.SetItemsProcessed(state.iterations() * kLookupsPerRun);
}
BENCHMARK(BM_LookupFlatMap)->Unit(benchmark::kMillisecond);

// Counts its calls.
class CountingCallback : public FunctionBase {
public:
    explicit CountingCallback(int64_t* calls) : mpCalls(calls) {}
    bool Equals(const FunctionBase* other) const override { return other == this; }
    void Call(void*, MetaClassDescription*) override { ++*mpCalls; }

private:
    int64_t* mpCalls;
};

// A parent whose key is watched by a callback on each of its children, or
// (with no children) a set nobody listens to.
struct Listened {
    PropertySet* parent = nullptr;
    std::vector<PropertySet*> children;
    Symbol key{"Watched Key"};
    int64_t calls = 0;
    int32_t next = 0;

    explicit Listened(int childCount) {
        SetUpHandleRuntime();
        parent = new PropertySet();
        const Handle<PropertySet> handle = parent->GetHandle();
        parent->SetKeyValue<int32_t>(key, 0);
        for (int i = 0; i < childCount; ++i) {
            PropertySet* const child = new PropertySet();
            child->AddParent(handle);
            child->AddKeyCallback(key, new CountingCallback(&calls));
            children.push_back(child);
        }
        Flush();
    }

    static void Flush() {
        do
            PropertySet::ProcessPendingCallbacks();
        while (PropertySet::GetPendingQueueLength() != 0);
    }

    // 10^4 writes of new values, then the flush.
    void WriteAndFlush() {
        for (int i = 0; i < kWritesPerRun; ++i)
            parent->SetKeyValue<int32_t>(key, ++next);
        Flush();
    }
};

void BM_WritesWithListeningChildren(benchmark::State& state) {
    static Listened* const listened = new Listened(kChildCount);
    const int64_t callsBefore = listened->calls;
    for (auto _ : state)
        listened->WriteAndFlush();
    state.SetItemsProcessed(state.iterations() * kWritesPerRun);
    state.counters["callbacks_per_run"] =
        double(listened->calls - callsBefore) / double(std::max<int64_t>(state.iterations(), 1));
}
BENCHMARK(BM_WritesWithListeningChildren)->Unit(benchmark::kMillisecond);

void BM_WritesWithoutListeners(benchmark::State& state) {
    static Listened* const alone = new Listened(0);
    for (auto _ : state)
        alone->WriteAndFlush();
    state.SetItemsProcessed(state.iterations() * kWritesPerRun);
}
BENCHMARK(BM_WritesWithoutListeners)->Unit(benchmark::kMillisecond);

void BM_IdleFlush(benchmark::State& state) {
    SetUpHandleRuntime();
    Listened::Flush();
    for (auto _ : state)
        PropertySet::ProcessPendingCallbacks();
}
BENCHMARK(BM_IdleFlush);

void NothingToDo() {}

// The floor of the idle flush: a call that the compiler must keep.
void BM_EmptyCall(benchmark::State& state) {
    void (*volatile call)() = &NothingToDo;
    for (auto _ : state)
        call();
}
BENCHMARK(BM_EmptyCall);

} // namespace
