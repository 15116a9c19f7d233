// The frame's upload queue processed directly (the render thread's use of
// the results is in RenderThreadTest): where staging memory comes from and
// what happens when none can be had, buffer uploads reaching their
// resource, and jobs that must finish before the frame runs.

#include "GameEngine/render/core/RenderFrameContext.h"

#include "GameEngine/core/AsyncHeap.h"
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/core/Event.h"
#include "GameEngine/core/EventPool.h"
#include "GameEngine/core/JobScheduler.h"
#include "GameEngine/core/LinearHeap.h"
#include "GameEngine/core/Thread.h"
#include "GameEngine/core/ThreadTempHeap.h"
#include "GameEngine/render/core/JobOwner.h"

#include "GatedJob.h"
#include "../../support/ConsoleCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Half of this, 32768 bytes, is the staging threshold the first test checks, so changing the page
// size moves which heap each case lands in.
constexpr uint32_t kPageSize = 65536;

// Pool bytes in use (the empty pool counts its own bookkeeping).
uint32_t GetAsyncHeapUsed() {
    // The zero start keeps the result defined should GetUsage write nothing; the case that runs
    // without the async heap calls this too.
    uint32_t used = 0;
    AsyncHeap::GetUsage(&used, nullptr);
    return used;
}

// A device object that keeps what it was sent; it refuses while told to,
// recording a shortfall or not.
class RecordingResource : public K3GFXResource {
public:
    // The size has to cover the upload's offset as well as its bytes, because Update copies to
    // offset without checking the end of mBytes.
    explicit RecordingResource(uint32_t size) : mBytes(size, 0) {}
    // A refusal returns before the copy, so mUpdates counts accepted uploads only and mBytes keeps
    // its old content.
    bool Update(const void* data, uint32_t size, uint32_t offset) override {
        if (mRefusals > 0) {
            // One refusal is used up per call: with mRefusals at 1 the first attempt fails and a
            // second one goes through.
            --mRefusals;
            // The return value is false either way. The bytes added to the thread's
            // failed-graphics count are what lets ProcessUploads tell a lack of device memory from
            // a refusal that no freed memory would mend.
            if (mRefusalShortfall)
                ThreadTempHeap::AddFailedGraphicsBytes(mRefusalShortfall);
            return false;
        }
        std::memcpy(mBytes.data() + offset, data, size);
        ++mUpdates;
        return true;
    }
    std::vector<uint8_t> mBytes;
    int32_t mUpdates = 0;
    int32_t mRefusals = 0;
    uint32_t mRefusalShortfall = 0;
};

class RenderFrameContextTest : public testing::Test {
protected:
    void SetUp() override { Thread::Initialize(); }
    void TearDown() override {
        // The staging test shuts the async heap down itself at the end of each case, and some
        // tests never start it. The check covers those, and still cleans up when a failed ASSERT
        // leaves a test body early.
        if (AsyncHeap::IsInitialized())
            AsyncHeap::Shutdown();
    }

    // Fixture members are destroyed after TearDown, so this heap is still alive when the async
    // heap shuts down.
    LinearHeap mHeap{kPageSize};
};

TEST_F(RenderFrameContextTest, StagingComesFromTheFrameHeapTheAsyncHeapOrTheEngineHeap) {
    enum Source { eFrameHeap, eAsyncHeap, eEngineHeap };
    struct StagingCase {
        const char* mpName;
        uint32_t mSize;
        bool mbAsyncHeap;
        Source mSource;
    };
    // A request of exactly the threshold still comes from the frame heap; 16 bytes more, 32784, is
    // the smallest step tried that goes elsewhere.
    const uint32_t threshold = RenderFrameContext::GetLargeStagingThreshold(mHeap);
    ASSERT_EQ(kPageSize / 2, threshold);
    const StagingCase cases[] = {
        {"small", 48, true, eFrameHeap},
        {"half a page", threshold, true, eFrameHeap},
        {"above half a page", threshold + 16, true, eAsyncHeap},
        {"above half a page without the async heap", threshold + 16, false, eEngineHeap},
    };
    for (const StagingCase& c : cases) {
        SCOPED_TRACE(c.mpName);
        // The previous case ended by shutting the async heap down, so skipping this is enough to
        // leave the last case without one and send its staging to the engine heap.
        if (c.mbAsyncHeap) {
            ASSERT_TRUE(AsyncHeap::Initialize());
        }
        // Taken before anything is queued, because even an empty pool reports some bytes; later
        // checks compare with this value and not with zero.
        const uint32_t asyncEmpty = GetAsyncHeapUsed();
        mHeap.Reset();
        RenderFrameContext context(mHeap, 5);
        // The 64 spare bytes make room for the upload offset: the 48-byte case gets a 112-byte
        // resource and fills bytes 64 to 111.
        RecordingResource resource(c.mSize + 64);
        uint8_t* const staging = static_cast<uint8_t*>(context.QueueGFXResourceUpload(&resource, 64, c.mSize, -1));
        ASSERT_NE(nullptr, staging);
        EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(staging) % 16);
        // The resource carries the context's frame number from the moment of queueing, before any
        // upload is processed.
        EXPECT_EQ(5u, resource.GetLastUsedFrame());
        // A negative index means the address lies in none of the frame heap's pages. With the
        // async heap's usage this settles the source: the engine heap case must fail both tests.
        const bool bInFrameHeap = mHeap.FindPageIndex(staging) >= 0;
        EXPECT_EQ(c.mSource == eFrameHeap, bInFrameHeap);
        EXPECT_EQ(c.mSource == eAsyncHeap, GetAsyncHeapUsed() > asyncEmpty);
        // Read after the staging was allocated, so the count includes it and must fall once the
        // upload is done.
        const uint64_t engineBytes = EngineHeap::GetBytesInUse();
        // The byte pattern wraps at 256 (37 * 7 = 259 is stored as 3) and repeats only every 256
        // bytes, so data copied from a slightly wrong position does not match.
        for (uint32_t i = 0; i < c.mSize; ++i)
            staging[i] = uint8_t(i * 7);

        RenderMemoryShortfall shortfall;
        EXPECT_EQ(RenderFrameContext::eProcess_Done,
                  context.ProcessUploads(shortfall, RenderFrameContext::eProcess_NoWait, 5));
        ASSERT_EQ(1, resource.mUpdates);
        // ASSERT stops at the first wrong byte; an EXPECT could print over thirty thousand
        // failures for the large cases.
        for (uint32_t i = 0; i < c.mSize; ++i)
            ASSERT_EQ(uint8_t(i * 7), resource.mBytes[64 + i]) << i;
        // Heap staging goes as soon as it is uploaded.
        EXPECT_EQ(asyncEmpty, GetAsyncHeapUsed());
        if (c.mSource == eEngineHeap) {
            EXPECT_LT(EngineHeap::GetBytesInUse(), engineBytes);
        }
        if (AsyncHeap::IsInitialized())
            AsyncHeap::Shutdown();
    }
}

TEST_F(RenderFrameContextTest, StagingThatCannotBeHadQueuesNothingAndIsCounted) {
    RenderFrameContext context(mHeap, 3);
    RecordingResource resource(16);
    // Beyond what any heap can answer.
    const uint32_t impossible = 0xFFFFFFF0u;
    EXPECT_EQ(nullptr, context.QueueGFXResourceUpload(&resource, 0, impossible, eGFXKind_DynamicMesh));
    // The whole refused request is counted, not just the part that did not fit.
    EXPECT_EQ(impossible, context.GetStagingShortfall());
    EXPECT_EQ(0u, context.GetQueuedBytes(-1));
    // One failed request does not spoil the context: a later one that fits is queued as usual.
    void* const fits = context.QueueGFXResourceUpload(&resource, 0, 16, eGFXKind_DynamicMesh);
    ASSERT_NE(nullptr, fits);
    std::memset(fits, 0xAB, 16);
    EXPECT_EQ(16u, context.GetQueuedBytes(eGFXKind_DynamicMesh));

    RenderMemoryShortfall shortfall;
    EXPECT_EQ(RenderFrameContext::eProcess_Done,
              context.ProcessUploads(shortfall, RenderFrameContext::eProcess_NoWait, 3));
    // A single update shows that the failed request left no record behind; the resource saw the
    // 16-byte upload alone.
    EXPECT_EQ(1, resource.mUpdates);
    EXPECT_EQ(0xAB, resource.mBytes[15]);
}

TEST_F(RenderFrameContextTest, HeapStagingOfADiscardedFrameIsFreedWithTheFrame) {
    ASSERT_TRUE(AsyncHeap::Initialize());
    const uint32_t empty = GetAsyncHeapUsed();
    // A whole page is above the half-page threshold, so the staging has to come from the async
    // heap.
    RecordingResource resource(kPageSize);
    {
        // The context goes out of scope without ProcessUploads, which would otherwise have freed
        // the staging as it uploaded it.
        RenderFrameContext context(mHeap, 3);
        ASSERT_NE(nullptr, context.QueueGFXResourceUpload(&resource, 0, kPageSize, -1));
    }
    // Destroying the context frees nothing: the staging is tied to the frame heap and is released
    // by its Reset. A heap that is never reset would keep the memory.
    EXPECT_GT(GetAsyncHeapUsed(), empty);
    mHeap.Reset();
    EXPECT_EQ(empty, GetAsyncHeapUsed());
}

// A refusal with a shortfall fails the frame and is retried first; one
// without cannot be mended by freeing memory and is dropped.
TEST_F(RenderFrameContextTest, ARefusedUploadFailsTheFrameOnlyForAShortfall) {
    struct RefusalCase {
        const char* mpName;
        uint32_t mShortfall;
        // Expected from the first ProcessUploads; the second must return eProcess_Done in both
        // cases.
        int32_t mFirstResult;
        int32_t mUpdatesOfTheRefused;
        const char* mpReport;
    };
    const RefusalCase cases[] = {
        {"out of device memory", 4096, RenderFrameContext::eProcess_Failed, 1, ""},
        {"refused for good", 0, RenderFrameContext::eProcess_Done, 0,
         "Render upload: a buffer upload failed without a memory shortfall; dropped\n"},
    };
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.mpName);
        mHeap.Reset();
        RenderFrameContext context(mHeap, 3);
        RecordingResource first(4);
        RecordingResource refusing(4);
        RecordingResource last(4);
        refusing.mRefusals = 1;
        refusing.mRefusalShortfall = c.mShortfall;
        // The refusing resource sits between two willing ones, so the test sees that neither
        // neighbour is lost or sent twice.
        for (RecordingResource* resource : {&first, &refusing, &last})
            std::memset(context.QueueGFXResourceUpload(resource, 0, 4, -1), 1, 4);

        RenderMemoryShortfall shortfall;
        // Capturing starts after queueing, so the text compared below is what the first processing
        // printed.
        ConsoleCapture console;
        EXPECT_EQ(c.mFirstResult, context.ProcessUploads(shortfall, RenderFrameContext::eProcess_NoWait, 3));
        EXPECT_EQ(c.mpReport, console.Text());
        EXPECT_EQ(c.mShortfall, shortfall.mGraphicsBytes);
        EXPECT_EQ(0u, shortfall.mSystemBytes);
        // The same shortfall object goes in again, still holding 4096 in the first case; the
        // processing has to clear it, as the next check shows.
        EXPECT_EQ(RenderFrameContext::eProcess_Done,
                  context.ProcessUploads(shortfall, RenderFrameContext::eProcess_NoWait, 3));
        EXPECT_EQ(0u, shortfall.mGraphicsBytes);
        // Still 1 after two processings: an upload that was accepted is not repeated when the
        // frame is retried.
        EXPECT_EQ(1, first.mUpdates);
        // In the shortfall case the one refusal is spent, so the retry delivers the upload. In the
        // other case it was dropped and the count stays 0.
        EXPECT_EQ(c.mUpdatesOfTheRefused, refusing.mUpdates);
        EXPECT_EQ(1, last.mUpdates);
    }
}

// What the main thread's retry callback did, and what it does next.
struct Retry {
    int32_t mCalls = 0;
    int32_t mNewJobs = 0;         // retries that start a job before giving up
    int32_t mNewJobResult = 0;
    // Returning true promises that the owner now has a new job to wait for; false gives up. The
    // call that gives up is counted too, so mCalls ends one above the number of jobs started when
    // it runs to the end.
    static bool Run(void* argument, JobOwnerBase* owner) {
        Retry& retry = *static_cast<Retry*>(argument);
        ++retry.mCalls;
        if (retry.mNewJobs == 0)
            return false;
        --retry.mNewJobs;
        owner->SetJob(SubmitGatedJob(retry.mNewJobResult, nullptr));
        return true;
    }
};

class RenderFrameContextJobTest : public RenderFrameContextTest {
protected:
    void SetUp() override {
        RenderFrameContextTest::SetUp();
        // The event pool is started once and left running for later tests, since TearDown does not
        // stop it.
        if (!EventPool::IsInitialized())
            EventPool::Initialize();
        // A fatal failure here makes gtest skip the test body but still run TearDown.
        ASSERT_TRUE(JobScheduler::Initialize(2));
    }
    void TearDown() override {
        // The scheduler stops first, so no job is still running when the base class shuts the
        // async heap down.
        JobScheduler::Shutdown();
        RenderFrameContextTest::TearDown();
    }
};

TEST_F(RenderFrameContextJobTest, AFrameIsNotReadyWhileAJobItNeedsRuns) {
    RenderFrameContext context(mHeap, 3);
    JobOwnerBase owner;
    Event gate;
    owner.SetJob(SubmitGatedJob(eJobResult_Success, &gate));
    context.QueueJobFinish(&owner, nullptr, nullptr);
    RenderMemoryShortfall shortfall;
    // The unfinished job stays queued after this answer, so the next call can wait for it.
    EXPECT_EQ(RenderFrameContext::eProcess_NotReady,
              context.ProcessUploads(shortfall, RenderFrameContext::eProcess_NoWait, 3));
    // The gate has to open before the waiting call below, which would otherwise block this thread
    // for good.
    gate.Set();
    // Waiting mode blocks until the job is done.
    EXPECT_EQ(RenderFrameContext::eProcess_Done,
              context.ProcessUploads(shortfall, RenderFrameContext::eProcess_Wait, 3));
    EXPECT_TRUE(owner.IsSucceeded());
}

// A failed job sends the frame back with no shortfall; the main thread's
// retry either starts a new job, which the frame then waits for, or gives
// up, and the frame runs.
TEST_F(RenderFrameContextJobTest, AFailedJobIsRetriedOnTheMainThread) {
    struct RetryCase {
        const char* mpName;
        int32_t mJobResult;
        bool mbCallback;
        Retry mRetry;
        std::vector<int32_t> mResults;   // of each processing, with a requeue after each failure
        int32_t mCalls;
    };
    // The last case in full: the job fails, call 1 starts another failing job and lowers mNewJobs
    // from 1 to 0, the frame fails again, call 2 gives up and the frame runs. That is three
    // processings and two calls. With no callback, a failed job does not hold the frame back at
    // all.
    const std::vector<RetryCase> cases = {
        {"succeeded", eJobResult_Success, true, {}, {RenderFrameContext::eProcess_Done}, 0},
        {"failed without a retry", eJobResult_Failed, false, {}, {RenderFrameContext::eProcess_Done}, 0},
        {"failed and given up", eJobResult_Failed, true, {0, 0, 0},
         {RenderFrameContext::eProcess_Failed, RenderFrameContext::eProcess_Done}, 1},
        {"failed, then the new job succeeds", eJobResult_OutOfMemory, true, {0, 1, eJobResult_Success},
         {RenderFrameContext::eProcess_Failed, RenderFrameContext::eProcess_Done}, 1},
        {"failed twice, then given up", eJobResult_Failed, true, {0, 1, eJobResult_Failed},
         {RenderFrameContext::eProcess_Failed, RenderFrameContext::eProcess_Failed, RenderFrameContext::eProcess_Done},
         2},
    };
    for (const RetryCase& c : cases) {
        SCOPED_TRACE(c.mpName);
        mHeap.Reset();
        RenderFrameContext context(mHeap, 3);
        JobOwnerBase owner;
        owner.SetJob(SubmitGatedJob(c.mJobResult, nullptr));
        // A copy, because Run changes the counters and the table is const.
        Retry retry = c.mRetry;
        context.QueueJobFinish(&owner, c.mbCallback ? &Retry::Run : nullptr, &retry);
        for (const int32_t expected : c.mResults) {
            RenderMemoryShortfall shortfall;
            // A leftover value that ProcessUploads has to overwrite: a failed job must not look
            // like a lack of memory.
            shortfall.mSystemBytes = 77;
            EXPECT_EQ(expected, context.ProcessUploads(shortfall, RenderFrameContext::eProcess_Wait, 3));
            EXPECT_EQ(0u, shortfall.mSystemBytes);
            EXPECT_EQ(0u, shortfall.mGraphicsBytes);
            // Every result list ends in eProcess_Done, so no case leaves the loop with a failed
            // frame waiting to be requeued.
            if (expected == RenderFrameContext::eProcess_Failed)
                context.RequeueJobFinishes();
        }
        EXPECT_EQ(c.mCalls, retry.mCalls);
    }
}

} // namespace

// Records of a frame whose heap has no page left are dropped and counted;
// none is written through a null pointer.
TEST_F(RenderFrameContextTest, RecordsWithoutFrameMemoryAreCountedNotWritten) {
    LinearHeap full(UINT32_MAX);   // no page of that size can be made
    RenderFrameContext context(full, 4);
    int32_t calls = 0;
    context.AddFrameCallback(
        [](void* argument) {
            ++*static_cast<int32_t*>(argument);
            return true;
        },
        &calls);
    // This record needs frame memory as well and is dropped like the callback, so the waiting call
    // below has nothing to wait for.
    context.QueueJobWait(JobHandleBase(), true);
    EXPECT_GT(context.GetStagingShortfall(), 0u);
    RenderMemoryShortfall shortfall;
    EXPECT_EQ(RenderFrameContext::eProcess_Done,
              context.ProcessUploads(shortfall, RenderFrameContext::eProcess_Wait, 4));
    // The callback's record was never stored, so nothing can call it.
    EXPECT_EQ(0, calls);
}
