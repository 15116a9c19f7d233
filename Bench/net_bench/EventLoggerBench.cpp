// A million integer values logged in events of eight (one key, appended,
// severity 0, so no event reaches a log and no lock is taken).
//
// The reference for the logger's figure (target: at most three times its
// time) is BM_VectorPushBackClearedPerEvent: the same key, value and
// severity records pushed into one vector that is emptied after every
// eight, as the logger rewinds its thread heap when each outermost event
// ends. BM_VectorPushBackGrowing pushes them all into one vector that
// grows to hold the million, for comparison.

#include "GameEngine/meta/EventLogger.h"
#include "GameEngine/meta/Symbol.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

constexpr int kValueCount = 1000000;
constexpr int kValuesPerEvent = 8;

struct LoggedValue {
    Symbol mKey;
    int64_t mValue;
    int32_t mSeverity;
};

void BM_EventLoggerAddIntValue(benchmark::State& state) {
    EventLogger::Initialize();
    const Symbol key("Frame");
    for (auto _ : state) {
        for (int event = 0; event < kValueCount / kValuesPerEvent; ++event) {
            EventLogger::BeginEvent(__FILE__, __LINE__);
            for (int i = 0; i < kValuesPerEvent; ++i)
                EventLogger::AddIntValue(key, int64_t(event * kValuesPerEvent + i), 0, 0);
            EventLogger::EndEvent();
        }
    }
    state.SetItemsProcessed(state.iterations() * kValueCount);
    EventLogger::Shutdown();
}

void BM_VectorPushBackClearedPerEvent(benchmark::State& state) {
    const Symbol key("Frame");
    std::vector<LoggedValue> values;
    for (auto _ : state) {
        for (int event = 0; event < kValueCount / kValuesPerEvent; ++event) {
            values.clear();
            for (int i = 0; i < kValuesPerEvent; ++i)
                values.push_back({key, int64_t(event * kValuesPerEvent + i), 0});
            benchmark::DoNotOptimize(values.data());
            benchmark::ClobberMemory();
        }
    }
    state.SetItemsProcessed(state.iterations() * kValueCount);
}

void BM_VectorPushBackGrowing(benchmark::State& state) {
    const Symbol key("Frame");
    for (auto _ : state) {
        std::vector<LoggedValue> values;
        for (int i = 0; i < kValueCount; ++i)
            values.push_back({key, int64_t(i), 0});
        benchmark::DoNotOptimize(values.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kValueCount);
}

BENCHMARK(BM_EventLoggerAddIntValue)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VectorPushBackClearedPerEvent)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VectorPushBackGrowing)->Unit(benchmark::kMillisecond);

} // namespace
