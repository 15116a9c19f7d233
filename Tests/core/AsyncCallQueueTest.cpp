/*
 * Exercises a queue that holds back a callback until its jobs are done and then leaves it for one
 * of two numbered queues. A gate keeps a job running for as long as the test wants, and a record
 * tells how often and on which thread the callback ran. A finished call is run either by draining
 * its queue or by a thread that waits for its request, but not by both. Calls are queued at some
 * moment after the jobs end, so the tests poll for that state instead of expecting it at once.
 */
#include "GameEngine/core/AsyncCallQueue.h"

#include "GameEngine/core/EventPool.h"
#include "GameEngine/core/JobScheduler.h"
#include "GameEngine/core/Thread.h"

#include "../support/WaitUntil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

// Starts closed. The job reads it through a pointer, so a gate on the stack of a test has to be
// opened, and its job finished, before the test returns.
struct HeldGate {
    std::atomic<bool> open{false};
};

void WaitAtGate(void* data, JobWorker*) {
    HeldGate* const gate = static_cast<HeldGate*>(data);
    while (!gate->open.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void NoWork(void*, JobWorker*) {}

// Counts its calls and remembers the thread of the last one.
struct CallRecord {
    std::atomic<int> calls{0};
    std::atomic<std::thread::id> thread{};
};

// The thread is stored before the count is raised, so whoever sees the new count also sees the
// thread that belongs to it.
void Record(void* data) {
    CallRecord* const record = static_cast<CallRecord*>(data);
    record->thread = std::this_thread::get_id();
    record->calls.fetch_add(1);
}

class AsyncCallQueueTest : public testing::Test {
protected:
    // The queue is started last because its calls depend on jobs of the scheduler; TearDown stops
    // the two in the opposite order.
    void SetUp() override {
        EventPool::Initialize();
        ASSERT_TRUE(JobScheduler::Initialize(2));
        ASSERT_TRUE(AsyncCallQueue::Initialize());
        mpQueue = AsyncCallQueue::Get();
    }
    void TearDown() override {
        AsyncCallQueue::Shutdown();
        JobScheduler::Shutdown();
    }

    static JobHandleBase Submit(JobFunction function, void* data) {
        return JobScheduler::Get()->SubmitGenericJob(function, data, 0, 0, 0.0f, 0, 0);
    }
    static JobHandleBase Gated(HeldGate& gate) { return Submit(&WaitAtGate, &gate); }
    static void WaitJobs(const JobHandleBase& jobs) { JobScheduler::Get()->Wait(jobs, nullptr); }

    AsyncCallQueue* mpQueue = nullptr;
};

}  // namespace

TEST_F(AsyncCallQueueTest, PostedCallsRunOnlyWhenTheirOwnQueueIsDrained) {
    HeldGate gate;
    const JobHandleBase jobs = Gated(gate);
    CallRecord main;
    CallRecord render;
    EXPECT_EQ(mpQueue->PostWhenDone(jobs, &Record, &main, AsyncCallQueue::kMainQueue), nullptr);
    EXPECT_EQ(mpQueue->PostWhenDone(jobs, &Record, &render, AsyncCallQueue::kRenderQueue), nullptr);

    mpQueue->Drain(0);   // the jobs still run: nothing queued yet
    EXPECT_EQ(mpQueue->GetQueuedCount(0), 0u);
    gate.open = true;
    WaitJobs(jobs);
    // The end of the jobs does not mean that their calls are queued yet, so both counts are
    // polled. Neither call may have run by then, as nobody has drained.
    ASSERT_TRUE(WaitUntil([&] { return mpQueue->GetQueuedCount(0) == 1 && mpQueue->GetQueuedCount(1) == 1; }));
    EXPECT_EQ(main.calls.load() + render.calls.load(), 0);

    mpQueue->Drain(0);
    EXPECT_EQ(main.calls.load(), 1);
    EXPECT_EQ(main.thread.load(), std::this_thread::get_id());
    EXPECT_EQ(render.calls.load(), 0);

    std::thread renderThread([&] { mpQueue->Drain(1); });
    // Read before the join, because a joined thread no longer has an id of its own.
    const std::thread::id renderId = renderThread.get_id();
    renderThread.join();
    EXPECT_EQ(render.calls.load(), 1);
    EXPECT_EQ(render.thread.load(), renderId);

    // Draining both queues again must leave the total at two, which shows that a drained entry is
    // gone.
    mpQueue->Drain(0);
    mpQueue->Drain(1);
    EXPECT_EQ(main.calls.load() + render.calls.load(), 2);
}

// Queues 0 and 1 exist. For another number PostWhenDone returns the entry without running it, and
// the caller has to run it with RunEntry. StartCall has no entry to return, so it answers false
// and leaves the slot empty.
TEST_F(AsyncCallQueueTest, OtherQueueNumbersHandTheEntryBack) {
    CallRecord record;
    AsyncCallEntry* const entry = mpQueue->PostWhenDone(JobHandleBase(), &Record, &record, 7);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(record.calls.load(), 0);
    AsyncCallQueue::RunEntry(entry);
    EXPECT_EQ(record.calls.load(), 1);
    Ptr<AsyncCallRequest> slot;
    EXPECT_FALSE(mpQueue->StartCall(slot, JobHandleBase(), &Record, &record, 2));
    EXPECT_FALSE(slot);
}

TEST_F(AsyncCallQueueTest, WaitAfterCompletionTakesTheCallOutOfTheQueue) {
    const JobHandleBase jobs = Submit(&NoWork, nullptr);
    WaitJobs(jobs);
    CallRecord record;
    Ptr<AsyncCallRequest> slot;
    ASSERT_TRUE(mpQueue->StartCall(slot, jobs, &Record, &record, 0));
    // Completed means here that the jobs are done and the call is queued, not that it has run; the
    // queued count of 1 shows it.
    ASSERT_TRUE(WaitUntil([&] { return slot->IsCompleted(); }));
    EXPECT_EQ(mpQueue->GetQueuedCount(0), 1u);

    // The wait is made on another thread, so that the recorded id shows the waiter itself running
    // the call.
    std::thread worker([&] { mpQueue->WaitForCall(slot, 0); });
    const std::thread::id workerId = worker.get_id();
    worker.join();
    EXPECT_EQ(record.calls.load(), 1);
    EXPECT_EQ(record.thread.load(), workerId);
    EXPECT_EQ(mpQueue->GetQueuedCount(0), 0u);
    mpQueue->Drain(0);
    EXPECT_EQ(record.calls.load(), 1);
    EXPECT_EQ(slot->mRefCount.load(), 1);   // only the slot holds it now
    mpQueue->WaitForCall(slot, 0);          // waiting again runs nothing
    EXPECT_EQ(record.calls.load(), 1);
}

TEST_F(AsyncCallQueueTest, WaitWhileJobsRunSleepsThenRunsTheCallItself) {
    HeldGate gate;
    CallRecord record;
    Ptr<AsyncCallRequest> slot;
    ASSERT_TRUE(mpQueue->StartCall(slot, Gated(gate), &Record, &record, 1));
    std::atomic<bool> returned{false};
    std::thread waiter([&] {
        mpQueue->WaitForCall(slot, 1);
        returned = true;
    });
    // Gives the waiter time to fall asleep. It cannot return while the gate is shut, so a slow
    // start does not fail the test.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(returned.load());
    gate.open = true;
    ASSERT_TRUE(WaitUntil([&] { return returned.load(); }));
    const std::thread::id waiterId = waiter.get_id();
    waiter.join();
    EXPECT_EQ(record.calls.load(), 1);
    EXPECT_EQ(record.thread.load(), waiterId);
    EXPECT_EQ(mpQueue->GetQueuedCount(1), 0u);   // never queued
    // Neither a request that has already run nor an empty slot may run anything or block.
    mpQueue->WaitForCallIfAny(slot, 1);
    Ptr<AsyncCallRequest> empty;
    mpQueue->WaitForCallIfAny(empty, 1);
    EXPECT_EQ(record.calls.load(), 1);
}

// Six waiters and a drain compete for one call in each of 20 rounds; it must run once and still
// release them all.
TEST_F(AsyncCallQueueTest, ManyWaitersAndADrainRunTheCallOnce) {
    for (int round = 0; round < 20; ++round) {
        HeldGate gate;
        CallRecord record;
        Ptr<AsyncCallRequest> slot;
        ASSERT_TRUE(mpQueue->StartCall(slot, Gated(gate), &Record, &record, 0));
        std::atomic<int> released{0};
        std::vector<std::thread> waiters;
        for (int i = 0; i < 6; ++i)
            waiters.emplace_back([&] {
                // Each thread holds its own reference, so no two threads wait through the same
                // pointer object.
                Ptr<AsyncCallRequest> mine(slot);
                mpQueue->WaitForCall(mine, 0);
                released.fetch_add(1);
            });
        // In odd rounds the waiters get a millisecond to fall asleep first; in even rounds the
        // gate opens while they may still be starting.
        if (round % 2)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        gate.open = true;
        mpQueue->Drain(0);
        // Kept in a variable and checked without leaving the test, so that the threads are joined
        // even when the check fails.
        const bool allReleased = WaitUntil([&] { return released.load() == 6; });
        EXPECT_TRUE(allReleased) << "round " << round;
        for (std::thread& waiter : waiters)
            waiter.join();
        mpQueue->Drain(0);
        EXPECT_EQ(record.calls.load(), 1) << "round " << round;
    }
}

TEST_F(AsyncCallQueueTest, StartCallIntoAFullSlotReleasesTheOldRequest) {
    HeldGate gate;
    CallRecord first;
    CallRecord second;
    Ptr<AsyncCallRequest> slot;
    ASSERT_TRUE(mpQueue->StartCall(slot, Gated(gate), &Record, &first, 0));
    Ptr<AsyncCallRequest> old(slot);
    EXPECT_EQ(old->mRefCount.load(), 3);   // slot, queue entry, this test
    ASSERT_TRUE(mpQueue->StartCall(slot, Gated(gate), &Record, &second, 0));
    EXPECT_NE(slot.Get(), old.Get());
    EXPECT_EQ(old->mRefCount.load(), 2);   // queue entry and this test
    gate.open = true;
    // Losing its slot does not cancel the first call: both requests are queued and both callbacks
    // run. The drain then gives up the queue's reference, which leaves the old request with the
    // one held here.
    ASSERT_TRUE(WaitUntil([&] { return mpQueue->GetQueuedCount(0) == 2; }));
    mpQueue->Drain(0);
    EXPECT_EQ(old->mRefCount.load(), 1);
    EXPECT_EQ(first.calls.load(), 1);
    EXPECT_EQ(second.calls.load(), 1);
}

// The first step raises the count to 1 and posts a second call to the same queue, which raises it
// to 2. One Drain has to go on until the queue is empty, not stop at the entries it started with.
TEST_F(AsyncCallQueueTest, CallsPostedWhileDrainingRunInTheSameDrain) {
    struct Chain {
        AsyncCallQueue* queue;
        int calls = 0;
    } chain{mpQueue};
    const JobHandleBase done;   // no jobs: complete at once
    auto step = [](void* data) {
        Chain* const c = static_cast<Chain*>(data);
        if (++c->calls == 1)
            c->queue->PostWhenDone(JobHandleBase(), [](void* d) { ++static_cast<Chain*>(d)->calls; }, data, 0);
    };
    mpQueue->PostWhenDone(done, step, &chain, 0);
    mpQueue->Drain(0);
    EXPECT_EQ(chain.calls, 2);
    EXPECT_EQ(mpQueue->GetQueuedCount(0), 0u);
    mpQueue->Drain(0);   // empty: returns at once
    mpQueue->Drain(-1);
}

// Dropping the entries also releases their references, so the request is left with the slot alone.
TEST_F(AsyncCallQueueTest, ShutdownDropsQueuedCallsWithoutRunningThem) {
    CallRecord record;
    Ptr<AsyncCallRequest> slot;
    ASSERT_TRUE(mpQueue->StartCall(slot, JobHandleBase(), &Record, &record, 0));
    mpQueue->PostWhenDone(JobHandleBase(), &Record, &record, 1);
    EXPECT_EQ(mpQueue->GetQueuedCount(0) + mpQueue->GetQueuedCount(1), 2u);
    AsyncCallQueue::Shutdown();
    EXPECT_EQ(record.calls.load(), 0);
    EXPECT_EQ(slot->mRefCount.load(), 1);
    // TearDown shuts the queue down again and expects one to exist. mpQueue still holds the old
    // pointer and must not be used after this.
    ASSERT_TRUE(AsyncCallQueue::Initialize());
}
