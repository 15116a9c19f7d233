// The frame hand-off between the main thread and the render thread: slot
// rotation, frame numbers, nesting, flushes, memory-shortfall retries, the
// inline mode and shutdown. Frames are observed through their frame
// callbacks, which the render side runs before it executes each frame.

#include "GameEngine/render/core/RenderThread.h"

#include "GameEngine/core/Event.h"
#include "GameEngine/core/EventPool.h"
#include "GameEngine/core/JobScheduler.h"
#include "GameEngine/core/LinearHeap.h"
#include "GameEngine/core/Thread.h"
#include "GameEngine/core/ThreadTempHeap.h"
#include "GameEngine/render/core/RenderFrame.h"
#include "GameEngine/render/core/RenderFrameContext.h"

#include "GatedJob.h"
#include "GameEngine/core/Service.h"
#include "GameEngine/handles/HandleObjectInfoRegistry.h"
#include "GameEngine/handles/ObjectCacheManager.h"
#include "GameEngine/handles/ObjectCacheServices.h"
#include "GameEngine/handles/ResourceMetaOperations.h"
#include "GameEngine/render/core/JobOwner.h"
#include "GameEngine/render/core/K3MeshBuffer.h"

#include "../../support/WaitUntil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

namespace {

// One run of a frame callback.
struct Execution {
    int32_t mFrame = 0;
    int32_t mTag = 0;
    bool mbFailed = false;
    bool mbOnRenderingThread = false;
    int32_t mThreadKind = 0;
    std::string mThreadName;
};

class FrameJournal {
public:
    void Add(const Execution& execution) {
        std::lock_guard<std::mutex> lock(mLock);
        mExecutions.push_back(execution);
    }
    std::vector<Execution> Get() const {
        std::lock_guard<std::mutex> lock(mLock);
        return mExecutions;
    }
    size_t GetCount() const {
        std::lock_guard<std::mutex> lock(mLock);
        return mExecutions.size();
    }
    // The frames that ran to completion, as (frame, tag) in order.
    std::vector<std::pair<int32_t, int32_t>> GetCompleted() const {
        std::vector<std::pair<int32_t, int32_t>> completed;
        for (const Execution& e : Get()) {
            if (!e.mbFailed)
                completed.emplace_back(e.mFrame, e.mTag);
        }
        return completed;
    }

private:
    mutable std::mutex mLock;
    std::vector<Execution> mExecutions;
};

// The argument of a frame callback, in the frame's own heap.
struct Probe {
    FrameJournal* mpJournal;
    int32_t mFrame;
    int32_t mTag;
    int32_t mFailuresLeft;   // each failure reports a shortfall
    Event* mpGate;           // waited for before the first run, when set
};

bool RunProbe(void* argument) {
    Probe& probe = *static_cast<Probe*>(argument);
    if (probe.mpGate) {
        probe.mpGate->Wait();
        probe.mpGate = nullptr;
    }
    Execution execution;
    execution.mFrame = probe.mFrame;
    execution.mTag = probe.mTag;
    execution.mbOnRenderingThread = IsRenderingThread();
    execution.mThreadKind = Thread::GetCurrentKind();
    execution.mThreadName = Thread::GetCurrentName();
    execution.mbFailed = probe.mFailuresLeft > 0;
    if (execution.mbFailed) {
        --probe.mFailuresLeft;
        ThreadTempHeap::AddFailedHeapBytes(4096);
    }
    probe.mpJournal->Add(execution);
    return !execution.mbFailed;
}

struct ProbeOptions {
    int32_t mTag = 0;
    int32_t mFailures = 0;
    Event* mpGate = nullptr;
};

// Queues a probe on the slot being built.
void AddProbe(FrameJournal& journal, const ProbeOptions& options = {}) {
    RenderFrameContext* const context = GetCurrentRenderFrame();
    ASSERT_NE(nullptr, context);
    void* const memory = context->GetHeap().Alloc(sizeof(Probe), alignof(Probe));
    auto* const probe = new (memory)
        Probe{&journal, GetCurrentRenderFrameNumber(), options.mTag, options.mFailures, options.mpGate};
    context->AddFrameCallback(&RunProbe, probe);
}

// Opens a frame (a nested one when the current slot has its frame) and
// queues a probe on it.
void BuildFrame(FrameJournal& journal, const ProbeOptions& options = {}) {
    RenderThread::BeginRenderFrame();
    AddProbe(journal, options);
}

void SubmitFrame(FrameJournal& journal, const ProbeOptions& options = {}) {
    BuildFrame(journal, options);
    RenderThread::EndFrame();
}

std::vector<std::pair<int32_t, int32_t>> Frames(int32_t first, int32_t count) {
    std::vector<std::pair<int32_t, int32_t>> frames;
    for (int32_t i = 0; i < count; ++i)
        frames.emplace_back(first + i, 0);
    return frames;
}

class RenderThreadTest : public testing::Test {
protected:
    void SetUp() override {
        Thread::Initialize();
        RenderThread::SetMultithreaded(true);
    }
    void TearDown() override {
        RenderThread::Shutdown();
        RenderThread::SetMultithreaded(true);
    }
};

// A fresh process: nothing has advanced the frame counter yet.
void CheckFirstFrameNumbers() {
    Thread::Initialize();
    RenderThread::Create();
    const int32_t first = GetCurrentRenderFrameNumber();
    RenderThread::EndFrame();
    const int32_t second = GetCurrentRenderFrameNumber();
    RenderThread::Shutdown();
    std::exit(first == 2 && second == 3 ? 0 : 1);
}

TEST_F(RenderThreadTest, TheFirstFrameBuiltIsFrameTwo) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(CheckFirstFrameNumbers(), testing::ExitedWithCode(0), "");
}

TEST_F(RenderThreadTest, WithoutARenderThreadEveryCallDoesNothing) {
    const std::vector<std::pair<const char*, std::function<void()>>> calls = {
        {"EndFrame", [] { RenderThread::EndFrame(); }},
        {"Flush", [] { RenderThread::Flush(); }},
        {"ReleaseDevice", [] { RenderThread::ReleaseDevice(); }},
        {"HandOverResources", [] { RenderThread::HandOverResources(); }},
        {"SubmitRetrySlots", [] { RenderThread::SubmitRetrySlots(); }},
        {"ClearFrameContent", [] { RenderThread::ClearFrameContent(); }},
        {"Shutdown", [] { RenderThread::Shutdown(); }},
    };
    for (int pass = 0; pass < 2; ++pass) {
        // Before the first Create, then after a Shutdown.
        for (const auto& [name, call] : calls) {
            SCOPED_TRACE(name);
            call();
            EXPECT_FALSE(RenderThreadExists());
            EXPECT_FALSE(RenderThread::BeginRenderFrame());
            EXPECT_EQ(nullptr, GetCurrentRenderFrame());
            EXPECT_EQ(nullptr, GetBuildingRenderFrame());
            EXPECT_EQ(0, GetCurrentRenderFrameNumber());
            EXPECT_EQ(nullptr, RenderThread::GetLock(0));
            EXPECT_TRUE(IsRenderingThread());
        }
        RenderThread::Create();
        RenderThread::Shutdown();
    }
}

TEST_F(RenderThreadTest, FramesRunInOrderOnTheRenderThreadWithAtMostThreeInFlight) {
    RenderThread::Create();
    ASSERT_TRUE(RenderThreadExists());
    EXPECT_FALSE(IsRenderingThread());
    EXPECT_NE(nullptr, RenderThread::GetLock(0));
    EXPECT_EQ(nullptr, RenderThread::GetLock(1));

    FrameJournal journal;
    const int32_t first = GetCurrentRenderFrameNumber();
    constexpr int32_t kFrames = 200;
    for (int32_t i = 0; i < kFrames; ++i) {
        SubmitFrame(journal);
        EXPECT_LE(RenderThread::GetFramesInFlight(), RenderThread::kMaxFramesInFlight);
    }
    EXPECT_EQ(first + kFrames, GetCurrentRenderFrameNumber());
    RenderThread::Flush();
    EXPECT_EQ(0, RenderThread::GetFramesInFlight());

    EXPECT_EQ(Frames(first, kFrames), journal.GetCompleted());
    for (const Execution& e : journal.Get()) {
        EXPECT_TRUE(e.mbOnRenderingThread);
        EXPECT_EQ(eThreadKind_Render, e.mThreadKind);
        EXPECT_EQ("RenderThread", e.mThreadName);
    }
}

// With three slots taken, EndFrame submits the fourth and waits for one to
// come back, so a fourth frame in flight is seen only while it waits.
TEST_F(RenderThreadTest, EndFrameWaitsWhileThreeFramesAreAhead) {
    RenderThread::Create();
    FrameJournal journal;
    Event gate;
    const int32_t first = GetCurrentRenderFrameNumber();
    SubmitFrame(journal, {0, 0, &gate});
    SubmitFrame(journal);
    SubmitFrame(journal);
    EXPECT_EQ(3, RenderThread::GetFramesInFlight());

    std::atomic<bool> bEndFrameReturned{false};
    std::atomic<bool> bSawMainWaiting{false};
    std::thread opener([&] {
        if (WaitUntil([] { return RenderThread::GetFramesInFlight() == 4; }))
            bSawMainWaiting = !bEndFrameReturned.load();
        gate.Set();
    });
    SubmitFrame(journal);
    bEndFrameReturned = true;
    opener.join();
    EXPECT_TRUE(bSawMainWaiting);
    EXPECT_LE(RenderThread::GetFramesInFlight(), 3);
    RenderThread::Flush();
    EXPECT_EQ(Frames(first, 4), journal.GetCompleted());
}

TEST_F(RenderThreadTest, NestedSlotsShareTheFrameNumberAndRunInnermostFirst) {
    RenderThread::Create();
    FrameJournal journal;
    const int32_t frame = GetCurrentRenderFrameNumber();
    for (int32_t level = 0; level <= RenderThread::kMaxStackTop; ++level) {
        SCOPED_TRACE(level);
        EXPECT_TRUE(RenderThread::BeginRenderFrame());
        EXPECT_EQ(frame, GetCurrentRenderFrameNumber());
        AddProbe(journal, {level});
        EXPECT_EQ(frame, GetBuildingRenderFrame()->mFrameNumber);
    }
    // The stack is full.
    EXPECT_FALSE(RenderThread::BeginRenderFrame());
    EXPECT_EQ(frame, GetCurrentRenderFrameNumber());

    for (int32_t level = RenderThread::kMaxStackTop; level >= 0; --level)
        RenderThread::EndFrame();
    EXPECT_EQ(frame + 1, GetCurrentRenderFrameNumber());
    RenderThread::Flush();
    const std::vector<std::pair<int32_t, int32_t>> expected = {{frame, 3}, {frame, 2}, {frame, 1}, {frame, 0}};
    EXPECT_EQ(expected, journal.GetCompleted());
}

// Every flush returns with everything submitted finished and nothing held.
TEST_F(RenderThreadTest, FlushFinishesEverythingAndNeverHangs) {
    struct FlushCase {
        const char* mpName;
        std::function<void(FrameJournal&)> mBefore;   // what is in flight or open
        int32_t mOpenLevels;                      // nested slots still open at the flush
    };
    const std::vector<FlushCase> cases = {
        {"nothing in flight", [](FrameJournal&) {}, 0},
        {"a held frame",
         [](FrameJournal& journal) {
             SubmitFrame(journal);
             // Executed and kept to be shown again.
             WaitUntil([&] { return journal.GetCount() == 1; });
         },
         0},
        {"three frames ahead",
         [](FrameJournal& journal) {
             for (int i = 0; i < 3; ++i)
                 SubmitFrame(journal);
         },
         0},
        {"nested frames submitted",
         [](FrameJournal& journal) {
             BuildFrame(journal);
             BuildFrame(journal);
             RenderThread::EndFrame();
             RenderThread::EndFrame();
         },
         0},
        {"a nested slot open",
         [](FrameJournal& journal) {
             SubmitFrame(journal);
             BuildFrame(journal);
             BuildFrame(journal);
         },
         1},
        {"the slot stack full",
         [](FrameJournal& journal) {
             SubmitFrame(journal);
             for (int i = 0; i <= RenderThread::kMaxStackTop; ++i)
                 BuildFrame(journal);
         },
         3},
    };
    for (const FlushCase& c : cases) {
        SCOPED_TRACE(c.mpName);
        RenderThread::Create();
        FrameJournal journal;
        c.mBefore(journal);
        const size_t submittedProbes = journal.GetCount();
        RenderThread::Flush();
        EXPECT_EQ(0, RenderThread::GetFramesInFlight());
        EXPECT_GE(journal.GetCount(), submittedProbes);
        // A second flush, with nothing in flight, only takes the device back.
        RenderThread::Flush();
        for (int32_t level = 0; level < c.mOpenLevels; ++level)
            RenderThread::EndFrame();
        RenderThread::Flush();
        EXPECT_EQ(0, RenderThread::GetFramesInFlight());
        RenderThread::Shutdown();
    }
}

// A frame whose uploads fail for lack of memory goes back with the frames
// submitted after it, and they run again in order before newer frames.
TEST_F(RenderThreadTest, AMemoryShortfallResubmitsTheFailedFrameAndTheLaterOnesInOrder) {
    struct RetryCase {
        const char* mpName;
        bool mbMainWaitsForASlot;                 // the failure comes while EndFrame waits
        std::function<void(FrameJournal&)> mResubmit;  // what brings the frames back
    };
    const std::vector<RetryCase> cases = {
        {"resubmitted by the next EndFrame", false, [](FrameJournal& journal) { SubmitFrame(journal); }},
        {"resubmitted by the slot acquisition", true, [](FrameJournal&) {}},
        {"resubmitted by a hand-over", false, [](FrameJournal&) { RenderThread::HandOverResources(); }},
        {"resubmitted by a nested opening", false,
         [](FrameJournal& journal) {
             BuildFrame(journal);
             RenderThread::BeginRenderFrame();
             RenderThread::EndFrame();
             RenderThread::EndFrame();
         }},
    };
    for (const RetryCase& c : cases) {
        SCOPED_TRACE(c.mpName);
        RenderThread::Create();
        FrameJournal journal;
        Event gate;
        const int32_t failing = GetCurrentRenderFrameNumber();
        SubmitFrame(journal, {0, 1, &gate});
        SubmitFrame(journal);
        SubmitFrame(journal);
        if (c.mbMainWaitsForASlot) {
            std::thread opener([&] {
                WaitUntil([] { return RenderThread::GetFramesInFlight() == 4; });
                gate.Set();
            });
            SubmitFrame(journal);
            opener.join();
        } else {
            gate.Set();
            // All three went back to the main thread.
            EXPECT_TRUE(WaitUntil([] { return RenderThread::GetFramesInFlight() == 0; }));
            c.mResubmit(journal);
        }
        RenderThread::Flush();

        const std::vector<Execution> executions = journal.Get();
        ASSERT_FALSE(executions.empty());
        EXPECT_EQ(failing, executions[0].mFrame);
        EXPECT_TRUE(executions[0].mbFailed);
        const std::vector<std::pair<int32_t, int32_t>> completed = journal.GetCompleted();
        ASSERT_GE(completed.size(), 3u);
        for (size_t i = 0; i < completed.size(); ++i)
            EXPECT_EQ(failing + int32_t(i), completed[i].first) << i;
        RenderThread::Shutdown();
    }
}

// Holds a worker until the test opens it.
struct HeldJob {
    std::atomic<bool> mbEntered{false};
    Event mOpen;
    static void Run(void* self, JobWorker*) {
        HeldJob& job = *static_cast<HeldJob*>(self);
        job.mbEntered = true;
        job.mOpen.Wait();
    }
};

// A frame whose job is still running is tried again later, and the frames
// behind it wait for it rather than overtaking it.
TEST_F(RenderThreadTest, AFrameNotReadyIsRetriedAndKeepsItsPlace) {
    if (!EventPool::IsInitialized())
        EventPool::Initialize();
    ASSERT_TRUE(JobScheduler::Initialize(1));
    HeldJob held;
    const JobHandleBase jobs = GetJobScheduler()->SubmitGenericJob(&HeldJob::Run, &held, 0, 0, 0.0f, 0, 0);
    ASSERT_TRUE(WaitUntil([&] { return held.mbEntered.load(); }));

    RenderThread::Create();
    FrameJournal journal;
    const int32_t first = GetCurrentRenderFrameNumber();
    RenderThread::BeginRenderFrame();
    GetCurrentRenderFrame()->QueueJobWait(jobs, false);
    AddProbe(journal);
    RenderThread::EndFrame();
    SubmitFrame(journal);
    SubmitFrame(journal);
    EXPECT_EQ(0u, journal.GetCount());

    held.mOpen.Set();
    RenderThread::Flush();
    EXPECT_EQ(Frames(first, 3), journal.GetCompleted());
    RenderThread::Shutdown();
    JobScheduler::Shutdown();
}

// Notes which thread ran it.
struct DeviceJobProbe {
    std::atomic<bool> mbRan{false};
    std::atomic<bool> mbOnRenderThread{false};
    static void Run(void* self, JobWorker*) {
        DeviceJobProbe& probe = *static_cast<DeviceJobProbe*>(self);
        probe.mbOnRenderThread = IsRenderingThread() && !Thread::IsMainThread();
        probe.mbRan = true;
    }
};

// While no worker may use the device, a device job that a frame waits for
// runs on the render thread itself: the frame becomes ready and runs with
// nobody on the main thread waiting for it.
TEST_F(RenderThreadTest, ADeviceJobAFrameWaitsForRunsOnTheRenderThread) {
    if (!EventPool::IsInitialized())
        EventPool::Initialize();
    ASSERT_TRUE(JobScheduler::Initialize(1));
    ASSERT_EQ(0u, GetJobScheduler()->GetDeviceJobLimit());
    RenderThread::Create();
    FrameJournal journal;
    DeviceJobProbe probe;
    JobOwnerBase owner;
    owner.SetJob(GetJobScheduler()->SubmitGenericJob(&DeviceJobProbe::Run, &probe, 1, 0, 0.0f, 0, Job::kFlagDevice));
    const int32_t first = GetCurrentRenderFrameNumber();
    RenderThread::BeginRenderFrame();
    GetCurrentRenderFrame()->QueueJobFinish(&owner, nullptr, nullptr);
    AddProbe(journal);
    RenderThread::EndFrame();
    EXPECT_TRUE(WaitUntil([&] { return journal.GetCount() == 1; }));
    EXPECT_TRUE(probe.mbRan.load());
    EXPECT_TRUE(probe.mbOnRenderThread.load());
    EXPECT_EQ(Frames(first, 1), journal.GetCompleted());
    RenderThread::Shutdown();
    JobScheduler::Shutdown();
}

// The main thread's answer to a failed job: a new job, or giving up.
struct JobRetry {
    int32_t mNewJobResult = -1;   // -1: give up
    std::atomic<int32_t> mCalls{0};
    std::atomic<bool> mbOffTheMainThread{false};
    static bool Run(void* argument, JobOwnerBase* owner) {
        JobRetry& retry = *static_cast<JobRetry*>(argument);
        retry.mCalls.fetch_add(1);
        if (!Thread::IsMainThread())
            retry.mbOffTheMainThread = true;
        if (retry.mNewJobResult < 0)
            return false;
        owner->SetJob(SubmitGatedJob(retry.mNewJobResult, nullptr));
        retry.mNewJobResult = -1;
        return true;
    }
};

// A frame whose job failed goes back with the frames behind it; the main
// thread runs the retry, and all of them run in order, none dropped.
TEST_F(RenderThreadTest, AFailedJobIsRetriedOnTheMainThreadAndTheFramesKeepTheirOrder) {
    struct JobRetryCase {
        const char* mpName;
        int32_t mNewJobResult;
        bool mbSucceeded;
    };
    const JobRetryCase cases[] = {
        {"a new job succeeds", eJobResult_Success, true},
        {"given up", -1, false},
    };
    if (!EventPool::IsInitialized())
        EventPool::Initialize();
    ASSERT_TRUE(JobScheduler::Initialize(1));
    for (const JobRetryCase& c : cases) {
        SCOPED_TRACE(c.mpName);
        RenderThread::Create();
        FrameJournal journal;
        JobOwnerBase owner;
        JobRetry retry;
        retry.mNewJobResult = c.mNewJobResult;
        Event gate;
        owner.SetJob(SubmitGatedJob(eJobResult_Failed, &gate));
        const int32_t first = GetCurrentRenderFrameNumber();
        RenderThread::BeginRenderFrame();
        GetCurrentRenderFrame()->QueueJobFinish(&owner, &JobRetry::Run, &retry);
        AddProbe(journal);
        RenderThread::EndFrame();
        SubmitFrame(journal);
        gate.Set();
        EXPECT_TRUE(WaitUntil([] { return RenderThread::GetFramesInFlight() == 0; }));
        EXPECT_EQ(0u, journal.GetCount());
        SubmitFrame(journal);
        RenderThread::Flush();
        EXPECT_EQ(Frames(first, 3), journal.GetCompleted());
        EXPECT_EQ(1, retry.mCalls.load());
        EXPECT_FALSE(retry.mbOffTheMainThread.load());
        EXPECT_EQ(c.mbSucceeded, owner.IsSucceeded());
        RenderThread::Shutdown();
    }
    JobScheduler::Shutdown();
}

// The object cache's requests to the renderer while it frees memory.
class FreeingRecorder final : public ObjectCacheRenderService {
public:
    GraphicsMemoryInfo GetGraphicsMemoryInfo() override { return GraphicsMemoryInfo{}; }
    void ReleaseUnusedRenderResources(uint32_t) override { mFrees.fetch_add(1); }
    void FlushDeferredRenderReleases() override {}
    std::atomic<int32_t> mFrees{0};
};

// Memory is freed for a frame that lacked it, whether its uploads failed
// on the render side or its staging could not be had while it was built
// (its draws were skipped); a frame back only for a failed job frees
// nothing.
TEST_F(RenderThreadTest, MemoryIsFreedOnlyForFramesThatLackedIt) {
    struct FreeingCase {
        const char* mpName;
        std::function<void(FrameJournal&)> mBuild;   // the first frame's content
        bool mbSentBack;                              // to the main thread for a retry
        bool mbFreed;
    };
    JobOwnerBase owner;
    JobRetry retry;
    const std::vector<FreeingCase> cases = {
        {"nothing lacking", [](FrameJournal& journal) { AddProbe(journal); }, false, false},
        {"an upload shortfall", [](FrameJournal& journal) { AddProbe(journal, {0, 1}); }, true, true},
        {"staging not to be had",
         [](FrameJournal& journal) {
             Ptr<K3MeshBuffer> buffer = new K3MeshBuffer;
             EXPECT_EQ(nullptr, GetCurrentRenderFrame()->QueueGFXResourceUpload(buffer, 0, 0xFFFFFFF0u, -1));
             AddProbe(journal);
         },
         false, true},
        {"a failed job",
         [&](FrameJournal& journal) {
             owner.SetJob(GetJobScheduler()->GetCompletedJob(eJobResult_Failed));
             GetCurrentRenderFrame()->QueueJobFinish(&owner, &JobRetry::Run, &retry);
             AddProbe(journal);
         },
         true, false},
    };
    if (!EventPool::IsInitialized())
        EventPool::Initialize();
    ASSERT_TRUE(JobScheduler::Initialize(1));
    InstallHandleMetaOperationDefaults();
    ASSERT_TRUE(HandleObjectInfoRegistry::Initialize());
    InstallHandleServices();
    FreeingRecorder recorder;
    const ScopedService<ObjectCacheRenderService> installed(recorder);
    auto* const cache = new ObjectCacheManager();
    for (const FreeingCase& c : cases) {
        SCOPED_TRACE(c.mpName);
        RenderThread::Create();
        FrameJournal journal;
        const int32_t first = GetCurrentRenderFrameNumber();
        recorder.mFrees = 0;
        RenderThread::BeginRenderFrame();
        c.mBuild(journal);
        RenderThread::EndFrame();
        if (c.mbSentBack)
            EXPECT_TRUE(WaitUntil([] { return RenderThread::GetFramesInFlight() == 0; }));
        else
            EXPECT_TRUE(WaitUntil([&] { return journal.GetCount() == 1; }));
        // A frame sent back is resubmitted by the next one.
        SubmitFrame(journal);
        RenderThread::Flush();
        EXPECT_EQ(Frames(first, 2), journal.GetCompleted());
        EXPECT_EQ(c.mbFreed, recorder.mFrees.load() > 0);
        RenderThread::Shutdown();
    }
    delete cache;
    HandleObjectInfoRegistry::Shutdown();
    RemoveHandleServices();
    JobScheduler::Shutdown();
}

TEST_F(RenderThreadTest, WithMultithreadingOffEndFrameExecutesTheSlotOnTheMainThread) {
    RenderThread::Create();
    FrameJournal journal;
    SubmitFrame(journal);
    RenderThread::SetMultithreaded(false);
    EXPECT_FALSE(RenderThread::IsMultithreaded());
    EXPECT_TRUE(IsRenderingThread());
    EXPECT_EQ(1u, journal.GetCount());

    const int32_t frame = GetCurrentRenderFrameNumber();
    SubmitFrame(journal, {1});
    // Executed before EndFrame returned, without a flush.
    ASSERT_EQ(2u, journal.GetCount());
    Execution inlineRun = journal.Get()[1];
    EXPECT_EQ(frame, inlineRun.mFrame);
    EXPECT_EQ(eThreadKind_Main, inlineRun.mThreadKind);
    EXPECT_TRUE(inlineRun.mbOnRenderingThread);
    EXPECT_EQ(frame + 1, GetCurrentRenderFrameNumber());

    // Nested slots run innermost first; a shortfall is retried in place.
    BuildFrame(journal, {2});
    BuildFrame(journal, {3, 1});
    RenderThread::EndFrame();
    RenderThread::EndFrame();
    const std::vector<std::pair<int32_t, int32_t>> inlineFrames = {{frame, 1}, {frame + 1, 3}, {frame + 1, 2}};
    std::vector<std::pair<int32_t, int32_t>> completed = journal.GetCompleted();
    completed.erase(completed.begin());
    EXPECT_EQ(inlineFrames, completed);

    // Back on: frames go to the render thread again.
    RenderThread::SetMultithreaded(true);
    const size_t before = journal.GetCount();
    SubmitFrame(journal, {4});
    RenderThread::Flush();
    ASSERT_EQ(before + 1, journal.GetCount());
    EXPECT_EQ(eThreadKind_Render, journal.Get().back().mThreadKind);
}

// Shutdown ends the frame being built, finishes everything and joins.
TEST_F(RenderThreadTest, ShutdownRunsEverySubmittedFrameAndStopsTheThread) {
    struct ShutdownCase {
        const char* mpName;
        bool mbMultithreaded;
        int32_t mSubmitted;
        int32_t mNestedOpen;
    };
    const ShutdownCase cases[] = {
        {"idle", true, 0, 0},
        {"frames in flight", true, 3, 0},
        {"a nested slot open", true, 2, 1},
        {"multithreading off", false, 2, 0},
    };
    for (const ShutdownCase& c : cases) {
        SCOPED_TRACE(c.mpName);
        RenderThread::SetMultithreaded(c.mbMultithreaded);
        RenderThread::Create();
        FrameJournal journal;
        const int32_t first = GetCurrentRenderFrameNumber();
        for (int32_t i = 0; i < c.mSubmitted; ++i)
            SubmitFrame(journal);
        BuildFrame(journal);   // the frame being built
        for (int32_t i = 0; i < c.mNestedOpen; ++i)
            BuildFrame(journal, {1});
        RenderThread::Shutdown();
        EXPECT_FALSE(RenderThreadExists());
        EXPECT_EQ(0, GetCurrentRenderFrameNumber());
        const std::vector<std::pair<int32_t, int32_t>> completed = journal.GetCompleted();
        // Shutdown ends one frame: the one being built, or the open nested
        // one, whose parent is then left unsubmitted.
        EXPECT_EQ(size_t(c.mSubmitted + 1), completed.size());
        for (int32_t i = 0; i < c.mSubmitted; ++i)
            EXPECT_EQ(first + i, completed[size_t(i)].first);
        RenderThread::SetMultithreaded(true);
    }
}

} // namespace
