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

// Two threads hand a token back and forth through two semaphores: each round
// trip is two releases that find a sleeper (or a spinner) and two waits.
void BM_Semaphore_PingPong(benchmark::State& state) {
    Semaphore ping(0);
    Semaphore pong(0);
    std::atomic<bool> stop{false};
    std::thread partner([&] {
        for (;;) {
            ping.Wait();
            if (stop.load(std::memory_order_acquire))
                return;
            pong.Release();
        }
    });
    for (auto _ : state) {
        for (int i = 0; i < kRoundTrips; ++i) {
            ping.Release();
            pong.Wait();
        }
    }
    stop.store(true, std::memory_order_release);
    ping.Release();
    partner.join();
    state.SetItemsProcessed(state.iterations() * kRoundTrips);
}
BENCHMARK(BM_Semaphore_PingPong)->UseRealTime();

// The same hand-off through two manual-reset events, each reset by its waiter.
void BM_Event_PingPong(benchmark::State& state) {
    Event ping(false);
    Event pong(false);
    std::atomic<bool> stop{false};
    std::thread partner([&] {
        for (;;) {
            ping.Wait();
            ping.Reset();
            if (stop.load(std::memory_order_acquire))
                return;
            pong.Set();
        }
    });
    for (auto _ : state) {
        for (int i = 0; i < kRoundTrips; ++i) {
            ping.Set();
            pong.Wait();
            pong.Reset();
        }
    }
    stop.store(true, std::memory_order_release);
    ping.Set();
    partner.join();
    state.SetItemsProcessed(state.iterations() * kRoundTrips);
}
BENCHMARK(BM_Event_PingPong)->UseRealTime();

} // namespace
