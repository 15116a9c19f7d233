// Wake-ups of events and semaphores under many threads: nothing lost,
// nothing handed out twice, timeouts kept, objects closable at once.

#include "Platform/win32/Win32.h"

#include "../support/HangGuard.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace Win32;
using Clock = std::chrono::steady_clock;

// Waits until done() holds or the hang guard passes; false on a stall (only a
// lost wake-up keeps a test waiting this long).
bool ProgressesToEnd(const std::function<bool()>& done) {
    const Clock::time_point limit = HangGuardDeadline();
    while (!done()) {
        if (Clock::now() > limit)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// How a consumer asks for a unit: sleeping, sleeping briefly, or polling.
uint32_t TakeOnce(HANDLE object, int style) {
    switch (style % 3) {
    case 0:
        return WaitForSingleObject(object, INFINITE);
    case 1:
        return WaitForSingleObject(object, 1);
    default: {
        const uint32_t result = WaitForSingleObject(object, 0);
        if (result != WAIT_OBJECT_0)
            std::this_thread::yield();
        return result;
    }
    }
}

// The waitable objects that threads signal, each made unsignalled.
struct WaitableKind {
    const char* name;
    HANDLE (*make)();
    bool (*signal)(HANDLE);
};
const WaitableKind kWaitableKinds[] = {
    {"auto-reset event", [] { return CreateEvent(false, false); }, [](HANDLE h) { return SetEvent(h); }},
    {"manual-reset event", [] { return CreateEvent(true, false); }, [](HANDLE h) { return SetEvent(h); }},
    {"semaphore", [] { return CreateSemaphore(0, 1); }, [](HANDLE h) { return ReleaseSemaphore(h, 1, nullptr); }},
};

TEST(Win32Semaphore, ManyProducersAndConsumersConserveUnits) {
    constexpr int kProducers = 4;
    constexpr int kConsumers = 6;
    constexpr int kUnitsPerConsumer = 3000;
    constexpr int kTotal = kConsumers * kUnitsPerConsumer;
    HANDLE semaphore = CreateSemaphore(0, 0x7FFFFFFF);
    ASSERT_NE(semaphore, nullptr);

    std::atomic<int> taken{0};
    std::atomic<int> consumersDone{0};
    std::vector<std::thread> threads;
    for (int c = 0; c < kConsumers; ++c) {
        threads.emplace_back([&, c] {
            for (int got = 0; got < kUnitsPerConsumer;) {
                if (TakeOnce(semaphore, c + got) == WAIT_OBJECT_0) {
                    ++got;
                    taken.fetch_add(1, std::memory_order_relaxed);
                }
            }
            consumersDone.fetch_add(1);
        });
    }
    // Producers release in batches of 1 to 4, so one release may have to
    // wake several sleepers, and pause now and then so consumers go to sleep.
    for (int p = 0; p < kProducers; ++p) {
        threads.emplace_back([&, p] {
            int released = 0;
            for (int i = p; released < kTotal / kProducers; ++i) {
                const int batch = std::min(1 + i % 4, kTotal / kProducers - released);
                EXPECT_TRUE(ReleaseSemaphore(semaphore, batch, nullptr));
                released += batch;
                if (i % 4 == 0)
                    std::this_thread::sleep_for(std::chrono::microseconds(50));
            }
        });
    }

    const bool finished = ProgressesToEnd([&] { return consumersDone.load() == kConsumers; });
    EXPECT_TRUE(finished) << "lost wake-up: " << taken.load() << " of " << kTotal << " units taken";
    if (!finished)
        ReleaseSemaphore(semaphore, kTotal, nullptr);  // let the stuck consumers end
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(taken.load(), kTotal);
    // Every unit released was taken exactly once.
    if (finished) {
        EXPECT_EQ(WaitForSingleObject(semaphore, 0), WAIT_TIMEOUT);
    }
    CloseHandle(semaphore);
}

// A single token passed round a ring of threads, each waiting on its own
// event: a lost wake-up stops the ring.
TEST(Win32Event, TokenGoesRoundARingOfWaiters) {
    constexpr int kThreads = 5;
    constexpr int kHops = 20000;
    for (const bool manualReset : {false, true}) {
        SCOPED_TRACE(manualReset ? "manual reset" : "auto reset");
        std::vector<HANDLE> events;
        for (int i = 0; i < kThreads; ++i)
            events.push_back(CreateEvent(manualReset, false));
        std::atomic<int> hops{0};
        std::atomic<bool> stop{false};
        std::vector<std::thread> ring;
        for (int i = 0; i < kThreads; ++i) {
            ring.emplace_back([&, i] {
                for (int turn = 0;; ++turn) {
                    if (TakeOnce(events[i], i + turn) != WAIT_OBJECT_0)
                        continue;
                    if (manualReset)
                        ResetEvent(events[i]);
                    if (stop.load())
                        return;
                    hops.fetch_add(1);
                    SetEvent(events[(i + 1) % kThreads]);
                }
            });
        }
        SetEvent(events[0]);
        const bool finished = ProgressesToEnd([&] { return hops.load() >= kHops; });
        EXPECT_TRUE(finished) << "lost wake-up after " << hops.load() << " hops";
        stop.store(true);
        for (HANDLE event : events)
            SetEvent(event);
        for (std::thread& thread : ring)
            thread.join();
        for (HANDLE event : events)
            CloseHandle(event);
    }
}

// Many waiters released together by one manual-reset event, round after
// round, with two gates taking turns.
TEST(Win32Event, ManualResetReleasesEveryWaiterEachRound) {
    constexpr int kWaiters = 8;
    constexpr int kRounds = 300;
    HANDLE gates[2] = {CreateEvent(true, false), CreateEvent(true, false)};
    std::atomic<int> passed{0};
    std::vector<std::thread> waiters;
    for (int w = 0; w < kWaiters; ++w) {
        waiters.emplace_back([&, w] {
            for (int round = 0; round < kRounds;) {
                if (TakeOnce(gates[round % 2], w + round) == WAIT_OBJECT_0) {
                    passed.fetch_add(1);
                    ++round;
                }
            }
        });
    }
    bool finished = true;
    for (int round = 0; round < kRounds && finished; ++round) {
        ResetEvent(gates[(round + 1) % 2]);
        SetEvent(gates[round % 2]);
        finished = ProgressesToEnd([&] { return passed.load() == kWaiters * (round + 1); });
        EXPECT_TRUE(finished) << "round " << round << ": " << passed.load() << " passed";
    }
    if (!finished) {
        SetEvent(gates[0]);
        SetEvent(gates[1]);
    }
    for (std::thread& waiter : waiters)
        waiter.join();
    CloseHandle(gates[0]);
    CloseHandle(gates[1]);
}

// One signal to a crowd of sleepers lets through exactly as many as it
// should: every sleeper for a manual-reset event, one for an auto-reset
// event, one per unit for a semaphore.
TEST(Win32Wake, OneSignalWakesTheRightNumberOfSleepers) {
    constexpr int kSleepers = 5;
    const struct {
        const char* name;
        HANDLE (*make)();
        void (*signal)(HANDLE);
        int letThrough;
    } cases[] = {
        {"manual-reset event", [] { return CreateEvent(true, false); }, [](HANDLE h) { SetEvent(h); }, kSleepers},
        {"auto-reset event", [] { return CreateEvent(false, false); }, [](HANDLE h) { SetEvent(h); }, 1},
        {"semaphore, one unit", [] { return CreateSemaphore(0, 100); },
         [](HANDLE h) { ReleaseSemaphore(h, 1, nullptr); }, 1},
        {"semaphore, three units", [] { return CreateSemaphore(0, 100); },
         [](HANDLE h) { ReleaseSemaphore(h, 3, nullptr); }, 3},
        {"semaphore, a unit each", [] { return CreateSemaphore(0, 100); },
         [](HANDLE h) { ReleaseSemaphore(h, kSleepers, nullptr); }, kSleepers},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HANDLE object = c.make();
        std::atomic<int> passed{0};
        std::vector<std::thread> sleepers;
        for (int i = 0; i < kSleepers; ++i)
            sleepers.emplace_back([&] {
                WaitForSingleObject(object, INFINITE);
                passed.fetch_add(1);
            });
        // Time to fall asleep, so the signal has sleepers to wake.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        c.signal(object);
        EXPECT_TRUE(ProgressesToEnd([&] { return passed.load() >= c.letThrough; }))
            << "lost wake-up: " << passed.load() << " passed";
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(passed.load(), c.letThrough);
        // Let the rest go (a reset gives a lost wake-up another chance).
        while (passed.load() < kSleepers) {
            ResetEvent(object);
            c.signal(object);
            std::this_thread::yield();
        }
        for (std::thread& sleeper : sleepers)
            sleeper.join();
        CloseHandle(object);
    }
}

// The waiter closes the object as soon as its wait ends, while the thread
// that signalled it may still be inside SetEvent or ReleaseSemaphore.
TEST(Win32Wake, WaiterMayCloseTheObjectAtOnce) {
    constexpr int kRepeats = 300;
    for (const WaitableKind& kind : kWaitableKinds) {
        SCOPED_TRACE(kind.name);
        for (int i = 0; i < kRepeats; ++i) {
            HANDLE object = kind.make();
            std::thread waiter([&, i] {
                // Polling or sleeping: either way it closes right away.
                const uint32_t timeout = i % 2 ? INFINITE : 0;
                while (WaitForSingleObject(object, timeout) != WAIT_OBJECT_0) {
                }
                CloseHandle(object);
            });
            EXPECT_TRUE(kind.signal(object));
            waiter.join();
        }
    }
}

// How much longer than its time a wait takes is the machine's affair; that it
// ends at all is what the test sees.
TEST(Win32Wake, TimedWaitsLastAtLeastTheirTime) {
    for (const WaitableKind& kind : kWaitableKinds) {
        for (const uint32_t milliseconds : {0u, 1u, 30u, 1001u}) {
            SCOPED_TRACE(std::string(kind.name) + ", " + std::to_string(milliseconds) + " ms");
            HANDLE object = kind.make();
            const Clock::time_point start = Clock::now();
            EXPECT_EQ(WaitForSingleObject(object, milliseconds), WAIT_TIMEOUT);
            const auto elapsed = Clock::now() - start;
            EXPECT_GE(elapsed, std::chrono::milliseconds(milliseconds));
            CloseHandle(object);
        }
    }
}

// The wait's own time is the hang guard: only the signal can end it with
// WAIT_OBJECT_0.
TEST(Win32Wake, SignalDuringATimedWaitEndsIt) {
    const uint32_t kLongTimeoutMs = uint32_t(HangGuard().count());
    for (const WaitableKind& kind : kWaitableKinds) {
        SCOPED_TRACE(kind.name);
        HANDLE object = kind.make();
        std::thread signaller([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            kind.signal(object);
        });
        EXPECT_EQ(WaitForSingleObject(object, kLongTimeoutMs), WAIT_OBJECT_0);
        signaller.join();
        CloseHandle(object);
    }
}

} // namespace
