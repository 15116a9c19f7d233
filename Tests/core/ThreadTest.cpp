/*
 * Checks how a thread gets, uses and loses its context, the record with its name, kind, flags,
 * slots and scratch heap. The main thread has a fixed one, a created thread has one reached
 * through its Thread object, and a foreign std::thread has none until it borrows one from a table.
 * Tests run a body on such threads, join them and compare what was seen, while slot destructors
 * write to a shared list. The main thread role is global, so a test that moves it has to bring it
 * back. The last test covers BriefPoll, which depends on processor affinity.
 */
#include "GameEngine/core/Thread.h"

#include "GameEngine/core/BriefPoll.h"
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/core/ThreadTempHeap.h"
#include "Platform/win32/Win32.h"

#include <gtest/gtest.h>

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <latch>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kTestSlot = 510;          // has a counting destructor in these tests
constexpr int kNullTestSlot = 509;      // has one too, but holds null
constexpr int kUnregisteredSlot = 511;  // never has a destructor

// Slot destructors can run on a thread other than the test's, so the list they fill needs a lock.
std::mutex gDestroyedMutex;
std::vector<void*> gDestroyed;

void RecordDestroyed(void* value) {
    std::lock_guard<std::mutex> lock(gDestroyedMutex);
    gDestroyed.push_back(value);
}

std::vector<void*> TakeDestroyed() {
    std::lock_guard<std::mutex> lock(gDestroyedMutex);
    std::vector<void*> destroyed;
    destroyed.swap(gDestroyed);
    return destroyed;
}

// Shutdown and Initialize from the calling thread, which becomes the main
// thread; its scratch heap (if it had one as main thread) is made again.
void RestartThreadSystem() {
    // Has to be read before the restart resets the main context. A caller that isn't the main
    // thread gets 0 and so no scratch heap.
    const uint32_t scratch = Thread::IsMainThread() ? Thread::GetMainContext()->tempHeap.capacity : 0;
    Thread::Shutdown();
    Thread::Initialize();
    if (scratch > 0)
        ThreadTempHeap::Create(scratch);
}

void RunFunction(void* function) {
    (*static_cast<std::function<void()>*>(function))();
}

// Starts an engine thread running body; null when Thread::Create fails.
Thread* StartThread(ThreadParams params, std::function<void()>& body) {
    params.entry = &RunFunction;
    // Just the address of body is stored, so the caller's function object must stay alive until
    // the thread is joined.
    params.userData = &body;
    return Thread::Create(params);
}

// Bypasses Thread::Create, so the thread starts without a context. Joining here is what lets body
// capture the test's locals by reference.
void RunOnForeignThread(const std::function<void()>& body) {
    std::thread thread(body);
    thread.join();
}

class ThreadTest : public testing::Test {
protected:
    void SetUp() override {
        // Another test may have left a different thread as the main thread.
        if (!Thread::IsMainThread())
            RestartThreadSystem();
        Thread::SetSlotDestructor(kTestSlot, &RecordDestroyed);
        Thread::SetSlotDestructor(kNullTestSlot, &RecordDestroyed);
        TakeDestroyed();
    }
    void TearDown() override {
        Thread::SetSlotDestructor(kTestSlot, nullptr);
        Thread::SetSlotDestructor(kNullTestSlot, nullptr);
        TakeDestroyed();
    }
};

// HasFlags is true when at least one bit is shared, so asking for the complement shows that no
// other flag is set. The context says MainThread, while the debugger is given the shorter Main.
TEST_F(ThreadTest, MainThreadHasTheStaticMainContext) {
    EXPECT_TRUE(Thread::IsMainThread());
    EXPECT_EQ(Thread::GetCurrentContext(), Thread::GetMainContext());
    EXPECT_EQ(Thread::GetCurrentKind(), eThreadKind_Main);
    EXPECT_STREQ(Thread::GetCurrentName(), "MainThread");
    EXPECT_TRUE(Thread::HasFlags(Thread::kMainThreadFlag));
    EXPECT_FALSE(Thread::HasFlags(~Thread::kMainThreadFlag));
    EXPECT_FALSE(Thread::HasNoFlags());
    EXPECT_EQ(Thread::GetCurrentThreadId(), Win32::GetCurrentThreadId());
    const char* const debuggerName = Win32::GetThreadDebuggerName(Win32::GetCurrentThreadId());
    ASSERT_NE(debuggerName, nullptr);
    EXPECT_STREQ(debuggerName, "Main");
}

TEST_F(ThreadTest, ForeignThreadWithoutContextAnswersDefaults) {
    RunOnForeignThread([] {
        EXPECT_EQ(Thread::GetCurrentContext(), nullptr);
        EXPECT_EQ(Thread::GetCurrentKind(), eThreadKind_None);
        EXPECT_STREQ(Thread::GetCurrentName(), "ExternalThread");
        EXPECT_FALSE(Thread::IsMainThread());
        EXPECT_FALSE(Thread::HasFlags(~0u));
        // Without a context both questions are answered with false, so HasNoFlags isn't the
        // opposite of HasFlags.
        EXPECT_FALSE(Thread::HasNoFlags());
        EXPECT_EQ(Thread::GetCurrentThreadId(), Win32::GetCurrentThreadId());
    });
}

TEST_F(ThreadTest, FirstThreadToAskAfterShutdownBecomesMainThread) {
    const uint32_t mainScratch = Thread::GetMainContext()->tempHeap.capacity;
    Thread::Shutdown();
    RunOnForeignThread([] {
        // The first question after Shutdown hands the role to the asking thread, here a foreign
        // one.
        EXPECT_TRUE(Thread::IsMainThread());
        EXPECT_EQ(Thread::GetCurrentContext(), Thread::GetMainContext());
        EXPECT_EQ(Thread::GetCurrentKind(), eThreadKind_Main);
        EXPECT_STREQ(Thread::GetCurrentName(), "MainThread");
        const char* const debuggerName = Win32::GetThreadDebuggerName(Win32::GetCurrentThreadId());
        ASSERT_NE(debuggerName, nullptr);
        EXPECT_STREQ(debuggerName, "Main");
    });
    EXPECT_FALSE(Thread::IsMainThread());
    EXPECT_EQ(Thread::GetCurrentContext(), nullptr);
    EXPECT_EQ(Thread::GetCurrentKind(), eThreadKind_None);

    // A second Shutdown frees the role so that this thread can have it again. RestartThreadSystem
    // would not bring back the scratch heap here, because its caller is no longer the main thread.
    Thread::Shutdown();
    Thread::Initialize();
    if (mainScratch > 0)
        ThreadTempHeap::Create(mainScratch);
    EXPECT_TRUE(Thread::IsMainThread());
    EXPECT_EQ(Thread::GetCurrentContext(), Thread::GetMainContext());
}

struct CreatedThreadCase {
    const char* name;
    int32_t kind;
    uint32_t flags;
    const char* contextName;   // the name cut to 31 characters
};

TEST_F(ThreadTest, CreatedThreadGetsItsKindFlagsAndName) {
    // 40 characters exceed the 31 that the context keeps. The strings stay in variables because
    // the table stores just pointers into them.
    const std::string longName(40, 'n');
    const std::string cutName(31, 'n');
    const CreatedThreadCase cases[] = {
        {"RenderThread", eThreadKind_Render, 0, "RenderThread"},
        {"Audio Thread", eThreadKind_Audio, 0, "Audio Thread"},
        {"ThreadPool_HTTP_0", eThreadKind_Worker, 0x6, "ThreadPool_HTTP_0"},
        {longName.c_str(), eThreadKind_Worker, 0, cutName.c_str()},
        {"", eThreadKind_Worker, 0, ""},
    };
    for (const CreatedThreadCase& test : cases) {
        SCOPED_TRACE(test.name);
        // Filled on the new thread and read after Join, so it needs no lock. Defaults such as
        // isMain = true are the opposite of what is expected, so a body that never ran can't pass.
        struct Seen {
            ThreadContext* context = nullptr;
            int32_t kind = 0;
            std::string name;
            std::string debuggerName;
            bool isMain = true;
            bool hasNoFlags = false;
            bool sharesFlags = false;
            bool hasOtherFlags = true;
        } seen;
        std::function<void()> body = [&] {
            seen.context = Thread::GetCurrentContext();
            seen.kind = Thread::GetCurrentKind();
            seen.name = Thread::GetCurrentName();
            const char* const debuggerName = Win32::GetThreadDebuggerName(Win32::GetCurrentThreadId());
            seen.debuggerName = debuggerName ? debuggerName : "";
            seen.isMain = Thread::IsMainThread();
            seen.hasNoFlags = Thread::HasNoFlags();
            seen.sharesFlags = Thread::HasFlags(test.flags);
            seen.hasOtherFlags = Thread::HasFlags(~test.flags);
        };
        ThreadParams params;
        params.name = test.name;
        params.kind = test.kind;
        params.flags = test.flags;
        Thread* const thread = StartThread(params, body);
        ASSERT_NE(thread, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(thread) % 16, 0u);
        thread->Join();

        // The context is reached through the Thread object and is read here after the thread has
        // ended, so the delete has to come last.
        EXPECT_EQ(seen.context, &thread->GetContext());
        EXPECT_EQ(seen.kind, test.kind);
        EXPECT_EQ(seen.name, test.contextName);
        EXPECT_STREQ(thread->GetContext().name, test.contextName);
        EXPECT_FALSE(seen.isMain);
        EXPECT_EQ(seen.hasNoFlags, test.flags == 0);
        EXPECT_EQ(seen.sharesFlags, test.flags != 0);
        EXPECT_FALSE(seen.hasOtherFlags);
        // Named before it was let run: the entry already sees the whole name.
        if (test.name[0] != '\0') {
            // Compared with the full name: the 40 characters are cut to 31 in the context but not
            // for the debugger.
            EXPECT_EQ(seen.debuggerName, test.name);
        }
        delete thread;
    }
}

// The 30 ms sleep keeps the entry running when Join is called, so a Join that didn't wait would
// find finished still false.
TEST_F(ThreadTest, JoinWaitsForTheEntryToReturn) {
    std::atomic<bool> finished{false};
    std::function<void()> body = [&] {
        Thread::Sleep(30);
        finished = true;
    };
    Thread* const thread = StartThread(ThreadParams{}, body);
    ASSERT_NE(thread, nullptr);
    thread->Join();
    EXPECT_TRUE(finished);
    thread->Join();   // a second join returns at once
    delete thread;
}

// Sizes of 0 or below mean no scratch heap at all. The new thread reads the free space before it
// allocates, since the allocation would lower it by one.
TEST_F(ThreadTest, ScratchHeapFollowsTheScratchSize) {
    EXPECT_EQ(ThreadParams{}.scratchSize, 8192);
    const int32_t sizes[] = {ThreadParams{}.scratchSize, 0, -16, 100000};
    for (const int32_t size : sizes) {
        SCOPED_TRACE(size);
        bool hasBlock = false;
        uint32_t free = 0;
        uintptr_t block = 0;
        std::function<void()> body = [&] {
            hasBlock = ThreadTempHeap::HasBlock();
            free = ThreadTempHeap::GetFree();
            block = reinterpret_cast<uintptr_t>(ThreadTempHeap::Alloc(1, 1));
        };
        ThreadParams params;
        params.scratchSize = size;
        Thread* const thread = StartThread(params, body);
        ASSERT_NE(thread, nullptr);
        thread->Join();
        EXPECT_EQ(hasBlock, size > 0);
        EXPECT_EQ(free, size > 0 ? uint32_t(size) : 0u);
        EXPECT_EQ(block % ThreadTempHeap::kBlockAlignment, 0u);
        // Freed when the thread ended.
        EXPECT_EQ(thread->GetContext().tempHeap.block, nullptr);
        EXPECT_EQ(thread->GetContext().tempHeap.capacity, 0u);
        delete thread;
    }
}

// A destructor runs when its slot is registered and not null. Slot 510 is reported and then
// cleared, slot 509 holds null and is skipped, and slot 511 has no destructor and keeps its
// pointer after the thread has ended.
TEST_F(ThreadTest, SlotDestructorsRunOnlyForRegisteredNonNullSlots) {
    int destroyedValue = 0;
    int keptValue = 0;
    std::function<void()> body = [&] {
        ThreadContext* const context = Thread::GetCurrentContext();
        context->slots[kTestSlot] = &destroyedValue;
        context->slots[kNullTestSlot] = nullptr;
        context->slots[kUnregisteredSlot] = &keptValue;
    };
    Thread* const thread = StartThread(ThreadParams{}, body);
    ASSERT_NE(thread, nullptr);
    thread->Join();

    EXPECT_EQ(TakeDestroyed(), std::vector<void*>{&destroyedValue});
    EXPECT_EQ(thread->GetContext().slots[kTestSlot], nullptr);
    EXPECT_EQ(thread->GetContext().slots[kUnregisteredSlot], &keptValue);
    delete thread;
}

// Creation is made to fail once at the start of the thread and once at the memory. In both cases
// the byte count must be back at its old value and the body must not have run.
TEST_F(ThreadTest, CreateFailureReturnsNullAndFreesTheObject) {
    const std::function<void()> injections[] = {
        [] { Win32::InjectThreadStartFailures(1); },
        [] { Win32::InjectHeapFailures(1); },
    };
    for (const auto& inject : injections) {
        bool ran = false;
        std::function<void()> body = [&] { ran = true; };
        const uint64_t bytesBefore = EngineHeap::GetBytesInUse();
        inject();
        Thread* const thread = StartThread(ThreadParams{}, body);
        Win32::InjectThreadStartFailures(0);
        Win32::InjectHeapFailures(0);
        EXPECT_EQ(thread, nullptr);
        EXPECT_EQ(EngineHeap::GetBytesInUse(), bytesBefore);
        EXPECT_FALSE(ran);
    }
}

// AttachExternalThread returns false for a thread that already has a context, be it the main
// thread or one attached before. The kind reads Main although IsMainThread is false, so the kind
// alone does not identify the main thread.
TEST_F(ThreadTest, AttachedForeignThreadBorrowsAFreshTableContext) {
    EXPECT_FALSE(Thread::AttachExternalThread());   // the main thread has its context
    const int freeBefore = Thread::CountFreeExternalContexts();
    RunOnForeignThread([&] {
        EXPECT_TRUE(Thread::AttachExternalThread());
        ThreadContext* const context = Thread::GetCurrentContext();
        ASSERT_NE(context, nullptr);
        EXPECT_NE(context, Thread::GetMainContext());
        EXPECT_EQ(Thread::GetCurrentKind(), eThreadKind_Main);
        EXPECT_STREQ(Thread::GetCurrentName(), "");
        EXPECT_TRUE(Thread::HasNoFlags());
        EXPECT_FALSE(Thread::IsMainThread());
        EXPECT_FALSE(ThreadTempHeap::HasBlock());
        EXPECT_EQ(Thread::CountFreeExternalContexts(), freeBefore - 1);
        EXPECT_FALSE(Thread::AttachExternalThread());

        Thread::ReleaseExternalContext(context);
        EXPECT_EQ(Thread::CountFreeExternalContexts(), freeBefore);
        // Given back: the thread no longer reaches the record.
        EXPECT_EQ(Thread::GetCurrentContext(), nullptr);
    });
}

// The thread ends while still holding its record, which belongs to the table and so stays valid.
// Release then has to do the cleanup from another thread: run the slot destructor, free the 256
// byte scratch block and zero the fields.
TEST_F(ThreadTest, ReleaseRunsSlotDestructorsAndZeroesTheRecord) {
    const int freeBefore = Thread::CountFreeExternalContexts();
    const uint64_t bytesBefore = EngineHeap::GetBytesInUse();
    int value = 0;
    ThreadContext* borrowed = nullptr;
    RunOnForeignThread([&] {
        ASSERT_TRUE(Thread::AttachExternalThread());
        borrowed = Thread::GetCurrentContext();
        ASSERT_NE(borrowed, nullptr);
        borrowed->kind = eThreadKind_Audio;
        borrowed->flags = 4;
        std::strcpy(borrowed->name, "Borrowed");
        borrowed->slots[kTestSlot] = &value;
        ThreadTempHeap::Create(256);
        EXPECT_TRUE(ThreadTempHeap::HasBlock());
    });
    ASSERT_NE(borrowed, nullptr);
    // Given back by another thread than the one that borrowed it.
    Thread::ReleaseExternalContext(borrowed);

    EXPECT_EQ(TakeDestroyed(), std::vector<void*>{&value});
    EXPECT_EQ(borrowed->slots[kTestSlot], nullptr);
    EXPECT_EQ(borrowed->kind, 0);
    EXPECT_EQ(borrowed->flags, 0u);
    EXPECT_STREQ(borrowed->name, "");
    EXPECT_EQ(borrowed->tempHeap.block, nullptr);
    EXPECT_EQ(EngineHeap::GetBytesInUse(), bytesBefore);
    EXPECT_EQ(Thread::CountFreeExternalContexts(), freeBefore);
}

// Release must recognise what is not lent out: null, the main context, a record outside the table,
// and one already on the free list. Each record gets a value in a slot, so a wrong cleanup would
// show up in the destroyed list.
TEST_F(ThreadTest, ReleasingAContextThatIsNotBorrowedDoesNothing) {
    const int freeBefore = Thread::CountFreeExternalContexts();
    int value = 0;
    ThreadContext outsider;
    outsider.kind = 7;
    outsider.slots[kTestSlot] = &value;
    Thread::GetMainContext()->slots[kTestSlot] = &value;

    // Borrowed and given back: on the free list.
    ThreadContext* freeEntry = nullptr;
    RunOnForeignThread([&] {
        ASSERT_TRUE(Thread::AttachExternalThread());
        freeEntry = Thread::GetCurrentContext();
        Thread::ReleaseExternalContext(freeEntry);
    });
    ASSERT_NE(freeEntry, nullptr);
    freeEntry->slots[kTestSlot] = &value;

    // freeEntry comes twice; putting it on the free list again would let two threads borrow the
    // same record.
    ThreadContext* const notBorrowed[] = {nullptr, Thread::GetMainContext(), &outsider, freeEntry, freeEntry};
    for (ThreadContext* const context : notBorrowed)
        Thread::ReleaseExternalContext(context);

    EXPECT_TRUE(TakeDestroyed().empty());
    EXPECT_EQ(outsider.kind, 7);
    EXPECT_EQ(outsider.slots[kTestSlot], &value);
    EXPECT_STREQ(Thread::GetMainContext()->name, "MainThread");
    EXPECT_EQ(Thread::CountFreeExternalContexts(), freeBefore);
    // Removed because value is a local: a later cleanup would pass its address to a destructor
    // after it is gone.
    freeEntry->slots[kTestSlot] = nullptr;
    Thread::GetMainContext()->slots[kTestSlot] = nullptr;
}

TEST_F(ThreadTest, ThirtyThirdAttachedThreadGetsNoContext) {
    RestartThreadSystem();
    constexpr int kThreads = Thread::kExternalContextCount + 1;
    std::latch allAttached(kThreads);
    std::atomic<int> withContext{0};
    std::atomic<int> attachCalls{0};
    std::vector<ThreadContext*> contexts(kThreads, nullptr);
    std::vector<std::string> names(kThreads);
    std::vector<int32_t> kinds(kThreads, 0);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            if (Thread::AttachExternalThread())
                ++attachCalls;
            contexts[i] = Thread::GetCurrentContext();
            names[i] = Thread::GetCurrentName();
            kinds[i] = Thread::GetCurrentKind();
            if (contexts[i])
                ++withContext;
            // Holds each thread until the last has tried to attach. Without it an early thread
            // could give its record back in time for the last one, and nobody would go without.
            allAttached.arrive_and_wait();
            Thread::ReleaseExternalContext(contexts[i]);
        });
    }
    for (std::thread& thread : threads)
        thread.join();

    // AttachExternalThread returns true even for the thread that got no record, so the context has
    // to be checked separately.
    EXPECT_EQ(attachCalls, kThreads);
    EXPECT_EQ(withContext, Thread::kExternalContextCount);
    for (int i = 0; i < kThreads; ++i) {
        if (!contexts[i]) {
            EXPECT_EQ(names[i], "ExternalThread");
            EXPECT_EQ(kinds[i], eThreadKind_None);
        }
    }
    EXPECT_EQ(Thread::CountFreeExternalContexts(), Thread::kExternalContextCount);
}

TEST_F(ThreadTest, RestartFreesEveryTableContextAndResetsTheMainContext) {
    // Gives a known start: the whole table is free, and the byte count below includes the main
    // scratch heap if there is one. The slot destructors from SetUp have to survive this restart,
    // because the next one is expected to call them.
    RestartThreadSystem();
    const uint64_t bytesBefore = EngineHeap::GetBytesInUse();
    int values[3] = {};
    for (int& value : values) {
        RunOnForeignThread([&] {
            ASSERT_TRUE(Thread::AttachExternalThread());
            Thread::GetCurrentContext()->slots[kTestSlot] = &value;
            ThreadTempHeap::Create(128);
        });   // ends without giving the context back
    }
    int mainValue = 0;
    Thread::GetMainContext()->slots[kTestSlot] = &mainValue;
    Thread::GetMainContext()->kind = eThreadKind_Render;
    EXPECT_EQ(Thread::CountFreeExternalContexts(), Thread::kExternalContextCount - 3);

    RestartThreadSystem();

    std::vector<void*> destroyed = TakeDestroyed();
    // The order in which contexts are cleaned up is not checked here, so both lists are sorted by
    // address before the comparison.
    std::sort(destroyed.begin(), destroyed.end());
    std::vector<void*> expected = {&values[0], &values[1], &values[2], &mainValue};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(destroyed, expected);
    EXPECT_EQ(Thread::CountFreeExternalContexts(), Thread::kExternalContextCount);
    EXPECT_EQ(EngineHeap::GetBytesInUse(), bytesBefore);

    const ThreadContext* const main = Thread::GetMainContext();
    EXPECT_EQ(main->slots[kTestSlot], nullptr);
    EXPECT_EQ(main->kind, eThreadKind_Main);
    EXPECT_EQ(main->flags, Thread::kMainThreadFlag);
    EXPECT_STREQ(main->name, "MainThread");
    EXPECT_TRUE(Thread::IsMainThread());
}

} // namespace

// The poll runs only where the thread may use another processor: pinned to
// one, it never looks and says so at once.
TEST(BriefPollTest, PollsOnlyWithAnotherProcessor) {
    cpu_set_t usable;
    ASSERT_EQ(sched_getaffinity(0, sizeof(usable), &usable), 0);
    int first = 0;
    // The mask below has 64 bits, so a processor number of 64 or more could not be shifted into
    // it.
    while (first < 64 && !CPU_ISSET(first, &usable))
        ++first;
    if (first == 64)
        GTEST_SKIP() << "no processor below 64 is ours";
    const uint64_t old = Win32::SetCurrentThreadAffinityMask(uint64_t(1) << first);
    ASSERT_NE(old, 0u);
    // Whether to poll is decided when the object is made: pinned stays off even though the old
    // affinity is back before it is asked.
    const BriefPoll pinned;
    Win32::SetCurrentThreadAffinityMask(old);
    int calls = 0;
    EXPECT_FALSE(pinned.IsOn());
    EXPECT_FALSE(pinned.Until([&] { return ++calls > 0; }));
    EXPECT_EQ(calls, 0);

    if (CPU_COUNT(&usable) < 2)
        GTEST_SKIP() << "one processor only";
    const BriefPoll free;
    ASSERT_TRUE(free.IsOn());
    calls = 0;
    // Until stops at the first true result, so the condition is called 20 times and not once more.
    EXPECT_TRUE(free.Until([&] { return ++calls == 20; }));
    EXPECT_EQ(calls, 20);
    // Never met: it gives up once its time is over, having looked more than once.
    calls = 0;
    EXPECT_FALSE(free.Until([&] { return ++calls < 0; }));
    EXPECT_GT(calls, 1);
}
