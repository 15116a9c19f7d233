#include "GameEngine/core/JobQueue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

namespace {

class QueuedJob : public Job {
public:
    QueuedJob(int32_t priority, float deadline, uint64_t sequence)
        : Job(1, priority, deadline, sequence, kFlagStatic) {}
    Job* Run(JobWorker*) override { return nullptr; }
};

// Random pushes (some in order, some not), removals and raised priorities;
// after every step the queue must give the same best job as a plain sorted
// list of what it should hold, and pop them all in CompareJob order.
TEST(JobQueue, MatchesASortedListUnderPushesRemovalsAndRaises) {
    struct Case {
        const char* name;
        int inOrderPercent;  // pushes that continue the rising sequence
        int keyRange;        // spread of priorities and deadlines
    };
    const Case cases[] = {
        {"all in order", 100, 1},
        {"mostly in order", 90, 3},
        {"shuffled", 0, 4},
        {"equal keys, shuffled sequence", 50, 1},
    };
    for (const Case& c : cases) {
        std::mt19937 random(7);
        std::vector<std::unique_ptr<QueuedJob>> jobs;
        std::vector<Job*> expected;
        JobQueue queue;
        uint64_t sequence = 1000;
        auto best = [&] {
            return *std::min_element(expected.begin(), expected.end(), [](Job* a, Job* b) { return CompareJob(a, b); });
        };
        for (int step = 0; step < 3000; ++step) {
            const int action = static_cast<int>(random() % 10);
            if (action < 6 || expected.empty()) {
                const bool inOrder = static_cast<int>(random() % 100) < c.inOrderPercent;
                const int32_t priority = inOrder ? 0 : static_cast<int32_t>(random() % c.keyRange);
                const float deadline = inOrder ? 0.0f : static_cast<float>(random() % c.keyRange);
                // Unique sequences (even in order, odd otherwise), so no two jobs tie.
                const uint64_t seq = inOrder ? (sequence += 2) : (random() % 2000) * 2 + 1;
                if (!inOrder && std::any_of(jobs.begin(), jobs.end(), [&](const auto& j) { return j->mSequence == seq; }))
                    continue;
                jobs.push_back(std::make_unique<QueuedJob>(priority, deadline, seq));
                queue.Push(jobs.back().get());
                expected.push_back(jobs.back().get());
            } else if (action < 8) {
                Job* popped = queue.Pop();
                ASSERT_EQ(popped, best()) << c.name << " step " << step;
                expected.erase(std::find(expected.begin(), expected.end(), popped));
                EXPECT_FALSE(queue.Holds(popped));
            } else if (action < 9) {
                Job* victim = expected[random() % expected.size()];
                ASSERT_TRUE(queue.Remove(victim));
                EXPECT_FALSE(queue.Remove(victim)) << "removed twice";
                expected.erase(std::find(expected.begin(), expected.end(), victim));
            } else {
                Job* raised = expected[random() % expected.size()];
                raised->mPriority += 1;
                queue.Raise(raised);
                EXPECT_TRUE(queue.Holds(raised));
            }
            ASSERT_EQ(queue.Size(), expected.size()) << c.name;
            ASSERT_EQ(queue.Top(), expected.empty() ? nullptr : best()) << c.name << " step " << step;
        }
        while (!expected.empty()) {
            Job* popped = queue.Pop();
            ASSERT_EQ(popped, best()) << c.name;
            expected.erase(std::find(expected.begin(), expected.end(), popped));
        }
        EXPECT_TRUE(queue.Empty());
        EXPECT_EQ(queue.Pop(), nullptr);
    }
}

// Jobs pushed in order, most of them taken: the consumed front of the run is
// dropped meanwhile, and the jobs still queued stay removable and raisable
// and come out in order.
TEST(JobQueue, FindsRunJobsAfterItsConsumedFrontIsDropped) {
    std::vector<std::unique_ptr<QueuedJob>> jobs;
    JobQueue queue;
    for (uint64_t i = 0; i < 400; ++i) {
        jobs.push_back(std::make_unique<QueuedJob>(0, 0.0f, i));
        queue.Push(jobs.back().get());
    }
    for (uint64_t i = 0; i < 300; ++i) ASSERT_EQ(queue.Pop(), jobs[i].get());
    for (uint64_t i = 300; i < 400; ++i) EXPECT_TRUE(queue.Holds(jobs[i].get())) << i;
    EXPECT_FALSE(queue.Holds(jobs[299].get()));
    EXPECT_TRUE(queue.Remove(jobs[350].get()));
    EXPECT_FALSE(queue.Holds(jobs[350].get()));
    jobs[390]->mPriority = 1;
    queue.Raise(jobs[390].get());
    EXPECT_EQ(queue.Pop(), jobs[390].get());
    for (uint64_t i = 300; i < 400; ++i) {
        if (i != 350 && i != 390) {
            ASSERT_EQ(queue.Pop(), jobs[i].get()) << i;
        }
    }
    EXPECT_TRUE(queue.Empty());
}

// Taking from the run's front: nothing while a better job waits in the heap,
// then jobs in order up to the count or up to one pushed with a stop flag or
// state. Taken jobs are no longer held; the others stay and pop in order.
TEST(JobQueue, TakesFromTheRunFrontOnlyWhileItHoldsTheBestJobs) {
    std::vector<std::unique_ptr<QueuedJob>> jobs;
    JobQueue queue;
    for (uint64_t i = 0; i < 10; ++i) {
        jobs.push_back(std::make_unique<QueuedJob>(0, 0.0f, i));
        if (i == 6) jobs.back()->mFlags |= Job::kFlagDevice;
        if (i == 8) jobs.back()->mState |= Job::kStateSkip;
        queue.Push(jobs.back().get());
    }
    QueuedJob better(1, 0.0f, 100);
    queue.Push(&better);
    Job* taken[8] = {};
    EXPECT_EQ(queue.TakeRunFront(taken, 8, Job::kFlagDevice, Job::kStateSkip), 0u);
    EXPECT_EQ(queue.Pop(), &better);

    struct Case {
        uint32_t count;
        uint32_t stopFlags;
        uint32_t stopState;
        uint32_t expected;  // jobs taken, from the current front
    };
    const Case cases[] = {
        {2, Job::kFlagDevice, Job::kStateSkip, 2},  // up to the count: 0, 1
        {8, Job::kFlagDevice, Job::kStateSkip, 4},  // up to the device job: 2..5
        {8, Job::kFlagDevice, Job::kStateSkip, 0},  // the device job is at the front
    };
    uint64_t front = 0;
    for (const Case& c : cases) {
        ASSERT_EQ(queue.TakeRunFront(taken, c.count, c.stopFlags, c.stopState), c.expected) << front;
        for (uint32_t i = 0; i < c.expected; ++i) {
            EXPECT_EQ(taken[i], jobs[front + i].get());
            EXPECT_FALSE(queue.Holds(taken[i]));
        }
        front += c.expected;
    }
    EXPECT_EQ(queue.Pop(), jobs[6].get());
    EXPECT_EQ(queue.TakeRunFront(taken, 8, 0, Job::kStateSkip), 1u);  // 7, then the skipped job
    EXPECT_EQ(taken[0], jobs[7].get());
    EXPECT_EQ(queue.TakeRunFront(taken, 8, 0, 0), 2u);
    EXPECT_EQ(taken[0], jobs[8].get());
    EXPECT_EQ(taken[1], jobs[9].get());
    EXPECT_TRUE(queue.Empty());
}

// A job that another queue holds, or none, is not taken out.
TEST(JobQueue, RemovesOnlyWhatItHolds) {
    QueuedJob a(0, 0.0f, 1), b(0, 0.0f, 2);
    JobQueue first, second;
    first.Push(&a);
    second.Push(&b);
    EXPECT_FALSE(first.Remove(&b));
    EXPECT_FALSE(second.Holds(&a));
    EXPECT_EQ(first.Size(), 1u);
    EXPECT_TRUE(second.Remove(&b));
    EXPECT_EQ(b.mHeapIndex, -1);
}

}  // namespace
