/*
 * Checks the thread pool from outside, by holding its workers at points the test controls. An item
 * is a function plus a pointer to the test's own data, so that data has to live until the item has
 * run. Gates keep workers busy while the test reads the idle, queued and started counts, and
 * atomic counters show how many items ran. What must happen is polled for with WaitUntil; what
 * must not happen is given a short sleep to go wrong.
 */
#include "GameEngine/core/ThreadPool.h"

#include "GameEngine/core/Thread.h"
#include "Platform/win32/Win32.h"
#include "../support/WaitUntil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <string>
#include <thread>

namespace {

// A gate that work items block on until the test opens it.
struct Gate {
    std::atomic<int> started{0};
    std::atomic<int> finished{0};
    std::atomic<bool> open{false};
};

// Raises started before it waits, so 2 with the gate still closed means two workers are held at
// once. Raising finished is the last step, yet the worker still has to return to the pool.
void WaitAtGate(void* data) {
    Gate* const gate = static_cast<Gate*>(data);
    gate->started.fetch_add(1);
    while (!gate->open.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    gate->finished.fetch_add(1);
}

void Count(void* data) {
    static_cast<std::atomic<int>*>(data)->fetch_add(1);
}

struct Identity {
    std::mutex lock;
    std::set<std::string> names;
    std::set<int32_t> kinds;
};

// Describes whichever worker took the item. Both inserts share one lock, so a reader that finds
// the name finds the kind too.
void RecordIdentity(void* data) {
    Identity* const identity = static_cast<Identity*>(data);
    std::lock_guard<std::mutex> guard(identity->lock);
    identity->names.insert(Thread::GetCurrentName());
    identity->kinds.insert(Thread::GetCurrentKind());
}

}  // namespace

TEST(ThreadPool, HttpPoolHasTwoNamedWorkersOfKindMinusOne) {
    ThreadPool::InitializeHttpPool();
    ThreadPool* const pool = ThreadPool::GetPool(0);
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(pool->GetThreadCount(), 2);
    EXPECT_EQ(pool->GetIdleThreadCount(), 2);

    // Both workers blocked at once prove there are two; each records itself.
    Identity identity;
    Gate gate;
    ASSERT_TRUE(pool->Submit(&WaitAtGate, &gate));
    ASSERT_TRUE(pool->Submit(&WaitAtGate, &gate));
    ASSERT_TRUE(WaitUntil([&] { return gate.started.load() == 2; }));
    EXPECT_EQ(pool->GetIdleThreadCount(), 0);
    gate.open = true;
    // Waiting for finished alone would not do: it rises inside the item, a moment before the
    // worker counts as idle.
    ASSERT_TRUE(WaitUntil([&] { return gate.finished.load() == 2 && pool->GetIdleThreadCount() == 2; }));

    // With one worker busy the other takes the next item.
    Gate second;
    ASSERT_TRUE(pool->Submit(&WaitAtGate, &second));
    ASSERT_TRUE(WaitUntil([&] { return second.started.load() == 1; }));
    EXPECT_EQ(pool->GetIdleThreadCount(), 1);
    ASSERT_TRUE(pool->Submit(&RecordIdentity, &identity));
    ASSERT_TRUE(WaitUntil([&] { std::lock_guard<std::mutex> g(identity.lock); return identity.names.size() == 1; }));
    second.open = true;
    ASSERT_TRUE(WaitUntil([&] { return second.finished.load() == 1; }));

    ThreadPool::ShutdownPools();
    EXPECT_EQ(ThreadPool::GetPool(0), nullptr);
    const std::string name = *identity.names.begin();
    EXPECT_TRUE(name == "ThreadPool_HTTP_0" || name == "ThreadPool_HTTP_1") << name;
    EXPECT_EQ(identity.kinds, std::set<int32_t>{-1});
}

TEST(ThreadPool, ThirdItemStartsWhenAWorkerIsFree) {
    // Declared before the pool, whose destruction waits for the items.
    Gate first;
    Gate second;
    std::atomic<int> third{0};
    ThreadPool_Default pool("Test");
    pool.SetThreadCount(2, 0);
    pool.Submit(&WaitAtGate, &first);
    pool.Submit(&WaitAtGate, &second);
    pool.Submit(&Count, &third);
    ASSERT_TRUE(WaitUntil([&] { return first.started.load() == 1 && second.started.load() == 1; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(third.load(), 0);
    EXPECT_EQ(pool.GetQueuedCount(), 1u);
    second.open = true;
    EXPECT_TRUE(WaitUntil([&] { return third.load() == 1; }));
    // Needed before the scope ends, or the pool's destructor would wait for this item forever.
    first.open = true;
}

// Pauses are counted: two calls to Pause need two calls to Resume. After the first Resume one
// pause is left, so the five items stay queued until the second.
TEST(ThreadPool, NestedPauseHoldsWorkersUntilTheLastResume) {
    ThreadPool_Default pool("Test");
    pool.SetThreadCount(3, 0);
    std::atomic<int> ran{0};
    pool.Pause();
    pool.Pause();
    for (int i = 0; i < 5; ++i)
        pool.Submit(&Count, &ran);
    pool.Resume();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(ran.load(), 0);
    pool.Resume();
    EXPECT_TRUE(WaitUntil([&] { return ran.load() == 5; }));

    // A later pause still parks everyone and lets everyone go.
    pool.Pause();
    pool.Submit(&Count, &ran);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(ran.load(), 5);
    pool.Resume();
    EXPECT_TRUE(WaitUntil([&] { return ran.load() == 6; }));
}

// Two of the four starts are made to fail. SetThreadCount still returns true and GetThreadCount
// gives the 4 asked for, while GetStartedThreadCount gives the 2 that exist, which is the number
// Pause must wait for.
TEST(ThreadPool, PauseCountsOnlyWorkersThatStarted) {
    ThreadPool_Default pool("Fail");
    Win32::InjectThreadStartFailures(2);
    EXPECT_TRUE(pool.SetThreadCount(4, 0));
    EXPECT_EQ(pool.GetThreadCount(), 4);
    ASSERT_EQ(pool.GetStartedThreadCount(), 2);
    EXPECT_EQ(pool.GetIdleThreadCount(), 2);

    std::atomic<int> ran{0};
    pool.Pause();   // would wait for four parked workers forever
    pool.Submit(&Count, &ran);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(ran.load(), 0);
    pool.Resume();
    EXPECT_TRUE(WaitUntil([&] { return ran.load() == 1; }));

    // Asking again starts the missing workers, under the next free indices.
    EXPECT_TRUE(pool.SetThreadCount(4, 0));
    ASSERT_EQ(pool.GetStartedThreadCount(), 4);
    EXPECT_STREQ(pool.GetThread(3)->GetParams().name.c_str(), "ThreadPool_Fail_3");
    pool.Pause();
    pool.Resume();
}

// The single start fails, so nobody can park. Pause has to notice that there is nothing to wait
// for.
TEST(ThreadPool, PauseWithoutWorkersReturns) {
    ThreadPool_Default pool("Empty");
    Win32::InjectThreadStartFailures(1);
    pool.SetThreadCount(1, 0);
    EXPECT_EQ(pool.GetStartedThreadCount(), 0);
    pool.Pause();
    pool.Resume();
}

// Lowering the count changes the number asked for, from 2 to 1, but ends no running worker.
TEST(ThreadPool, SmallerThreadCountKeepsWorkers) {
    ThreadPool_Default pool("Test");
    pool.SetThreadCount(2, 0);
    EXPECT_TRUE(pool.SetThreadCount(1, 0));
    EXPECT_EQ(pool.GetThreadCount(), 1);
    EXPECT_EQ(pool.GetStartedThreadCount(), 2);
}

// One worker sits at the gate with 20 items queued behind it when the inner scope ends. The
// destructor therefore begins with a full queue, which it must drain and not drop.
TEST(ThreadPool, DestructionRunsEveryQueuedItemFirst) {
    std::atomic<int> ran{0};
    Gate gate;
    std::thread opener;
    {
        ThreadPool_Default pool("Test");
        pool.SetThreadCount(1, 0);
        pool.Submit(&WaitAtGate, &gate);
        for (int i = 0; i < 20; ++i)
            pool.Submit(&Count, &ran);
        ASSERT_TRUE(WaitUntil([&] { return gate.started.load() == 1; }));
        opener = std::thread([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(60));
            gate.open = true;
        });
    }
    opener.join();
    EXPECT_EQ(ran.load(), 20);
    EXPECT_EQ(gate.finished.load(), 1);
}

// Indices 0, 2 and 4 carry null, and 1, 3 and 5 carry Count. The list counts 6 entries, but just 3
// raise ran.
TEST(ThreadPool, BatchRunsOnlyWhenSubmittedAndSkipsNullFunctions) {
    ThreadPool_Default pool("Test");
    pool.SetThreadCount(2, 0);
    std::atomic<int> ran{0};
    WorkItemList batch;
    for (int i = 0; i < 6; ++i)
        ASSERT_TRUE(pool.AddToBatch(batch, i % 2 ? &Count : nullptr, &ran));
    EXPECT_EQ(batch.GetCount(), 6u);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(ran.load(), 0);
    pool.SubmitBatch(batch);
    EXPECT_TRUE(batch.IsEmpty());
    // Null entries leave no trace in ran, so the empty queue is what shows they were taken off
    // too.
    EXPECT_TRUE(WaitUntil([&] { return ran.load() == 3 && pool.GetQueuedCount() == 0; }));
    WorkItemList empty;
    pool.SubmitBatch(empty);
}

// Four threads submit 500 items each, 2000 in total. Each also pauses and resumes five times, at i
// = 0, 100, 200, 300 and 400, so pauses can overlap with each other and with submits.
TEST(ThreadPool, ManyItemsFromManyThreadsAllRun) {
    ThreadPool_Default pool("Load");
    pool.SetThreadCount(3, 0);
    std::atomic<int> ran{0};
    std::thread submitters[4];
    for (std::thread& submitter : submitters)
        submitter = std::thread([&] {
            for (int i = 0; i < 500; ++i) {
                pool.Submit(&Count, &ran);
                if (i % 100 == 0) {
                    pool.Pause();
                    pool.Resume();
                }
            }
        });
    for (std::thread& submitter : submitters)
        submitter.join();
    EXPECT_TRUE(WaitUntil([&] { return ran.load() == 2000; }));
}
