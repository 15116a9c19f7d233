// A million integer values logged in events of eight (one key, appended,
// severity 0, so no event reaches a log and no lock is taken) against
// pushing the same key, value and severity into a vector: one emptied
// after every eight (an event's worth in reused memory), and one that
// grows to hold all of them.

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

void BM_VectorPushBack(benchmark::State& state) {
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

void BM_VectorPushBackAll(benchmark::State& state) {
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
BENCHMARK(BM_VectorPushBack)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VectorPushBackAll)->Unit(benchmark::kMillisecond);

} // namespace
