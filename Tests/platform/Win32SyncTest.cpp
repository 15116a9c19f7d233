/*
 * Checks the Win32 layer's events, semaphores, threads, thread-local slots, critical sections and
 * clocks through their return values. Most tests create an object, drive it from the test thread
 * and from workers, and leave the closing to a HandleGuard. Thread functions report through their
 * void* argument, so a test waits on the thread handle before it reads the result. A wait with
 * timeout 0 probes an object's state, but on an auto-reset event or a semaphore a successful probe
 * also uses up the signal.
 */
#include "Platform/win32/Win32.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <pthread.h>
#include <thread>
#include <vector>

namespace {

using namespace Win32;

constexpr uint32_t kShortTimeoutMs = 20;

// Closes a handle at the end of a scope.
struct HandleGuard {
    explicit HandleGuard(HANDLE handle) : mHandle(handle) {}
    // One guard per handle: a copied guard would close the same handle a second time.
    ~HandleGuard() { CloseHandle(mHandle); }
    HANDLE mHandle;
};

TEST(Win32Event, ManualResetStaysSetUntilReset) {
    HANDLE event = CreateEvent(true, false);
    HandleGuard guard(event);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
    EXPECT_EQ(WaitForSingleObject(event, kShortTimeoutMs), WAIT_TIMEOUT);

    EXPECT_TRUE(SetEvent(event));
    // Several successful waits in a row show that waiting does not consume a manual-reset event;
    // an auto-reset one would fail on the second pass.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
    EXPECT_TRUE(ResetEvent(event));
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);

    HANDLE initiallySet = CreateEvent(true, true);
    HandleGuard initialGuard(initiallySet);
    EXPECT_EQ(WaitForSingleObject(initiallySet, 0), WAIT_OBJECT_0);
}

TEST(Win32Event, AutoResetLetsOneWaitThroughPerSet) {
    HANDLE event = CreateEvent(false, true);
    HandleGuard guard(event);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);

    std::atomic<int> woken{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 2; ++i) {
        waiters.emplace_back([&] {
            if (WaitForSingleObject(event, INFINITE) == WAIT_OBJECT_0)
                ++woken;
        });
    }
    // No pause is needed before this: if neither waiter is waiting yet, the event stays set until
    // one of them takes it.
    SetEvent(event);
    while (woken.load() < 1)
        std::this_thread::yield();
    // The first wake reset the event: the second waiter needs its own Set.
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
    EXPECT_EQ(woken.load(), 1);
    // Must come before the joins, because the remaining waiter sleeps without a timeout.
    SetEvent(event);
    for (std::thread& waiter : waiters)
        waiter.join();
    EXPECT_EQ(woken.load(), 2);
}

TEST(Win32Event, EventCallsRefuseOtherObjects) {
    HANDLE semaphore = CreateSemaphore(0, 1);
    HandleGuard guard(semaphore);
    EXPECT_FALSE(SetEvent(semaphore));
    EXPECT_FALSE(ResetEvent(semaphore));
    EXPECT_FALSE(ReleaseSemaphore(nullptr, 1, nullptr));
    EXPECT_EQ(WaitForSingleObject(nullptr, 0), WAIT_FAILED);
    EXPECT_FALSE(CloseHandle(nullptr));
}

TEST(Win32Semaphore, CountStaysWithinItsMaximum) {
    const struct {
        int32_t initial;
        int32_t maximum;
        bool made;
    } creations[] = {{0, 1, true}, {3, 3, true}, {4, 3, false}, {-1, 3, false}, {0, 0, false}};
    for (const auto& c : creations) {
        HANDLE semaphore = CreateSemaphore(c.initial, c.maximum);
        EXPECT_EQ(semaphore != nullptr, c.made) << c.initial << "/" << c.maximum;
        // The refused rows pass null here, which CloseHandle answers with false, so made and
        // refused rows share one path.
        CloseHandle(semaphore);
    }

    HANDLE semaphore = CreateSemaphore(1, 3);
    HandleGuard guard(semaphore);
    int32_t previous = -1;
    // The count goes from 1 to 3, exactly the maximum, and the previous count reported is the 1
    // from before the release.
    EXPECT_TRUE(ReleaseSemaphore(semaphore, 2, &previous));
    EXPECT_EQ(previous, 1);
    // Past the maximum: refused and nothing added.
    EXPECT_FALSE(ReleaseSemaphore(semaphore, 1, &previous));
    EXPECT_FALSE(ReleaseSemaphore(semaphore, 0, nullptr));
    // Draining exactly three units, with the next wait timing out, also proves that the two
    // refused releases left the count alone.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(WaitForSingleObject(semaphore, 0), WAIT_OBJECT_0) << i;
    EXPECT_EQ(WaitForSingleObject(semaphore, kShortTimeoutMs), WAIT_TIMEOUT);

    HANDLE large = CreateSemaphore(0, 0x7FFFFFFF);
    HandleGuard largeGuard(large);
    EXPECT_TRUE(ReleaseSemaphore(large, 0x7FFFFFFF, nullptr));
    // The count already equals the largest int32_t, so the limit check must refuse this without
    // letting the sum overflow.
    EXPECT_FALSE(ReleaseSemaphore(large, 1, nullptr));
}

uint32_t SignalAndReturn(void* argument) {
    SetEvent(argument);
    return 0;
}

TEST(Win32Thread, SuspendedThreadRunsOnlyAfterResume) {
    HANDLE ran = CreateEvent(true, false);
    HandleGuard ranGuard(ran);
    uint32_t threadId = 0;
    HANDLE thread = CreateThread(8192, &SignalAndReturn, ran, CREATE_SUSPENDED, &threadId);
    ASSERT_NE(thread, nullptr);
    // Declared after ranGuard and so destroyed first: the thread handle is closed before the event
    // the thread uses.
    HandleGuard threadGuard(thread);
    EXPECT_NE(threadId, 0u);
    EXPECT_NE(threadId, GetCurrentThreadId());

    // The short wait gives a thread that wrongly started time to set the event and be caught.
    EXPECT_EQ(WaitForSingleObject(ran, kShortTimeoutMs), WAIT_TIMEOUT);
    EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_TIMEOUT);
    // The result is the suspend count before the call: 1 for the suspended thread here, 0 for the
    // ended one below.
    EXPECT_EQ(ResumeThread(thread), 1u);
    EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(ran, 0), WAIT_OBJECT_0);
    // An ended thread stays signalled.
    EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_OBJECT_0);
    EXPECT_EQ(ResumeThread(thread), 0u);
}

// The argument must point to a uint32_t that stays alive until the thread has ended.
uint32_t RecordThreadId(void* argument) {
    *static_cast<uint32_t*>(argument) = GetCurrentThreadId();
    return 0;
}

TEST(Win32Thread, ReportsTheIdTheThreadSees) {
    uint32_t seen = 0;
    uint32_t reported = 0;
    HANDLE thread = CreateThread(0, &RecordThreadId, &seen, 0, &reported);
    ASSERT_NE(thread, nullptr);
    HandleGuard guard(thread);
    EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(seen, reported);
}

uint32_t RecordOsName(void* argument) {
    pthread_getname_np(pthread_self(), static_cast<char*>(argument), 16);
    return 0;
}

// The id is known before the thread runs: a name given to a suspended thread
// reaches the OS (cut to 15 characters) once it runs, and the debugger keeps it whole.
TEST(Win32Thread, NameGivenBeforeTheThreadRunsReachesTheOs) {
    char osName[16] = {};
    uint32_t id = 0;
    HANDLE thread = CreateThread(0, &RecordOsName, osName, CREATE_SUSPENDED, &id);
    ASSERT_NE(thread, nullptr);
    HandleGuard guard(thread);
    // Has to precede ResumeThread, since reading its own name is all the thread does.
    SetThreadDebuggerName(id, "NamedBeforeItRan_Worker");
    ResumeThread(thread);
    EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
    EXPECT_STREQ(osName, "NamedBeforeItRa");
    EXPECT_STREQ(GetThreadDebuggerName(id), "NamedBeforeItRan_Worker");
}

// Ids are never given twice, even to threads that do not overlap.
TEST(Win32Thread, EveryThreadGetsItsOwnId) {
    std::vector<uint32_t> ids{GetCurrentThreadId()};
    for (int i = 0; i < 4; ++i) {
        uint32_t seen = 0;
        HANDLE thread = CreateThread(0, &RecordThreadId, &seen, 0, nullptr);
        ASSERT_NE(thread, nullptr);
        HandleGuard guard(thread);
        WaitForSingleObject(thread, INFINITE);
        ids.push_back(seen);
        // Threads not made by CreateThread need distinct ids too. Joining at once means the vector
        // is never touched by two threads, so it needs no lock.
        std::thread([&ids] { ids.push_back(GetCurrentThreadId()); }).join();
    }
    // Sorting puts equal ids side by side, which is the only place adjacent_find looks.
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end());
    EXPECT_EQ(std::count(ids.begin(), ids.end(), 0u), 0);
}

TEST(Win32Thread, InjectedStartFailureGivesNull) {
    InjectThreadStartFailures(1);
    // The null argument is never dereferenced, because the injected failure keeps this thread from
    // starting. It also uses up the single failure, so the next creation succeeds.
    EXPECT_EQ(CreateThread(0, &RecordThreadId, nullptr, CREATE_SUSPENDED, nullptr), nullptr);
    uint32_t seen = 0;
    HANDLE thread = CreateThread(0, &RecordThreadId, &seen, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    HandleGuard guard(thread);
    WaitForSingleObject(thread, INFINITE);
    EXPECT_NE(seen, 0u);
}

TEST(Win32Tls, EachThreadHasItsOwnValue) {
    const uint32_t index = TlsAlloc();
    ASSERT_NE(index, TLS_OUT_OF_INDEXES);
    int mine = 0;
    int theirs = 0;
    EXPECT_EQ(TlsGetValue(index), nullptr);
    ASSERT_TRUE(TlsSetValue(index, &mine));

    // Starts non-null so that the null expected later can only come from the other thread's
    // TlsGetValue.
    void* seenBefore = &mine;
    void* seenAfter = nullptr;
    std::thread other([&] {
        seenBefore = TlsGetValue(index);
        TlsSetValue(index, &theirs);
        seenAfter = TlsGetValue(index);
    });
    other.join();
    EXPECT_EQ(seenBefore, nullptr);
    EXPECT_EQ(seenAfter, &theirs);
    EXPECT_EQ(TlsGetValue(index), &mine);

    // A freed and reallocated index does not show the old value.
    EXPECT_TRUE(TlsFree(index));
    EXPECT_FALSE(TlsSetValue(index, &mine));
    EXPECT_FALSE(TlsFree(index));
    const uint32_t again = TlsAlloc();
    // Without the same index coming back, the check for a stale value would prove nothing.
    ASSERT_EQ(again, index);
    EXPECT_EQ(TlsGetValue(again), nullptr);
    TlsFree(again);
}

TEST(Win32Tls, IndexesRunOut) {
    std::vector<uint32_t> indexes;
    // Allows one pass more than the limit, so a correct allocator ends the loop by refusing, and a
    // faulty one still cannot loop forever.
    for (uint32_t i = 0; i <= TLS_MAX_INDEXES; ++i) {
        const uint32_t index = TlsAlloc();
        if (index == TLS_OUT_OF_INDEXES)
            break;
        indexes.push_back(index);
    }
    // Not an equality, since other code in the process may already hold some indexes.
    EXPECT_LE(indexes.size(), size_t(TLS_MAX_INDEXES));
    EXPECT_EQ(TlsAlloc(), TLS_OUT_OF_INDEXES);
    // Indexes belong to the whole process; keeping them would make TlsAlloc fail in tests that run
    // later.
    for (const uint32_t index : indexes)
        EXPECT_TRUE(TlsFree(index));
    EXPECT_FALSE(TlsSetValue(TLS_MAX_INDEXES, nullptr));
    EXPECT_EQ(TlsGetValue(TLS_MAX_INDEXES), nullptr);
}

TEST(Win32CriticalSection, IsReentrantAndExcludesOtherThreads) {
    CriticalSection section;
    section.Enter();
    // A successful TryEnter counts as an entry, so the section is now held twice; the ScopedLock
    // adds a third entry and gives it back.
    EXPECT_TRUE(section.TryEnter());
    {
        ScopedLock nested(section);
    }

    // The probe needs a second thread because the owner's own TryEnter would succeed. It leaves
    // again after getting in, so probing does not change the state.
    auto otherThreadGetsIn = [&] {
        bool entered = false;
        std::thread other([&] {
            entered = section.TryEnter();
            if (entered)
                section.Leave();
        });
        other.join();
        return entered;
    };
    EXPECT_FALSE(otherThreadGetsIn());
    section.Leave();
    EXPECT_FALSE(otherThreadGetsIn());   // still held once
    section.Leave();
    EXPECT_TRUE(otherThreadGetsIn());
}

// Without spinning every contended entry sleeps on the futex, so a lost
// wake-up would hang; with spinning most entries never sleep. Re-entry
// inside the loop checks that the count of entries survives contention.
TEST(Win32CriticalSection, SerialisesCountingWithAndWithoutSpinning) {
    for (const uint32_t spinCount : {0u, 4000u}) {
        CRITICAL_SECTION section;
        ASSERT_TRUE(InitializeCriticalSectionAndSpinCount(&section, spinCount));
        int64_t counter = 0;
        std::vector<std::thread> threads;
        for (int t = 0; t < 6; ++t) {
            threads.emplace_back([&] {
                for (int i = 0; i < 10000; ++i) {
                    EnterCriticalSection(&section);
                    EnterCriticalSection(&section);
                    ++counter;
                    LeaveCriticalSection(&section);
                    // Still inside the outer entry. If the inner Leave released the section, these
                    // increments would race and the total would fall short of 6 threads x 10000
                    // rounds x 2 = 120000.
                    ++counter;
                    LeaveCriticalSection(&section);
                }
            });
        }
        for (std::thread& thread : threads)
            thread.join();
        EXPECT_EQ(counter, 120000) << "spin count " << spinCount;
        DeleteCriticalSection(&section);
    }
}

uint32_t gFakeMilliseconds = 0;
uint32_t FakeClock() { return gFakeMilliseconds; }

TEST(Win32Clock, FakeSourceReplacesTheMillisecondClock) {
    gFakeMilliseconds = 4294967290u;
    SetTimeGetTimeSource(&FakeClock);
    EXPECT_EQ(timeGetTime(), 4294967290u);
    // Steps over the 32-bit wrap: 4294967290 + 12 - 4294967296 = 6.
    gFakeMilliseconds += 12;
    EXPECT_EQ(timeGetTime(), 6u);
    // The source outlives the test, so the real clock is put back for whatever runs next.
    SetTimeGetTimeSource(nullptr);

    // The real clock again: monotonic, so the wrapping difference is small.
    const uint32_t first = timeGetTime();
    const uint32_t second = timeGetTime();
    // Unsigned subtraction stays right across a wrap: from 4294967290 to 6 gives 12. The wide
    // bound tolerates a slow machine.
    EXPECT_LT(second - first, 60000u);
}

TEST(Win32Clock, PerformanceCounterAdvances) {
    int64_t frequency = 0;
    ASSERT_TRUE(QueryPerformanceFrequency(&frequency));
    EXPECT_GT(frequency, 0);
    int64_t first = 0;
    int64_t second = 0;
    ASSERT_TRUE(QueryPerformanceCounter(&first));
    // Lets time pass between the readings, so that the strict comparison holds.
    Sleep(1);
    ASSERT_TRUE(QueryPerformanceCounter(&second));
    EXPECT_GT(second, first);
    EXPECT_FALSE(QueryPerformanceCounter(nullptr));
    // A floor that catches a clock counting from boot instead of from 1970.
    EXPECT_GT(GetSecondsSince1970(), 1600000000);
}

} // namespace
