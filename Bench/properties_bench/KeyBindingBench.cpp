// A float key bound to one member function, against its floor, in one run:
// 10^7 writes of the key of a set that calls its callbacks at once (each
// write delivers the value to the binding), against 10^7 writes into a
// std::map<Symbol, float> each followed by a virtual call with the value.
// The "vs_map_and_call" counter is the ratio of the two; the aim is 3 or less.
// To tell the binding from the set's write, the same run also times the
// writes with no binding ("unbound_vs_map_and_call") and 10^7 calls of the
// binding alone against the virtual call alone ("call_vs_virtual").

#include "../support/HandleRuntime.h"

#include "GameEngine/containers/Function.h"
#include "GameEngine/properties/PropertySet.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <map>

namespace KeyBindingBench {

constexpr int kWritesPerRun = 10000000;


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
        BenchSupport::SetUpHandleRuntime();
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

// Times `measured` and its floor in the same iterations (each 10^7
// operations); the ratio goes into `counter`.
template <class Measured, class Floor>
void AgainstFloor(benchmark::State& state, Measured measured, Floor floor, const char* counter) {
    double measuredSeconds = 0;
    double floorSeconds = 0;
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        measured();
        const Clock::time_point middle = Clock::now();
        floor();
        const Clock::time_point end = Clock::now();
        const double measuredTime = std::chrono::duration<double>(middle - start).count();
        measuredSeconds += measuredTime;
        floorSeconds += std::chrono::duration<double>(end - middle).count();
        state.SetIterationTime(measuredTime);
    }
    state.SetItemsProcessed(state.iterations() * kWritesPerRun);
    state.counters[counter] = floorSeconds > 0 ? measuredSeconds / floorSeconds : 0;
}

// The key's writes against the map's writes and virtual calls.
void WritesAgainstMap(benchmark::State& state, BoundKey& key, const char* counter) {
    std::map<Symbol, float> map;
    MixerSink concrete;
    VolumeSink* volatile sink = &concrete;
    AgainstFloor(state, [&] { key.Write(); }, [&] { WriteMap(map, sink, key.key); }, counter);
    benchmark::DoNotOptimize(concrete.mVolume);
}

void BM_FloatKeyWithOneBinding(benchmark::State& state) {
    static BoundKey* const bound = new BoundKey();
    WritesAgainstMap(state, *bound, "vs_map_and_call");
    if (bound->mixer.mVolume != float((kWritesPerRun - 1) & 1023))
        state.SkipWithError("the binding missed writes");
}
BENCHMARK(BM_FloatKeyWithOneBinding)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// The same writes on a set whose key nobody binds.
void BM_FloatKeyWithoutBinding(benchmark::State& state) {
    static BoundKey* const unbound = [] {
        auto* const key = new BoundKey();
        key->set->ClearKeyCallbacks();
        return key;
    }();
    WritesAgainstMap(state, *unbound, "unbound_vs_map_and_call");
}
BENCHMARK(BM_FloatKeyWithoutBinding)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// The binding's own share: its call with a float value against the virtual call.
void BM_BindingCallAlone(benchmark::State& state) {
    Mixer mixer;
    FunctionBase* const binding = CreateMethodCallback(&mixer, &mixer, &Mixer::SetVolume);
    MetaClassDescription* const floatType = GetMetaClassDescription<float>();
    MixerSink concrete;
    VolumeSink* volatile sink = &concrete;
    const auto calls = [&] {
        for (int i = 0; i < kWritesPerRun; ++i) {
            float volume = float(i & 1023);
            binding->Call(&volume, floatType);
        }
    };
    const auto virtualCalls = [&] {
        for (int i = 0; i < kWritesPerRun; ++i)
            sink->Take(float(i & 1023));
    };
    AgainstFloor(state, calls, virtualCalls, "call_vs_virtual");
    benchmark::DoNotOptimize(mixer.mVolume);
    benchmark::DoNotOptimize(concrete.mVolume);
    delete binding;
}
BENCHMARK(BM_BindingCallAlone)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace KeyBindingBench
