// A float key bound to one member function, against its floor, in one run:
// 10^7 writes of the key of a set that calls its callbacks at once (each
// write delivers the value to the binding), against 10^7 writes into a
// std::map<Symbol, float> each followed by a virtual call with the value.
// The "vs_map_and_call" counter is the ratio of the two; the aim is 3 or less.
// To tell the binding from the set's write, the same run also times the
// writes with no binding ("unbound_vs_map_and_call") and 10^7 calls of the
// binding alone against the virtual call alone ("call_vs_virtual").

#include "GameEngine/containers/Function.h"
#include "GameEngine/core/Thread.h"
#include "GameEngine/handles/HandleObjectInfoRegistry.h"
#include "GameEngine/properties/PropertySet.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <map>

namespace {

constexpr int kWritesPerRun = 10000000;

void SetUpBindingRuntime() {
    static const bool done = [] {
        Thread::Initialize();
        HandleObjectInfoRegistry::Initialize();
        InstallHandleServices();
        HandleObjectInfoRegistry::CreateNullRecord();
        return true;
    }();
    (void)done;
}

// What the binding calls: keeps the last volume.
class Mixer {
public:
    void SetVolume(float volume) { mVolume = volume; }
    float mVolume = 0.0f;
};

// The floor's receiver, reached through a virtual call.
class VolumeSink {
public:
    virtual ~VolumeSink() = default;
    virtual void Take(float volume) = 0;
};
class MixerSink final : public VolumeSink {
public:
    void Take(float volume) override { mVolume = volume; }
    float mVolume = 0.0f;
};

struct BoundKey {
    PropertySet* set = nullptr;
    Mixer mixer;
    Symbol key{"Scene Audio: Master"};

    BoundKey() {
        SetUpBindingRuntime();
        set = new PropertySet();
        set->SetFlags(PropertySet::eFlag_ImmediateCallbacks);
        set->SetKeyValue(key, 0.0f);
        set->AddKeyCallback(key, CreateMethodCallback(&mixer, &mixer, &Mixer::SetVolume));
        PropertySet::ProcessPendingCallbacks();
    }

    void Write() {
        for (int i = 0; i < kWritesPerRun; ++i)
            set->SetKeyValue(key, float(i & 1023));
    }
};

void WriteMap(std::map<Symbol, float>& map, VolumeSink* sink, Symbol key) {
    for (int i = 0; i < kWritesPerRun; ++i) {
        const float volume = float(i & 1023);
        map[key] = volume;
        sink->Take(volume);
    }
}

using Clock = std::chrono::steady_clock;

void BM_FloatKeyWithOneBinding(benchmark::State& state) {
    static BoundKey* const bound = new BoundKey();
    std::map<Symbol, float> map;
    MixerSink concrete;
    VolumeSink* volatile sink = &concrete;
    double boundSeconds = 0;
    double mapSeconds = 0;
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        bound->Write();
        const Clock::time_point middle = Clock::now();
        WriteMap(map, sink, bound->key);
        const Clock::time_point end = Clock::now();
        const double boundTime = std::chrono::duration<double>(middle - start).count();
        boundSeconds += boundTime;
        mapSeconds += std::chrono::duration<double>(end - middle).count();
        state.SetIterationTime(boundTime);
    }
    benchmark::DoNotOptimize(concrete.mVolume);
    if (bound->mixer.mVolume != float((kWritesPerRun - 1) & 1023))
        state.SkipWithError("the binding missed writes");
    state.SetItemsProcessed(state.iterations() * kWritesPerRun);
    state.counters["vs_map_and_call"] = mapSeconds > 0 ? boundSeconds / mapSeconds : 0;
}
BENCHMARK(BM_FloatKeyWithOneBinding)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// The same writes on a set whose key nobody binds.
void BM_FloatKeyWithoutBinding(benchmark::State& state) {
    static BoundKey* const unbound = [] {
        auto* const key = new BoundKey();
        key->set->ClearKeyCallbacks();
        return key;
    }();
    std::map<Symbol, float> map;
    MixerSink concrete;
    VolumeSink* volatile sink = &concrete;
    double setSeconds = 0;
    double mapSeconds = 0;
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        unbound->Write();
        const Clock::time_point middle = Clock::now();
        WriteMap(map, sink, unbound->key);
        const Clock::time_point end = Clock::now();
        const double setTime = std::chrono::duration<double>(middle - start).count();
        setSeconds += setTime;
        mapSeconds += std::chrono::duration<double>(end - middle).count();
        state.SetIterationTime(setTime);
    }
    benchmark::DoNotOptimize(concrete.mVolume);
    state.SetItemsProcessed(state.iterations() * kWritesPerRun);
    state.counters["unbound_vs_map_and_call"] = mapSeconds > 0 ? setSeconds / mapSeconds : 0;
}
BENCHMARK(BM_FloatKeyWithoutBinding)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// The binding's own share: its call with a float value against the virtual call.
void BM_BindingCallAlone(benchmark::State& state) {
    Mixer mixer;
    FunctionBase* const binding = CreateMethodCallback(&mixer, &mixer, &Mixer::SetVolume);
    MetaClassDescription* const floatType = GetMetaClassDescription<float>();
    MixerSink concrete;
    VolumeSink* volatile sink = &concrete;
    double callSeconds = 0;
    double virtualSeconds = 0;
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        for (int i = 0; i < kWritesPerRun; ++i) {
            float volume = float(i & 1023);
            binding->Call(&volume, floatType);
        }
        const Clock::time_point middle = Clock::now();
        for (int i = 0; i < kWritesPerRun; ++i)
            sink->Take(float(i & 1023));
        const Clock::time_point end = Clock::now();
        const double callTime = std::chrono::duration<double>(middle - start).count();
        callSeconds += callTime;
        virtualSeconds += std::chrono::duration<double>(end - middle).count();
        state.SetIterationTime(callTime);
    }
    benchmark::DoNotOptimize(mixer.mVolume);
    benchmark::DoNotOptimize(concrete.mVolume);
    delete binding;
    state.SetItemsProcessed(state.iterations() * kWritesPerRun);
    state.counters["call_vs_virtual"] = virtualSeconds > 0 ? callSeconds / virtualSeconds : 0;
}
BENCHMARK(BM_BindingCallAlone)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
