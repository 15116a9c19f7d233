#include "GameEngine/core/EventPool.h"
#include "GameEngine/core/JobScheduler.h"
#include "GameEngine/core/Thread.h"

#include "../support/WaitUntil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

class JobSchedulerTest : public testing::Test {
protected:
    void Start(uint32_t processors) {
        if (!EventPool::IsInitialized()) EventPool::Initialize();
        ASSERT_TRUE(JobScheduler::Initialize(processors));
        mpScheduler = JobScheduler::Get();
        ASSERT_NE(mpScheduler, nullptr);
    }
    void TearDown() override { JobScheduler::Shutdown(); }

    JobScheduler* mpScheduler = nullptr;
};

// Blocks a worker until opened, so that later jobs queue up behind it.
struct Gate {
    std::atomic<bool> entered{false};
    std::atomic<bool> open{false};
    static void Hold(void* self, JobWorker*) {
        Gate* gate = static_cast<Gate*>(self);
        gate->entered = true;
        while (!gate->open) Thread::Sleep(1);
    }
    void AwaitEntered() const {
        while (!entered) Thread::Sleep(1);
    }
};

struct Recorder {
    std::mutex mutex;
    std::vector<int> order;
    void Add(int id) {
        std::lock_guard<std::mutex> lock(mutex);
        order.push_back(id);
    }
};

struct RecordArgs {
    Recorder* recorder;
    int id;
};

void RecordRun(void* args, JobWorker*) {
    RecordArgs* a = static_cast<RecordArgs*>(args);
    a->recorder->Add(a->id);
}

void CountRun(void* counter, JobWorker*) {
    static_cast<std::atomic<int>*>(counter)->fetch_add(1);
}

// A job whose result is set by the test.
class ResultJob : public Job {
public:
    explicit ResultJob(int32_t result, int32_t queue = 1) : Job(queue, 0, 0.0f, 0, 0), mWanted(result) {}
    Job* Run(JobWorker*) override {
        ++mRuns;
        mResult = mWanted;
        return nullptr;
    }
    int32_t mWanted;
    std::atomic<int> mRuns{0};
};

TEST_F(JobSchedulerTest, FourProcessorsMakeFourGroupsOfNamedWorkersAndLimits) {
    Start(4);
    EXPECT_EQ(mpScheduler->GetGroupCount(), 4u);
    EXPECT_EQ(mpScheduler->GetStartedWorkerCount(), 20u);
    EXPECT_STREQ(mpScheduler->GetWorkerName(0, 0), "JobSched0a");
    EXPECT_STREQ(mpScheduler->GetWorkerName(1, 2), "JobSched1c");
    EXPECT_STREQ(mpScheduler->GetWorkerName(3, 4), "JobSched3e");
    EXPECT_STREQ(mpScheduler->GetWorkerName(4, 0), "");
    EXPECT_EQ(mpScheduler->GetQueueLimit(0), 1);
    EXPECT_EQ(mpScheduler->GetQueueLimit(1), 4);
    EXPECT_EQ(mpScheduler->GetQueueLimit(2), 1);
    EXPECT_EQ(mpScheduler->GetLightJobLimit(), 8u);
    EXPECT_EQ(mpScheduler->GetDeviceJobLimit(), 0u);
    const struct { uint32_t asked, expected; } limits[] = {{0, 1}, {3, 3}, {100, 4}};
    for (const auto& c : limits) {
        mpScheduler->SetDeviceJobLimit(c.asked);
        EXPECT_EQ(mpScheduler->GetDeviceJobLimit(), c.expected) << c.asked;
    }
}

TEST_F(JobSchedulerTest, PlatformProcessorCountIsUsedWhenNoneIsGiven) {
    Start(0);
    EXPECT_GE(mpScheduler->GetGroupCount(), 1u);
    EXPECT_EQ(mpScheduler->GetStartedWorkerCount(), mpScheduler->GetGroupCount() * JobScheduler::kWorkersPerGroup);
}

// Jobs queued behind a busy single-slot queue run by priority, deadline, sequence.
TEST_F(JobSchedulerTest, QueuedJobsRunByPriorityThenDeadlineThenSequence) {
    Start(1);
    Gate gate;
    JobHandleBase gateHandle = mpScheduler->SubmitGenericJob(&Gate::Hold, &gate, 0, 100, 0.0f, 0, 0);
    gate.AwaitEntered();
    struct Case { int id; int32_t priority; float deadline; uint64_t sequence; };
    const Case cases[] = {
        {5, 0, 2.0f, 1}, {4, 0, 1.0f, 9}, {3, 0, 1.0f, 2}, {6, -1, 0.0f, 0},
        {2, 1, 50.0f, 7}, {1, 2, 99.0f, 99},
    };
    Recorder recorder;
    std::vector<RecordArgs> args;
    args.reserve(std::size(cases));
    std::vector<JobHandleBase> handles;
    for (const Case& c : cases) {
        args.push_back({&recorder, c.id});
        handles.push_back(mpScheduler->SubmitGenericJob(&RecordRun, &args.back(), 0, c.priority, c.deadline,
                                                        c.sequence, 0));
    }
    gate.open = true;
    JobHandleBase all = JobHandleBase::Combine(handles.data(), static_cast<uint32_t>(handles.size()));
    EXPECT_EQ(mpScheduler->Wait(all, nullptr), 0);
    EXPECT_EQ(recorder.order, (std::vector<int>{1, 2, 3, 4, 5, 6}));
}

// Far more jobs than a submitter posts before it queues them itself, all
// behind a held slot: they still run by priority, then sequence, and none
// before the slot is free.
TEST_F(JobSchedulerTest, ManyJobsPostedBehindAFullQueueRunInOrder) {
    constexpr int kJobs = 2000;
    Start(1);
    Gate gate;
    JobHandleBase gateHandle = mpScheduler->SubmitGenericJob(&Gate::Hold, &gate, 0, 100, 0.0f, 0, 0);
    gate.AwaitEntered();
    Recorder recorder;
    std::vector<RecordArgs> args(kJobs);
    std::vector<JobHandleBase> handles(kJobs);
    for (int i = 0; i < kJobs; ++i) {
        args[i] = {&recorder, i};
        handles[i] = mpScheduler->SubmitGenericJob(&RecordRun, &args[i], 0, i % 3, 0.0f, uint64_t(i), 0);
    }
    Thread::Sleep(10);
    {
        std::lock_guard<std::mutex> lock(recorder.mutex);
        EXPECT_TRUE(recorder.order.empty());
    }
    gate.open = true;
    EXPECT_EQ(mpScheduler->Wait(JobHandleBase::Combine(handles.data(), kJobs), nullptr), 0);
    std::vector<int> expected;
    for (int priority = 2; priority >= 0; --priority)
        for (int i = priority; i < kJobs; i += 3) expected.push_back(i);
    EXPECT_EQ(recorder.order, expected);
}

TEST_F(JobSchedulerTest, RaisePriorityMovesAQueuedJobForward) {
    Start(1);
    Gate gate;
    JobHandleBase gateHandle = mpScheduler->SubmitGenericJob(&Gate::Hold, &gate, 2, 0, 0.0f, 0, 0);
    gate.AwaitEntered();
    Recorder recorder;
    RecordArgs a{&recorder, 1}, b{&recorder, 2};
    JobHandleBase first = mpScheduler->SubmitGenericJob(&RecordRun, &a, 2, 0, 0.0f, 1, 0);
    JobHandleBase second = mpScheduler->SubmitGenericJob(&RecordRun, &b, 2, 0, 0.0f, 2, 0);
    mpScheduler->RaisePriority(second, 5, 0.0f);
    gate.open = true;
    JobHandleBase both[] = {first, second};
    mpScheduler->Wait(JobHandleBase::Combine(both, 2), nullptr);
    EXPECT_EQ(recorder.order, (std::vector<int>{2, 1}));
}

TEST_F(JobSchedulerTest, WaitOnEmptyOrCompletedHandlesReturnsAtOnce) {
    Start(1);
    EXPECT_EQ(mpScheduler->Wait(JobHandleBase(), nullptr), 0);
    for (int32_t result = 0; result <= 3; ++result) {
        JobHandleBase done = mpScheduler->GetCompletedJob(result);
        EXPECT_TRUE(done.IsComplete());
        EXPECT_EQ(done.GetResult(), result);
        EXPECT_EQ(mpScheduler->Wait(done, nullptr), result);
    }
    JobHandleBase mixed[] = {mpScheduler->GetCompletedJob(0), mpScheduler->GetCompletedJob(2),
                             mpScheduler->GetCompletedJob(1)};
    JobHandleBase combined = JobHandleBase::Combine(mixed, 3);
    EXPECT_EQ(combined.GetJobCount(), 3u);
    EXPECT_EQ(mpScheduler->Wait(combined, nullptr), 2);
    EXPECT_EQ(JobHandleBase::Combine(nullptr, 0).GetWord(), 0u);
}

TEST_F(JobSchedulerTest, DependentJobRunsOnlyAfterItsDependencies) {
    Start(2);
    Gate gate;
    JobHandleBase blocker = mpScheduler->SubmitGenericJob(&Gate::Hold, &gate, 1, 0, 0.0f, 0, 0);
    std::atomic<int> ran{0};
    JobHandleBase after = mpScheduler->SubmitGenericJobAfter(blocker, &CountRun, &ran, 1, 0, 0.0f, 1, 0);
    gate.AwaitEntered();
    Thread::Sleep(5);
    EXPECT_EQ(ran.load(), 0);
    EXPECT_FALSE(after.IsComplete());
    gate.open = true;
    EXPECT_EQ(mpScheduler->Wait(after, nullptr), 0);
    EXPECT_EQ(ran.load(), 1);
}

// Runs only after success: any failed dependency (not only the last one to
// finish) skips the job, and a long chain of skips completes without running.
TEST_F(JobSchedulerTest, SubmitIfSucceededSkipsAfterAnyFailure) {
    Start(2);
    struct Case { int32_t first, second; int32_t expected; int expectedRuns; };
    const Case cases[] = {{0, 0, 0, 1}, {2, 0, 1, 0}, {0, 3, 1, 0}, {1, 0, 1, 0}};
    for (const Case& c : cases) {
        ResultJob* a = new ResultJob(c.first);
        ResultJob* b = new ResultJob(c.second);
        JobHandleBase ha(a), hb(b);
        std::atomic<int> runs{0};
        mpScheduler->Submit(a);
        mpScheduler->Wait(ha, nullptr);  // the failure comes first, the success last
        JobHandleBase deps[] = {ha, hb};
        JobHandleBase both = JobHandleBase::Combine(deps, 2);
        JobHandleBase dependent = mpScheduler->SubmitGenericJobIfSucceeded(both, &CountRun, &runs, 1, 0, 0.0f, 0, 0);
        mpScheduler->Submit(b);
        EXPECT_EQ(mpScheduler->Wait(dependent, nullptr), c.expected) << c.first << "," << c.second;
        EXPECT_EQ(runs.load(), c.expectedRuns);
    }
}

TEST_F(JobSchedulerTest, LongSkippedChainCompletesWithNotRun) {
    Start(2);
    ResultJob* root = new ResultJob(2);
    JobHandleBase previous(root);
    std::atomic<int> runs{0};
    std::vector<JobHandleBase> chain;
    for (int i = 0; i < 10000; ++i) {
        previous = mpScheduler->SubmitGenericJobIfSucceeded(previous, &CountRun, &runs, 1, 0, 0.0f, i, 0);
        if (i == 0) chain.push_back(previous);
    }
    mpScheduler->Submit(root);
    EXPECT_EQ(mpScheduler->Wait(previous, nullptr), 1);
    EXPECT_EQ(chain[0].GetResult(), 1);
    EXPECT_EQ(runs.load(), 0);
}

TEST_F(JobSchedulerTest, CompleteUnrunAbandonsATriggerAndSkipsDependents) {
    Start(1);
    ResultJob* trigger = new ResultJob(0);  // never submitted
    JobHandleBase triggerHandle(trigger);
    std::atomic<int> runs{0};
    JobHandleBase ifSucceeded =
        mpScheduler->SubmitGenericJobIfSucceeded(triggerHandle, &CountRun, &runs, 1, 0, 0.0f, 0, 0);
    JobHandleBase after = mpScheduler->SubmitGenericJobAfter(triggerHandle, &CountRun, &runs, 1, 0, 0.0f, 0, 0);
    mpScheduler->CompleteUnrun(trigger);
    EXPECT_EQ(mpScheduler->Wait(ifSucceeded, nullptr), 1);
    EXPECT_EQ(mpScheduler->Wait(after, nullptr), 0);
    EXPECT_EQ(runs.load(), 1);
    EXPECT_EQ(trigger->mRuns.load(), 0);
}

TEST_F(JobSchedulerTest, CancelCompletesQueuedAndPendingJobsUnrun) {
    Start(1);
    Gate gate;
    JobHandleBase gateHandle = mpScheduler->SubmitGenericJob(&Gate::Hold, &gate, 0, 0, 0.0f, 0, 0);
    gate.AwaitEntered();
    std::atomic<int> runs{0};
    JobHandleBase queued = mpScheduler->SubmitGenericJob(&CountRun, &runs, 0, 0, 0.0f, 1, 0);
    ResultJob* trigger = new ResultJob(0);
    JobHandleBase triggerHandle(trigger);
    JobHandleBase pending = mpScheduler->SubmitGenericJobAfter(triggerHandle, &CountRun, &runs, 0, 0, 0.0f, 2, 0);
    mpScheduler->Cancel(queued);
    mpScheduler->Cancel(pending);
    mpScheduler->Cancel(gateHandle);  // running: left alone
    EXPECT_EQ(queued.GetResult(), 1);
    EXPECT_TRUE(queued.IsComplete());
    trigger->mResult = 0;
    mpScheduler->Complete(trigger, nullptr, false);
    EXPECT_EQ(mpScheduler->Wait(pending, nullptr), 1);
    gate.open = true;
    EXPECT_EQ(mpScheduler->Wait(gateHandle, nullptr), 0);
    EXPECT_EQ(runs.load(), 0);
}

TEST_F(JobSchedulerTest, PauseNestsAndTheLastResumeReleasesTheQueue) {
    Start(2);
    mpScheduler->PauseQueue(1);
    mpScheduler->PauseQueue(1);
    std::atomic<int> runs{0};
    JobHandleBase job = mpScheduler->SubmitGenericJob(&CountRun, &runs, 1, 0, 0.0f, 0, 0);
    JobHandleBase other = mpScheduler->SubmitGenericJob(&CountRun, &runs, 0, 0, 0.0f, 0, 0);
    EXPECT_EQ(mpScheduler->Wait(other, nullptr), 0);  // other queues keep running
    mpScheduler->ResumeQueue(1);
    Thread::Sleep(10);
    EXPECT_FALSE(job.IsComplete());
    mpScheduler->ResumeQueue(1);
    EXPECT_EQ(mpScheduler->Wait(job, nullptr), 0);
    EXPECT_EQ(runs.load(), 2);
}

// A job in single-slot queue 0 waits for another queue-0 job: the wait must
// give its slot back or this never finishes.
struct WaitInside {
    JobScheduler* scheduler;
    std::atomic<int> ran{0};
    int32_t result = -5;
};

void SubmitAndWaitInside(void* self, JobWorker* worker) {
    WaitInside* w = static_cast<WaitInside*>(self);
    ResultJob* inner = new ResultJob(2, 0);
    JobHandleBase handle(inner);
    w->scheduler->Submit(inner);
    w->result = w->scheduler->Wait(handle, worker);
    w->ran = inner->mRuns.load();
}

TEST_F(JobSchedulerTest, WorkerWaitGivesItsSlotBack) {
    Start(1);
    WaitInside w{mpScheduler};
    JobHandleBase outer = mpScheduler->SubmitGenericJob(&SubmitAndWaitInside, &w, 0, 0, 0.0f, 0, 0);
    EXPECT_EQ(mpScheduler->Wait(outer, nullptr), 0);
    EXPECT_EQ(w.result, 2);
    EXPECT_EQ(w.ran.load(), 1);
}

// Each level submits the next into queue 0 and waits for it, nesting far
// deeper than one group has workers: waiting workers help run queued jobs.
struct Nest {
    JobScheduler* scheduler;
    int depth;
    std::atomic<int>* deepest;
};

void NestLevel(void* self, JobWorker* worker) {
    Nest* nest = static_cast<Nest*>(self);
    int seen = nest->deepest->load();
    while (nest->depth > seen && !nest->deepest->compare_exchange_weak(seen, nest->depth)) {
    }
    if (nest->depth == 0) return;
    Nest next{nest->scheduler, nest->depth - 1, nest->deepest};
    JobHandleBase child = nest->scheduler->SubmitGenericJob(&NestLevel, &next, 0, 0, 0.0f, 0, 0);
    nest->scheduler->Wait(child, worker);
}

TEST_F(JobSchedulerTest, NestedWorkerWaitsDeeperThanTheWorkersOfAGroup) {
    Start(1);
    std::atomic<int> deepest{0};
    Nest top{mpScheduler, 11, &deepest};
    JobHandleBase root = mpScheduler->SubmitGenericJob(&NestLevel, &top, 0, 0, 0.0f, 0, 0);
    EXPECT_EQ(mpScheduler->Wait(root, nullptr), 0);
    EXPECT_EQ(deepest.load(), 11);
}

class RepeatJob : public Job {
public:
    RepeatJob() : Job(1, 0, 0.0f, 0, 0) {}
    Job* Run(JobWorker*) override {
        if (++mRuns < 3) return this;
        mResult = 0;
        return nullptr;
    }
    int mRuns = 0;
};

class ContinuedJob : public Job {
public:
    explicit ContinuedJob(Job* continuation) : Job(1, 0, 0.0f, 0, 0), mpContinuation(continuation) {}
    Job* Run(JobWorker*) override {
        mResult = 0;
        return mpContinuation;
    }
    Job* mpContinuation;
};

TEST_F(JobSchedulerTest, ExecuteRunsRepeatsAndContinuations) {
    Start(2);
    RepeatJob* repeat = new RepeatJob;
    JobHandleBase repeatHandle(repeat);
    EXPECT_EQ(mpScheduler->Execute(repeat, nullptr), 0);
    EXPECT_EQ(repeat->mRuns, 3);

    ResultJob* continuation = new ResultJob(2);
    JobHandleBase continuationHandle(continuation);
    ContinuedJob* first = new ContinuedJob(continuation);
    JobHandleBase firstHandle(first);
    mpScheduler->Submit(first);
    EXPECT_EQ(mpScheduler->Wait(continuationHandle, nullptr), 2);
    EXPECT_EQ(continuation->mRuns.load(), 1);
    EXPECT_TRUE(firstHandle.IsComplete());
}

TEST_F(JobSchedulerTest, DeviceJobsRunOnlyWhenTheCallerRunsThem) {
    Start(2);
    std::atomic<int> runs{0};
    JobHandleBase device = mpScheduler->SubmitGenericJob(&CountRun, &runs, 1, 0, 0.0f, 0, Job::kFlagDevice);
    std::atomic<int> afterRuns{0};
    JobHandleBase after = mpScheduler->SubmitGenericJobAfter(device, &CountRun, &afterRuns, 1, 0, 0.0f, 0, 0);
    Thread::Sleep(10);
    EXPECT_EQ(runs.load(), 0);
    EXPECT_TRUE(mpScheduler->RunDeviceJobs(0));
    EXPECT_EQ(runs.load(), 1);
    EXPECT_EQ(mpScheduler->Wait(after, nullptr), 0);
    EXPECT_EQ(afterRuns.load(), 1);

    mpScheduler->SetDeviceJobLimit(1);
    JobHandleBase onWorker = mpScheduler->SubmitGenericJob(&CountRun, &runs, 1, 0, 0.0f, 0, Job::kFlagDevice);
    EXPECT_EQ(mpScheduler->Wait(onWorker, nullptr), 0);
    EXPECT_EQ(runs.load(), 2);
}

TEST_F(JobSchedulerTest, CompletionCallbackRunsOnceWhenAllJobsComplete) {
    Start(2);
    struct Seen { std::atomic<int> calls{0}; std::atomic<int> result{-1}; };
    auto callback = [](void* user, int32_t result) -> Job* {
        Seen* seen = static_cast<Seen*>(user);
        seen->result = result;
        seen->calls.fetch_add(1);
        return nullptr;
    };
    Seen now;
    JobHandleBase done = mpScheduler->GetCompletedJob(3);
    EXPECT_EQ(mpScheduler->AddCompletionCallback(done, callback, &now), nullptr);
    EXPECT_EQ(now.calls.load(), 1);
    EXPECT_EQ(now.result.load(), 3);

    Seen later;
    ResultJob* a = new ResultJob(0);
    ResultJob* b = new ResultJob(0);
    JobHandleBase handles[] = {JobHandleBase(a), JobHandleBase(b)};
    JobHandleBase both = JobHandleBase::Combine(handles, 2);
    mpScheduler->AddCompletionCallback(both, callback, &later);
    EXPECT_EQ(later.calls.load(), 0);
    mpScheduler->Submit(a);
    mpScheduler->Submit(b);
    mpScheduler->Wait(both, nullptr);
    while (later.calls.load() == 0) Thread::Sleep(1);
    EXPECT_EQ(later.calls.load(), 1);
    EXPECT_EQ(later.result.load(), 0);
}

TEST_F(JobSchedulerTest, ShutdownCompletesQueuedJobsAsNotRun) {
    Start(2);
    std::atomic<int> runs{0};
    // Device jobs never start on workers while the device limit is 0.
    JobHandleBase device = mpScheduler->SubmitGenericJob(&CountRun, &runs, 1, 0, 0.0f, 0, Job::kFlagDevice);
    JobHandleBase after = mpScheduler->SubmitGenericJobAfter(device, &CountRun, &runs, 1, 0, 0.0f, 0, 0);
    JobHandleBase ifOk = mpScheduler->SubmitGenericJobIfSucceeded(device, &CountRun, &runs, 1, 0, 0.0f, 0, 0);
    JobScheduler::Shutdown();
    EXPECT_EQ(JobScheduler::Get(), nullptr);
    EXPECT_TRUE(device.IsComplete());
    EXPECT_EQ(device.GetResult(), 1);
    EXPECT_TRUE(after.IsComplete());
    EXPECT_TRUE(ifOk.IsComplete());
    EXPECT_EQ(ifOk.GetResult(), 1);
    EXPECT_EQ(runs.load(), 0);
}

// 10^5 jobs in a random dependency graph over all queues; every job checks
// that its predecessors finished before it started. Some wait for their
// predecessors from inside the job instead of depending on them.
struct GraphNode {
    std::vector<int> predecessors;
    bool waitInside = false;
};

struct Graph {
    JobScheduler* scheduler;
    std::vector<GraphNode> nodes;
    std::unique_ptr<std::atomic<bool>[]> done;
    std::vector<JobHandleBase> handles;
    std::atomic<int> violations{0};
};

struct GraphArgs {
    Graph* graph;
    int index;
};

void RunGraphNode(void* self, JobWorker* worker) {
    GraphArgs* args = static_cast<GraphArgs*>(self);
    Graph& graph = *args->graph;
    const GraphNode& node = graph.nodes[args->index];
    if (node.waitInside) {
        std::vector<JobHandleBase> preds;
        for (int p : node.predecessors) preds.push_back(graph.handles[p]);
        JobHandleBase all = JobHandleBase::Combine(preds.data(), static_cast<uint32_t>(preds.size()));
        graph.scheduler->Wait(all, worker);
    }
    for (int p : node.predecessors)
        if (!graph.done[p].load(std::memory_order_acquire)) graph.violations.fetch_add(1);
    graph.done[args->index].store(true, std::memory_order_release);
}

TEST_F(JobSchedulerTest, StressRandomDependencyGraphRunsInOrder) {
    Start(4);
    constexpr int kJobs = 100000;
    Graph graph;
    graph.scheduler = mpScheduler;
    graph.nodes.resize(kJobs);
    graph.done.reset(new std::atomic<bool>[kJobs]);
    graph.handles.resize(kJobs);
    std::vector<GraphArgs> args(kJobs);
    std::mt19937 random(1234);
    for (int i = 0; i < kJobs; ++i) {
        graph.done[i] = false;
        const int count = i == 0 ? 0 : static_cast<int>(random() % 4);
        for (int k = 0; k < count; ++k) {
            const int window = i < 64 ? i : 64;
            graph.nodes[i].predecessors.push_back(i - 1 - static_cast<int>(random() % window));
        }
        // Waits inside a job are bounded by the workers: wait only for jobs
        // that are runnable at once (no predecessors), which a waiting worker
        // runs itself when they are still queued.
        bool rootsOnly = count > 0;
        for (int p : graph.nodes[i].predecessors)
            if (!graph.nodes[p].predecessors.empty()) rootsOnly = false;
        graph.nodes[i].waitInside = rootsOnly && random() % 8 == 0;
    }
    for (int i = 0; i < kJobs; ++i) {
        args[i] = {&graph, i};
        const GraphNode& node = graph.nodes[i];
        const int32_t queue = static_cast<int32_t>(random() % 3);
        const uint32_t flags = random() % 8 == 0 ? Job::kFlagLight : 0;
        std::vector<JobHandleBase> preds;
        if (!node.waitInside)
            for (int p : node.predecessors) preds.push_back(graph.handles[p]);
        JobHandleBase deps = JobHandleBase::Combine(preds.data(), static_cast<uint32_t>(preds.size()));
        graph.handles[i] = mpScheduler->SubmitGenericJobAfter(deps, &RunGraphNode, &args[i], queue, 0, 0.0f,
                                                              static_cast<uint64_t>(i), flags);
    }
    JobHandleBase all = JobHandleBase::Combine(graph.handles.data(), kJobs);
    EXPECT_EQ(mpScheduler->Wait(all, nullptr), 0);
    EXPECT_EQ(graph.violations.load(), 0);
    for (int i = 0; i < kJobs; ++i) ASSERT_TRUE(graph.done[i].load()) << i;
}

}  // namespace

namespace {

// An outer job of queue 1 submits an inner job and waits for it as a
// worker. The inner job may run only once the test releases it: a device job
// only on the thread that runs device jobs, a job of a paused queue only
// after the queue resumes. The waiting worker must not run it itself.
struct AwaitedInner {
    JobScheduler* scheduler;
    int32_t queue;
    uint32_t flags;
    std::atomic<bool> released{false};
    std::atomic<bool> ranBeforeRelease{false};
    std::atomic<bool> ran{false};
    std::atomic<uint32_t> ranOnThread{0};
    std::atomic<int32_t> outerResult{-5};
};

void RunAwaitedInner(void* self, JobWorker*) {
    AwaitedInner* a = static_cast<AwaitedInner*>(self);
    if (!a->released) a->ranBeforeRelease = true;
    a->ranOnThread = Thread::GetCurrentThreadId();
    a->ran = true;
}

void SubmitInnerAndWait(void* self, JobWorker* worker) {
    AwaitedInner* a = static_cast<AwaitedInner*>(self);
    JobHandleBase inner = a->scheduler->SubmitGenericJob(&RunAwaitedInner, a, a->queue, 0, 0.0f, 0, a->flags);
    a->outerResult = a->scheduler->Wait(inner, worker);
}

TEST_F(JobSchedulerTest, AWaitingWorkerRunsNoAwaitedJobItsRulesForbid) {
    struct Case {
        const char* name;
        int32_t queue;
        uint32_t flags;
        int32_t pausedQueue;  // -1: none; else released by resuming it
    };
    const Case cases[] = {
        {"device job, device limit 0", 1, Job::kFlagDevice, -1},
        {"job of a paused queue", 0, 0, 0},
        {"light job while queue 1 is paused", 1, Job::kFlagLight, 1},
    };
    Start(2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AwaitedInner a{mpScheduler, c.queue, c.flags};
        if (c.pausedQueue >= 0) mpScheduler->PauseQueue(c.pausedQueue);
        // The outer job runs in queue 2, which is never paused here.
        JobHandleBase outer = mpScheduler->SubmitGenericJob(&SubmitInnerAndWait, &a, 2, 0, 0.0f, 0, 0);
        Thread::Sleep(30);
        EXPECT_FALSE(a.ran.load());
        a.released = true;
        if (c.pausedQueue >= 0) {
            mpScheduler->ResumeQueue(c.pausedQueue);
        } else {
            while (!a.ran) {
                mpScheduler->RunDeviceJobs(0);
                Thread::Sleep(1);
            }
            EXPECT_EQ(a.ranOnThread.load(), Thread::GetCurrentThreadId());
        }
        EXPECT_EQ(mpScheduler->Wait(outer, nullptr), 0);
        EXPECT_EQ(a.outerResult.load(), 0);
        EXPECT_TRUE(a.ran.load());
        EXPECT_FALSE(a.ranBeforeRelease.load());
    }
}

// An outer job executes an inner job from inside a worker. When the inner
// job's slot is free (or is the outer job's own), the worker runs it itself;
// when another job holds it, the inner job waits for that job to end.
struct ExecutedInner {
    JobScheduler* scheduler;
    int32_t queue;
    uint32_t flags;
    std::atomic<bool> ran{false};
    std::atomic<uint32_t> ranOnThread{0};
    std::atomic<uint32_t> outerThread{0};
    std::atomic<int32_t> result{-5};
};

void RunExecutedInner(void* self, JobWorker*) {
    ExecutedInner* e = static_cast<ExecutedInner*>(self);
    e->ranOnThread = Thread::GetCurrentThreadId();
    e->ran = true;
}

void ExecuteInner(void* self, JobWorker* worker) {
    ExecutedInner* e = static_cast<ExecutedInner*>(self);
    e->outerThread = Thread::GetCurrentThreadId();
    GenericJob* inner = new GenericJob(&RunExecutedInner, e, e->queue, 0, 0.0f, 0, e->flags);
    JobHandleBase handle(inner);
    e->result = e->scheduler->Execute(inner, worker);
}

TEST_F(JobSchedulerTest, AWorkerRunsTheJobItExecutesItselfWhenItsSlotIsFree) {
    struct Case {
        const char* name;
        int32_t outerQueue;
        int32_t innerQueue;
        uint32_t innerFlags;
        bool slotHeld;  // another job holds the inner job's slot until released
    };
    const Case cases[] = {
        {"file queue from queue 1", 1, 0, 0, false},
        {"queue 1 from its only slot", 1, 1, 0, false},
        {"light job from queue 2", 2, 1, Job::kFlagLight, false},
        {"file queue held by another job", 1, 0, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh scheduler per case: a finished job's worker gives its slot
        // back only after the job is seen complete.
        JobScheduler::Shutdown();
        Start(1);
        Gate gate;
        JobHandleBase holder;
        if (c.slotHeld) {
            holder = mpScheduler->SubmitGenericJob(&Gate::Hold, &gate, c.innerQueue, 0, 0.0f, 0, 0);
            gate.AwaitEntered();
        }
        ExecutedInner e{mpScheduler, c.innerQueue, c.innerFlags};
        JobHandleBase outer = mpScheduler->SubmitGenericJob(&ExecuteInner, &e, c.outerQueue, 0, 0.0f, 0, 0);
        if (c.slotHeld) {
            Thread::Sleep(30);
            EXPECT_FALSE(e.ran.load());
            gate.open = true;
            EXPECT_EQ(mpScheduler->Wait(holder, nullptr), 0);
        }
        EXPECT_EQ(mpScheduler->Wait(outer, nullptr), 0);
        EXPECT_TRUE(e.ran.load());
        EXPECT_EQ(e.result.load(), 0);
        if (!c.slotHeld) {
            EXPECT_EQ(e.ranOnThread.load(), e.outerThread.load());
        }
    }
}

// A job of queue 1 executes a file-queue job, which waits for a job of
// queue 1: the executing worker keeps its queue-1 slot while it runs the
// file job, and gives it back when that job waits, so with one processor
// the awaited job still gets the queue's only slot.
struct WaitInExecuted {
    JobScheduler* scheduler;
    std::atomic<int> ran{0};
};

void RunAwaitedFromExecuted(void* self, JobWorker*) {
    static_cast<WaitInExecuted*>(self)->ran.fetch_add(1);
}

void WaitFromExecuted(void* self, JobWorker* worker) {
    WaitInExecuted* w = static_cast<WaitInExecuted*>(self);
    JobHandleBase awaited = w->scheduler->SubmitGenericJob(&RunAwaitedFromExecuted, w, 1, 0, 0.0f, 0, 0);
    EXPECT_EQ(w->scheduler->Wait(awaited, worker), 0);
}

void ExecuteWaitingFileJob(void* self, JobWorker* worker) {
    WaitInExecuted* w = static_cast<WaitInExecuted*>(self);
    GenericJob* job = new GenericJob(&WaitFromExecuted, w, 0, 0, 0.0f, 0, 0);
    JobHandleBase handle(job);
    EXPECT_EQ(w->scheduler->Execute(job, worker), 0);
    w->ran.fetch_add(1);
}

TEST_F(JobSchedulerTest, AJobExecutedFromAnotherQueueMayWaitForJobsOfTheOuterQueue) {
    Start(1);
    WaitInExecuted w{mpScheduler};
    constexpr int kOuter = 20;
    std::vector<JobHandleBase> handles;
    for (int i = 0; i < kOuter; ++i)
        handles.push_back(mpScheduler->SubmitGenericJob(&ExecuteWaitingFileJob, &w, 1, 0, 0.0f, i, 0));
    const JobHandleBase all = JobHandleBase::Combine(handles.data(), kOuter);
    if (!WaitUntil([&] { return all.IsComplete(); })) {
        ADD_FAILURE() << "the executed job waits for a slot its worker keeps";
        std::abort();
    }
    EXPECT_EQ(mpScheduler->Wait(all, nullptr), 0);
    EXPECT_EQ(w.ran.load(), 2 * kOuter);
}

// Many jobs of queues 1 and 2 each execute jobs of the single-slot file
// queue at once: most find its slot taken, watch it, give their own slots
// away and take them back. Every job runs, none is lost asleep, and the file
// queue never runs two jobs at once.
struct FileQueueMeeting {
    JobScheduler* scheduler;
    std::atomic<int> inFileQueue{0};
    std::atomic<int> fileQueuePeak{0};
    std::atomic<int> executed{0};
};

void RunInFileQueue(void* self, JobWorker*) {
    FileQueueMeeting* m = static_cast<FileQueueMeeting*>(self);
    const int now = m->inFileQueue.fetch_add(1) + 1;
    int seen = m->fileQueuePeak.load();
    while (now > seen && !m->fileQueuePeak.compare_exchange_weak(seen, now)) {
    }
    volatile int spin = 0;
    for (int i = 0; i < 200; ++i) spin = spin + i;
    m->inFileQueue.fetch_sub(1);
    m->executed.fetch_add(1);
}

void ExecuteFileJobs(void* self, JobWorker* worker) {
    FileQueueMeeting* m = static_cast<FileQueueMeeting*>(self);
    for (int k = 0; k < 3; ++k) {
        GenericJob* job = new GenericJob(&RunInFileQueue, m, 0, 0, 0.0f, k, 0);
        JobHandleBase handle(job);
        EXPECT_EQ(m->scheduler->Execute(job, worker), 0);
    }
}

TEST_F(JobSchedulerTest, WorkersExecutingIntoABusySlotAllFinishWithinItsLimit) {
    Start(4);
    FileQueueMeeting m{mpScheduler};
    constexpr int kOuter = 400;
    std::vector<JobHandleBase> handles;
    for (int i = 0; i < kOuter; ++i)
        handles.push_back(mpScheduler->SubmitGenericJob(&ExecuteFileJobs, &m, i % 5 == 0 ? 2 : 1, 0, 0.0f, i, 0));
    EXPECT_EQ(mpScheduler->Wait(JobHandleBase::Combine(handles.data(), kOuter), nullptr), 0);
    EXPECT_EQ(m.executed.load(), 3 * kOuter);
    EXPECT_EQ(m.fileQueuePeak.load(), 1);
}

// Every worker waits inside a job for the end of a chain whose first job
// sits queued in the file queue: no worker is idle to run it, so the waiting
// workers run what their waits need themselves (the chain's first job, then
// the links it releases).
struct NeededChain {
    JobScheduler* scheduler;
    int32_t firstQueue;
    int links;
    std::atomic<int> ran{0};
};

void RunChainLink(void* self, JobWorker*) {
    static_cast<NeededChain*>(self)->ran.fetch_add(1);
}

void WaitForChain(void* self, JobWorker* worker) {
    NeededChain* c = static_cast<NeededChain*>(self);
    JobHandleBase last = c->scheduler->SubmitGenericJob(&RunChainLink, c, c->firstQueue, 0, 0.0f, 0, 0);
    for (int i = 1; i < c->links; ++i)
        last = c->scheduler->SubmitGenericJobAfter(last, &RunChainLink, c, 1, 0, 0.0f, i,
                                                   Job::kFlagStoreDependencies);
    EXPECT_EQ(c->scheduler->Wait(last, worker), 0);
}

TEST_F(JobSchedulerTest, WorkersThatAllWaitRunTheJobsTheirWaitsNeed) {
    struct Case {
        const char* name;
        int32_t firstQueue;
        int links;
    };
    const Case cases[] = {
        {"a file read then a decode", 0, 2},
        {"a file read, a decipher and a decode", 0, 3},
        {"a slow-device read then a decode", 2, 2},
    };
    constexpr int kWaiters = 3 * JobScheduler::kWorkersPerGroup;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        JobScheduler::Shutdown();
        Start(1);
        // The chains' first queue is held until every worker is taken, and
        // the waiting jobs go before the chains' jobs by priority.
        Gate gate;
        JobHandleBase holder = mpScheduler->SubmitGenericJob(&Gate::Hold, &gate, c.firstQueue, 0, 0.0f, 0, 0);
        gate.AwaitEntered();
        NeededChain chain{mpScheduler, c.firstQueue, c.links};
        std::vector<JobHandleBase> waiters;
        for (int i = 0; i < kWaiters; ++i)
            waiters.push_back(mpScheduler->SubmitGenericJob(&WaitForChain, &chain, 1, 1, 0.0f, i, 0));
        Thread::Sleep(20);
        gate.open = true;
        const JobHandleBase all = JobHandleBase::Combine(waiters.data(), kWaiters);
        if (!WaitUntil([&] { return all.IsComplete(); })) {
            ADD_FAILURE() << "the workers wait for each other";
            std::abort();
        }
        EXPECT_EQ(mpScheduler->Wait(all, nullptr), 0);
        EXPECT_EQ(mpScheduler->Wait(holder, nullptr), 0);
        EXPECT_EQ(chain.ran.load(), kWaiters * c.links);
    }
}

// Jobs of every queue, light jobs among them, some waiting inside for
// children they submit; each measures how many jobs of its slot run at once
// while it is not waiting. No queue may pass its limit, whoever runs the job.
struct Concurrency {
    JobScheduler* scheduler = nullptr;
    std::atomic<int> running[3] = {};
    std::atomic<int> peak[3] = {};
    std::atomic<int> lightRunning{0};
    std::atomic<int> lightPeak{0};

    static void Raise(std::atomic<int>& peak, int value) {
        int seen = peak.load();
        while (value > seen && !peak.compare_exchange_weak(seen, value)) {
        }
    }
    void Enter(int slot, bool light) {
        Raise(peak[slot], running[slot].fetch_add(1) + 1);
        if (light) Raise(lightPeak, lightRunning.fetch_add(1) + 1);
    }
    void Leave(int slot, bool light) {
        running[slot].fetch_sub(1);
        if (light) lightRunning.fetch_sub(1);
    }
};

struct LoadJobArgs {
    Concurrency* concurrency;
    int32_t queue;
    uint32_t flags;
    int children;
};

void RunLoadJob(void* self, JobWorker* worker) {
    LoadJobArgs* args = static_cast<LoadJobArgs*>(self);
    Concurrency& c = *args->concurrency;
    const bool light = (args->flags & Job::kFlagLight) != 0;
    const int slot = light ? 1 : args->queue;
    c.Enter(slot, light);
    volatile int spin = 0;
    for (int i = 0; i < 2000; ++i) spin = spin + i;
    if (args->children > 0) {
        std::vector<LoadJobArgs> childArgs;
        std::vector<JobHandleBase> handles;
        childArgs.reserve(args->children);
        for (int k = 0; k < args->children; ++k) {
            childArgs.push_back({&c, (args->queue + k + 1) % 3, k % 2 ? Job::kFlagLight : 0u, 0});
            handles.push_back(
                c.scheduler->SubmitGenericJob(&RunLoadJob, &childArgs.back(), childArgs.back().queue, 0, 0.0f, k,
                                              childArgs.back().flags));
        }
        JobHandleBase all = JobHandleBase::Combine(handles.data(), static_cast<uint32_t>(handles.size()));
        c.Leave(slot, light);
        c.scheduler->Wait(all, worker);
        c.Enter(slot, light);
    }
    c.Leave(slot, light);
}

TEST_F(JobSchedulerTest, NoQueueRunsPastItsLimitUnderLoad) {
    constexpr uint32_t kProcessors = 3;
    Start(kProcessors);
    Concurrency c;
    c.scheduler = mpScheduler;
    constexpr int kJobs = 3000;
    std::vector<LoadJobArgs> args;
    args.reserve(kJobs);
    std::vector<JobHandleBase> handles;
    for (int i = 0; i < kJobs; ++i) {
        const int32_t queue = i % 3;
        const uint32_t flags = i % 5 == 0 ? Job::kFlagLight : 0u;
        args.push_back({&c, queue, flags, i % 7 == 0 ? 3 : 0});
        handles.push_back(mpScheduler->SubmitGenericJob(&RunLoadJob, &args.back(), queue, i % 4, 0.0f, i, flags));
    }
    JobHandleBase all = JobHandleBase::Combine(handles.data(), kJobs);
    EXPECT_EQ(mpScheduler->Wait(all, nullptr), 0);
    EXPECT_LE(c.peak[0].load(), 1);
    EXPECT_LE(c.peak[1].load(), static_cast<int>(kProcessors));  // light jobs run in queue 1's slots
    EXPECT_LE(c.peak[2].load(), 1);
    EXPECT_LE(c.lightPeak.load(), static_cast<int>(mpScheduler->GetLightJobLimit()));

    // And the limit is reached: n jobs of queue 1 that each wait for all n
    // to have started only finish when they run at once.
    struct Meeting {
        std::atomic<int> arrived{0};
        std::atomic<int> met{0};
    } meeting;
    auto meet = [](void* self, JobWorker*) {
        Meeting* m = static_cast<Meeting*>(self);
        m->arrived.fetch_add(1);
        if (WaitUntil([m] { return m->arrived.load() >= static_cast<int>(kProcessors); })) m->met.fetch_add(1);
    };
    std::vector<JobHandleBase> meetings;
    for (uint32_t i = 0; i < kProcessors; ++i)
        meetings.push_back(mpScheduler->SubmitGenericJob(+meet, &meeting, 1, 0, 0.0f, i, 0));
    mpScheduler->Wait(JobHandleBase::Combine(meetings.data(), kProcessors), nullptr);
    EXPECT_EQ(meeting.met.load(), static_cast<int>(kProcessors));
}

// A long queue makes workers take batches of jobs and steal from each
// other's (some jobs are slow). While it drains, another thread cancels and
// raises jobs and a third pauses the queue: every job runs once or completes
// unrun (only cancelled ones), and the queue never passes its limit.
struct BatchTally {
    std::atomic<int> running{0};
    std::atomic<int> peak{0};
    std::unique_ptr<std::atomic<int>[]> runs;
};

struct BatchJobArgs {
    BatchTally* tally;
    int index;
};

void RunBatchJob(void* self, JobWorker*) {
    BatchJobArgs* a = static_cast<BatchJobArgs*>(self);
    BatchTally& t = *a->tally;
    Concurrency::Raise(t.peak, t.running.fetch_add(1) + 1);
    if (a->index % 97 == 0) {
        volatile int spin = 0;
        for (int i = 0; i < 20000; ++i) spin = spin + i;
    }
    t.runs[a->index].fetch_add(1);
    t.running.fetch_sub(1);
}

TEST_F(JobSchedulerTest, BatchedJobsRunOnceWithinTheLimitWhileCancelledRaisedAndPaused) {
    constexpr uint32_t kProcessors = 4;
    constexpr int kJobs = 20000;
    Start(kProcessors);
    BatchTally tally;
    tally.runs.reset(new std::atomic<int>[kJobs]);
    for (int i = 0; i < kJobs; ++i) tally.runs[i] = 0;
    std::vector<BatchJobArgs> args(kJobs);
    std::vector<JobHandleBase> handles(kJobs);
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < kJobs; ++i) tally.runs[i] = 0;
        mpScheduler->PauseQueue(1);
        for (int i = 0; i < kJobs; ++i) {
            args[i] = {&tally, i};
            handles[i] = mpScheduler->SubmitGenericJob(&RunBatchJob, &args[i], 1, 0, 0.0f, uint64_t(i), 0);
        }
        mpScheduler->ResumeQueue(1);
        std::thread changer([&] {
            for (int i = 3; i < kJobs; i += 10) {
                mpScheduler->Cancel(handles[i]);
                mpScheduler->RaisePriority(handles[i + 4 < kJobs ? i + 4 : i], 2, -1.0f);
            }
        });
        std::thread pauser([&] {
            for (int i = 0; i < 20; ++i) {
                mpScheduler->PauseQueue(1);
                mpScheduler->ResumeQueue(1);
            }
        });
        changer.join();
        pauser.join();
        EXPECT_LE(mpScheduler->Wait(JobHandleBase::Combine(handles.data(), kJobs), nullptr), eJobResult_NotRun);
        int unrun = 0;
        for (int i = 0; i < kJobs; ++i) {
            const int32_t result = handles[i].GetResult();
            const int runs = tally.runs[i].load();
            if (result == eJobResult_NotRun) {
                ++unrun;
                EXPECT_EQ(i % 10, 3) << i;
                EXPECT_EQ(runs, 0) << i;
            } else {
                EXPECT_EQ(result, eJobResult_Success) << i;
                EXPECT_EQ(runs, 1) << i;
            }
        }
        EXPECT_LE(unrun, kJobs / 10);
    }
    EXPECT_LE(tally.peak.load(), static_cast<int>(kProcessors));
}

// Jobs combined into one handle with a completion callback queue up behind
// a paused queue, a failing one first; after them comes a job that is not
// among them and blocks until the callback has run, then more jobs, so that
// the queue stays long and batches are large. With one processor one worker
// runs them all from its batches: it must not keep the combined jobs'
// completions back while it runs the blocked job, and the callback must
// still see the failure.
struct CallbackSeen {
    std::atomic<bool> called{false};
    std::atomic<int32_t> result{-1};
    std::atomic<bool> seenInJob{false};

    static Job* Note(void* self, int32_t result) {
        CallbackSeen* seen = static_cast<CallbackSeen*>(self);
        seen->result = result;
        seen->called = true;
        return nullptr;
    }
    // Gives up at the hang guard instead of hanging the test.
    static void AwaitCalled(void* self, JobWorker*) {
        CallbackSeen* seen = static_cast<CallbackSeen*>(self);
        seen->seenInJob = WaitUntil([seen] { return seen->called.load(); });
    }
};

TEST_F(JobSchedulerTest, AJobBlockedOnTheCallbackOfTheJobsBatchedBeforeItSeesItRun) {
    Start(1);
    constexpr int kJobs = 200;
    std::atomic<int> runs{0};
    mpScheduler->PauseQueue(1);
    std::vector<JobHandleBase> handles;
    ResultJob* failing = new ResultJob(eJobResult_Failed);
    handles.emplace_back(failing);
    mpScheduler->Submit(failing);
    for (int i = 1; i < kJobs; ++i)
        handles.push_back(mpScheduler->SubmitGenericJob(&CountRun, &runs, 1, 0, 0.0f, uint64_t(i), 0));
    CallbackSeen seen;
    mpScheduler->AddCompletionCallback(JobHandleBase::Combine(handles.data(), kJobs), &CallbackSeen::Note, &seen);
    JobHandleBase blocked =
        mpScheduler->SubmitGenericJob(&CallbackSeen::AwaitCalled, &seen, 1, 0, 0.0f, uint64_t(kJobs), 0);
    std::vector<JobHandleBase> after;
    for (int i = 1; i <= 2 * kJobs; ++i)
        after.push_back(mpScheduler->SubmitGenericJob(&CountRun, &runs, 1, 0, 0.0f, uint64_t(kJobs + i), 0));
    mpScheduler->ResumeQueue(1);
    EXPECT_EQ(mpScheduler->Wait(blocked, nullptr), eJobResult_Success);
    EXPECT_TRUE(seen.seenInJob.load());
    EXPECT_EQ(seen.result.load(), eJobResult_Failed);
    EXPECT_EQ(mpScheduler->Wait(JobHandleBase::Combine(after.data(), 2 * kJobs), nullptr), eJobResult_Success);
    EXPECT_EQ(runs.load(), 3 * kJobs - 1);
}

// A job that hands back a continuation of another queue.
class ContinueIntoJob : public Job {
public:
    ContinueIntoJob(Job* continuation) : Job(1, 0, 0.0f, 0, 0), mpContinuation(continuation) {}
    Job* Run(JobWorker*) override {
        mResult = 0;
        return mpContinuation;
    }
    Job* mpContinuation;
};

TEST_F(JobSchedulerTest, JobsOfQueuesOutsideTheValidOnesAreRefused) {
    Start(2);
    const int32_t queues[] = {-1, 3, 1000, -2147483647 - 1};
    for (const int32_t queue : queues) {
        SCOPED_TRACE(queue);
        std::atomic<int> runs{0};
        JobHandleBase submitted = mpScheduler->SubmitGenericJob(&CountRun, &runs, queue, 0, 0.0f, 0, 0);
        EXPECT_EQ(mpScheduler->Wait(submitted, nullptr), eJobResult_Failed);

        ResultJob* executed = new ResultJob(0, queue);
        JobHandleBase executedHandle(executed);
        EXPECT_EQ(mpScheduler->Execute(executed, nullptr), eJobResult_Failed);
        EXPECT_EQ(executed->mRuns.load(), 0);

        ResultJob* continuation = new ResultJob(0, queue);
        JobHandleBase continuationHandle(continuation);
        ContinueIntoJob* first = new ContinueIntoJob(continuation);
        JobHandleBase firstHandle(first);
        mpScheduler->Submit(first);
        EXPECT_EQ(mpScheduler->Wait(continuationHandle, nullptr), eJobResult_Failed);
        EXPECT_EQ(continuation->mRuns.load(), 0);
        EXPECT_EQ(runs.load(), 0);

        mpScheduler->PauseQueue(queue);  // ignored
        mpScheduler->ResumeQueue(queue);
    }
    std::atomic<int> runs{0};
    EXPECT_EQ(mpScheduler->Wait(mpScheduler->SubmitGenericJob(&CountRun, &runs, 1, 0, 0.0f, 0, 0), nullptr), 0);
    EXPECT_EQ(runs.load(), 1);
}

// Two threads pause and resume queue 1 over and over while jobs flow. A pause
// returns only once the queue is parked, whichever thread parked it.
TEST_F(JobSchedulerTest, PausesAndResumesRacingFromTwoThreadsStayConsistent) {
    Start(2);
    std::atomic<bool> stop{false};
    std::atomic<int> runs{0};
    std::atomic<int> ranWhilePaused{0};
    std::atomic<int> pausedHolders{0};
    struct Probe {
        std::atomic<int>* runs;
        std::atomic<int>* pausedHolders;
        std::atomic<int>* ranWhilePaused;
    } probe{&runs, &pausedHolders, &ranWhilePaused};
    auto probeRun = [](void* self, JobWorker*) {
        Probe* p = static_cast<Probe*>(self);
        if (p->pausedHolders->load() > 0) p->ranWhilePaused->fetch_add(1);
        p->runs->fetch_add(1);
    };
    auto pauser = [&]() {
        for (int i = 0; i < 40; ++i) {
            mpScheduler->PauseQueue(1);
            pausedHolders.fetch_add(1);
            Thread::Sleep(0);
            pausedHolders.fetch_sub(1);
            mpScheduler->ResumeQueue(1);
        }
    };
    // The probes use this stack frame: all of them finish before it goes.
    std::vector<JobHandleBase> probes;
    std::thread feeder([&] {
        while (!stop) {
            probes.push_back(mpScheduler->SubmitGenericJob(+probeRun, &probe, 1, 0, 0.0f, 0, 0));
            Thread::Sleep(0);
        }
    });
    std::thread first(pauser), second(pauser);
    first.join();
    second.join();
    stop = true;
    feeder.join();
    mpScheduler->Wait(JobHandleBase::Combine(probes.data(), static_cast<uint32_t>(probes.size())), nullptr);
    EXPECT_EQ(ranWhilePaused.load(), 0);
    std::atomic<int> after{0};
    EXPECT_EQ(mpScheduler->Wait(mpScheduler->SubmitGenericJob(&CountRun, &after, 1, 0, 0.0f, 0, 0), nullptr), 0);
    EXPECT_EQ(after.load(), 1);
}

}  // namespace
