// The owner of one job at a time: pending while its job runs, the stored
// result once it finished, and waits from several threads at once.

#include "GameEngine/render/core/JobOwner.h"

#include "GameEngine/core/Event.h"
#include "GameEngine/core/EventPool.h"
#include "GameEngine/core/JobScheduler.h"
#include "GameEngine/core/Thread.h"

#include "JobSchedulerTest.h"
#include "../../support/WaitUntil.h"

#include "GatedJob.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

// Runs JobOwnerBase against a live scheduler that the fixture starts and shuts down around each
// test. Jobs are submitted with a chosen result, and where the pending state matters they also
// take an Event that the test sets to let them end. Completion is then observed by waiting, by
// polling or through the owner's destructor.
class JobOwnerTest : public JobSchedulerTest {};

TEST_F(JobOwnerTest, AFinishedJobLeavesItsResult) {
    struct ResultCase {
        const char* mpName;
        int32_t mJobResult;   // -1: no job set
        bool mbSucceeded;
        int32_t mWaitResult;
    };
    const ResultCase cases[] = {
        {"no job yet", -1, true, eJobResult_Success},
        {"succeeded", eJobResult_Success, true, eJobResult_Success},
        {"failed", eJobResult_Failed, false, eJobResult_Failed},
        {"out of memory", eJobResult_OutOfMemory, false, eJobResult_OutOfMemory},
        {"never ran", eJobResult_NotRun, false, eJobResult_NotRun},
    };
    for (const ResultCase& c : cases) {
        SCOPED_TRACE(c.mpName);
        JobOwnerBase owner;
        // The -1 row skips SetJob, so Wait on an owner without a job must return success at once.
        if (c.mJobResult >= 0)
            owner.SetJob(SubmitGatedJob(c.mJobResult, nullptr));
        EXPECT_EQ(c.mWaitResult, owner.Wait());
        EXPECT_FALSE(owner.IsPending());
        EXPECT_EQ(c.mbSucceeded, owner.IsSucceeded());
        EXPECT_EQ(c.mWaitResult, owner.GetResult());
    }
}

TEST_F(JobOwnerTest, PendingUntilTheJobEndsThenANewJobReplacesTheResult) {
    JobOwnerBase owner;
    // Starting from a failure gives the last check its force: success there can come only from the
    // second job.
    owner.SetJob(GetJobScheduler()->GetCompletedJob(eJobResult_Failed));
    EXPECT_FALSE(owner.IsSucceeded());

    Event gate;
    owner.SetJob(SubmitGatedJob(eJobResult_Success, &gate));
    EXPECT_TRUE(owner.IsPending());
    // A pending job has not succeeded yet, whatever the last result was.
    EXPECT_FALSE(owner.IsSucceeded());
    gate.Set();
    // Polls instead of calling Wait, so asking alone must notice the end.
    EXPECT_TRUE(WaitUntil([&] { return !owner.IsPending(); }));
    EXPECT_TRUE(owner.IsSucceeded());
}

// The render thread waits while the main thread asks; both see the end.
TEST_F(JobOwnerTest, SeveralThreadsWaitAndAskAtOnce) {
    JobOwnerBase owner;
    Event gate;
    owner.SetJob(SubmitGatedJob(eJobResult_Failed, &gate));
    std::atomic<int32_t> waited{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 3; ++i) {
        waiters.emplace_back([&] {
            if (owner.Wait() == eJobResult_Failed)
                waited.fetch_add(1);
        });
    }
    // Nothing ensures the waiters are already inside Wait here; one that arrives after the job
    // ended must get the same result.
    gate.Set();
    while (owner.IsPending())
        std::this_thread::yield();
    // The waiters capture locals by reference, so they are joined before the count is read and the
    // locals go.
    for (std::thread& waiter : waiters)
        waiter.join();
    EXPECT_EQ(3, waited.load());
    EXPECT_FALSE(owner.IsSucceeded());
}

TEST_F(JobOwnerTest, DestroyingAnOwnerWaitsForItsJob) {
    Event gate;
    JobHandleBase job = SubmitGatedJob(eJobResult_Success, &gate);
    std::thread opener([&] {
        // The delay makes it likely that the owner's destructor starts while the job is still
        // held.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        gate.Set();
    });
    {
        JobOwnerBase owner;
        owner.SetJob(job);
    }
    // Checked through the test's own handle, before the join, so only the destructor can have done
    // the waiting.
    EXPECT_TRUE(job.IsComplete());
    opener.join();
}

} // namespace
