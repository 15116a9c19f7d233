// Frame job counters, the frame's completion callbacks and job gates: what
// a frame builder waits for before the frame's heap may be rewound.

#include "GameEngine/render/core/FrameJobs.h"

#include "GameEngine/core/EventPool.h"
#include "GameEngine/core/JobScheduler.h"
#include "GameEngine/core/LinearHeap.h"
#include "GameEngine/core/Thread.h"

#include "JobSchedulerTest.h"
#include "../../support/WaitUntil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

class FrameJobsTest : public JobSchedulerTest {};

TEST_F(FrameJobsTest, CounterPollAndWaitFollowTheReleases) {
    struct CounterCase {
        const char* mpName;
        int32_t mAddRefs;
        int32_t mSucceeded;   // releases as succeeded
        int32_t mFailed;      // releases as failed
        int32_t mPoll;
        bool mbWaitSucceeds;  // only asked when nothing is pending
    };
    const CounterCase cases[] = {
        {"no references", 0, 0, 0, 1, true},
        {"all released", 2, 2, 0, 1, true},
        {"one failed", 2, 1, 1, -1, false},
        {"one still pending", 2, 1, 0, 0, true},
        {"failed and still pending", 3, 1, 1, 0, false},
    };
    for (const CounterCase& c : cases) {
        SCOPED_TRACE(c.mpName);
        JobCounter counter;
        counter.Init();
        for (int32_t i = 0; i < c.mAddRefs; ++i)
            counter.AddRef();
        for (int32_t i = 0; i < c.mSucceeded; ++i)
            counter.Release(true);
        for (int32_t i = 0; i < c.mFailed; ++i)
            counter.Release(false);
        EXPECT_EQ(c.mPoll, counter.Poll());
        // What is still pending is released from another thread while Wait
        // blocks.
        const int32_t pending = c.mAddRefs - c.mSucceeded - c.mFailed;
        std::thread releaser([&counter, pending] {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            for (int32_t i = 0; i < pending; ++i)
                counter.Release(true);
        });
        EXPECT_EQ(c.mbWaitSucceeds, counter.Wait());
        EXPECT_NE(0, counter.Poll()) << "nothing pending after the wait";
        releaser.join();
        counter.Destroy();
    }
}

TEST_F(FrameJobsTest, CompleteWaitsForJobsThenRunsCallbacksInOrder) {
    LinearHeap heap(4096);
    FrameJobs jobs;
    jobs.Init(heap);
    jobs.GetCounter().AddRef();   // the builder's own

    std::string order;
    std::atomic<int32_t> finished{0};
    struct Producer {
        FrameJobs* mpJobs;
        std::atomic<int32_t>* mpFinished;
    } producer{&jobs, &finished};
    constexpr int32_t kJobs = 8;
    for (int32_t i = 0; i < kJobs; ++i) {
        jobs.GetCounter().AddRef();
        GetJobScheduler()->SubmitGenericJob(
            [](void* data, JobWorker*) {
                Producer& p = *static_cast<Producer*>(data);
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                p.mpFinished->fetch_add(1);
                p.mpJobs->GetCounter().Release(true);
            },
            &producer, 1, 0, 0.0f, uint64_t(i), 0);
    }
    struct Note {
        std::string* mpOrder;
        std::atomic<int32_t>* mpFinished;
        char mLetter;
        int32_t mSeen = -1;
    };
    Note a{&order, &finished, 'A'};
    Note b{&order, &finished, 'B'};
    const auto note = [](void* argument) {
        Note& n = *static_cast<Note*>(argument);
        n.mSeen = n.mpFinished->load();
        n.mpOrder->push_back(n.mLetter);
    };
    ASSERT_TRUE(jobs.AddCallback(note, &a));
    ASSERT_TRUE(jobs.AddCallback(note, &b));

    EXPECT_TRUE(jobs.Complete());
    EXPECT_EQ("AB", order);
    EXPECT_EQ(kJobs, a.mSeen);
    EXPECT_EQ(kJobs, b.mSeen);
    // The list is emptied: completing again runs nothing.
    jobs.GetCounter().AddRef();
    EXPECT_TRUE(jobs.Complete());
    EXPECT_EQ("AB", order);
    jobs.Destroy();
}

TEST_F(FrameJobsTest, AFailedJobMakesCompleteFail) {
    LinearHeap heap(4096);
    FrameJobs jobs;
    jobs.Init(heap);
    jobs.GetCounter().AddRef();
    jobs.GetCounter().AddRef();
    GetJobScheduler()->SubmitGenericJob(
        [](void* data, JobWorker*) { static_cast<JobCounter*>(data)->Release(false); }, &jobs.GetCounter(), 1, 0,
        0.0f, 0, 0);
    EXPECT_FALSE(jobs.Complete());
    EXPECT_EQ(-1, jobs.GetCounter().Poll());
    jobs.Destroy();
}

// A job that waits on a gate and writes into the frame's heap.
struct GatedWrite {
    JobCounter* mpCounter;
    int32_t* mpSlot;     // in the frame heap
    int32_t mValue;
    std::atomic<bool>* mpStarted;
};

void WriteSlot(void* data, JobWorker*) {
    GatedWrite& write = *static_cast<GatedWrite*>(data);
    write.mpStarted->store(true);
    *write.mpSlot = write.mValue;
    write.mpCounter->Release(true);
}

TEST_F(FrameJobsTest, GatedJobsStartOnlyWhenTheGateOpens) {
    struct GateCase {
        const char* mpName;
        bool mbOpen;              // opened; else only released
        bool mbOnlyIfSucceeded;   // dependants skip a gate that did not succeed
        bool mbJobsRun;
    };
    const GateCase cases[] = {
        {"opened", true, false, true},
        {"opened, run if succeeded", true, true, true},
        // Never opened: the dependants still complete, so nothing is left
        // queued with pointers into the frame heap.
        {"released unopened", false, false, true},
        {"released unopened, run if succeeded", false, true, false},
    };
    constexpr int32_t kJobs = 4;
    for (const GateCase& c : cases) {
        SCOPED_TRACE(c.mpName);
        LinearHeap heap(4096);
        int32_t* const slots = static_cast<int32_t*>(heap.Alloc(sizeof(int32_t) * kJobs, alignof(int32_t)));
        std::memset(slots, 0, sizeof(int32_t) * kJobs);
        FrameJobs frame;
        frame.Init(heap);
        frame.GetCounter().AddRef();
        std::atomic<bool> started{false};
        GatedWrite writes[kJobs];
        std::vector<JobHandleBase> handles;
        {
            JobGate gate;
            ASSERT_TRUE(gate.Create());
            for (int32_t i = 0; i < kJobs; ++i) {
                writes[i] = GatedWrite{&frame.GetCounter(), &slots[i], i + 1, &started};
                // A skipped job never releases a count, so none is taken.
                if (c.mbJobsRun)
                    frame.GetCounter().AddRef();
                handles.push_back(
                    c.mbOnlyIfSucceeded
                        ? GetJobScheduler()->SubmitGenericJobIfSucceeded(gate.GetHandle(), WriteSlot, &writes[i], 1,
                                                                         0, 0.0f, uint64_t(i), 0)
                        : GetJobScheduler()->SubmitGenericJobAfter(gate.GetHandle(), WriteSlot, &writes[i], 1, 0,
                                                                   0.0f, uint64_t(i), 0));
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            EXPECT_FALSE(started.load()) << "a dependant ran before the gate opened";
            if (c.mbOpen)
                gate.Open();
        }   // the gate is released here
        EXPECT_TRUE(frame.Complete());
        for (const JobHandleBase& handle : handles)
            EXPECT_TRUE(WaitUntil([&handle] { return handle.IsComplete(); }));
        for (int32_t i = 0; i < kJobs; ++i)
            EXPECT_EQ(c.mbJobsRun ? i + 1 : 0, slots[i]);
        for (const JobHandleBase& handle : handles)
            EXPECT_EQ(c.mbJobsRun ? int32_t(eJobResult_Success) : int32_t(eJobResult_NotRun), handle.GetResult());
        frame.Destroy();
        // Only now may the heap be rewound.
        heap.Reset();
    }
}

// References taken and released from many threads while the builder
// waits: the wait ends only once every job has released.
TEST_F(FrameJobsTest, ManyThreadsReleaseWhileTheBuilderWaits) {
    constexpr int32_t kThreads = 4;
    constexpr int32_t kRounds = 200;
    for (int32_t round = 0; round < 20; ++round) {
        LinearHeap heap(4096);
        FrameJobs frame;
        frame.Init(heap);
        frame.GetCounter().AddRef();
        std::atomic<int32_t> released{0};
        std::vector<std::thread> threads;
        for (int32_t t = 0; t < kThreads; ++t) {
            // The producer counts before the work starts, as the frame's
            // producers do.
            frame.GetCounter().AddRef();
            threads.emplace_back([&frame, &released] {
                for (int32_t i = 0; i < kRounds; ++i) {
                    frame.GetCounter().AddRef();
                    released.fetch_add(1);
                    frame.GetCounter().Release(true);
                }
                released.fetch_add(1);
                frame.GetCounter().Release(true);
            });
        }
        EXPECT_TRUE(frame.Complete());
        EXPECT_EQ(kThreads * (kRounds + 1), released.load());
        for (std::thread& thread : threads)
            thread.join();
        frame.Destroy();
    }
}

// Without a pooled event a waiter returns on the count alone, so the last
// release must not read the counter after its decrement: by then the
// counter may be gone.
TEST(FrameJobsCounterTest, ACounterMayGoOnceTheLastReleaseCountsDown) {
    Thread::Initialize();
    const bool bHadPool = EventPool::IsInitialized();
    EventPool::Shutdown();
    for (int32_t round = 0; round < 200; ++round) {
        auto* const counter = new JobCounter();
        counter->Init();
        counter->AddRef();
        std::thread thread([counter] { counter->Release(true); });
        EXPECT_TRUE(counter->Wait());
        counter->Destroy();
        delete counter;
        thread.join();
    }
    if (bHadPool)
        EventPool::Initialize();
}

} // namespace
