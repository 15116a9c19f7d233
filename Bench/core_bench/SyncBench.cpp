#include "GameEngine/core/Event.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <thread>

namespace {

constexpr int kRoundTrips = 2000;

// The floor of an uncontended release and take: two atomic read-modify-writes.
void BM_Atomic_AddThenTake(benchmark::State& state) {
    std::atomic<int64_t> count{0};
    for (auto _ : state) {
        count.fetch_add(1, std::memory_order_release);
        int64_t expected = 1;
        benchmark::DoNotOptimize(count.compare_exchange_strong(expected, 0, std::memory_order_acquire));
    }
}
BENCHMARK(BM_Atomic_AddThenTake);

// A release nobody sleeps on, then a zero-time take of that unit.
void BM_Semaphore_ReleaseThenTryWait(benchmark::State& state) {
    Semaphore semaphore(0);
    for (auto _ : state) {
        semaphore.Release();
        benchmark::DoNotOptimize(semaphore.TryWait());
    }
}
BENCHMARK(BM_Semaphore_ReleaseThenTryWait);

// Set and reset with no waiter, then a zero-time look.
void BM_Event_SetResetIsSignalled(benchmark::State& state) {
    Event event(false);
    for (auto _ : state) {
        event.Set();
        event.Reset();
        benchmark::DoNotOptimize(event.IsSignalled());
    }
}
BENCHMARK(BM_Event_SetResetIsSignalled);

// A one-way signal between two threads: a semaphore unit, or a manual-reset
// event its waiter resets.
struct SemaphoreSignal {
    Semaphore mSemaphore{0};
    void Give() { mSemaphore.Release(); }
    void Take() { mSemaphore.Wait(); }
};
struct EventSignal {
    Event mEvent{false};
    void Give() { mEvent.Set(); }
    void Take() {
        mEvent.Wait();
        mEvent.Reset();
    }
};

// Two threads hand a token back and forth: each round trip is two signals
// that find a sleeper (or a spinner) and two waits.
template <class Signal>
void BM_PingPong(benchmark::State& state) {
    Signal ping;
    Signal pong;
    std::atomic<bool> stop{false};
    std::thread partner([&] {
        for (;;) {
            ping.Take();
            if (stop.load(std::memory_order_acquire))
                return;
            pong.Give();
        }
    });
    for (auto _ : state) {
        for (int i = 0; i < kRoundTrips; ++i) {
            ping.Give();
            pong.Take();
        }
    }
    stop.store(true, std::memory_order_release);
    ping.Give();
    partner.join();
    state.SetItemsProcessed(state.iterations() * kRoundTrips);
}
BENCHMARK_TEMPLATE(BM_PingPong, SemaphoreSignal)->UseRealTime();
BENCHMARK_TEMPLATE(BM_PingPong, EventSignal)->UseRealTime();

} // namespace
