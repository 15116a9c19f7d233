// Deferred deletion of render resources and GPU objects, on and off the
// render thread, the frame and fence conditions of the passes, and the
// device memory counters.

#include "GameEngine/render/core/K3GFXResource.h"
#include "GameEngine/render/core/K3RenderResource.h"
#include "GameEngine/render/core/RenderThread.h"
#include "GameEngine/render/core/Renderer.h"
#include "GameEngine/handles/ObjectCacheServices.h"

#include "GameEngine/core/EventPool.h"
#include "GameEngine/core/JobScheduler.h"
#include "GameEngine/core/Thread.h"
#include "GameEngine/render/core/JobOwner.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

namespace {

// What happened to the probes, in order, and on which thread.
struct Journal {
    // Counts, not flags, so a second release or deletion of one probe would show as 2. The members
    // are atomic because probes may write them on the render thread or a worker while the test
    // reads them on its own.
    std::atomic<int> mReleased{0};
    std::atomic<int> mDeleted{0};
    std::atomic<bool> mReleasedBeforeDeleted{true};
    std::atomic<bool> mDeletedOnMain{false};
    std::atomic<bool> mDeletedOnRenderThread{false};
    std::atomic<bool> mReleasedOnRenderThread{false};
};

void NoteDeletion(Journal& journal) {
    // The thread flags are written before the count, so whoever sees the count raised also sees
    // where the deletion ran.
    journal.mDeletedOnMain = Thread::IsMainThread();
    journal.mDeletedOnRenderThread = Thread::GetCurrentKind() == eThreadKind_Render;
    journal.mDeleted.fetch_add(1);
}

class ProbeResource : public K3RenderResource {
public:
    explicit ProbeResource(Journal& journal, K3RenderResource* deleteWithMe = nullptr)
        : mJournal(journal), mpDeleteWithMe(deleteWithMe) {}
    ~ProbeResource() override {
        // Compared before NoteDeletion raises mDeleted. For a single probe, a release that came
        // first makes it 1 against 0; equal counts mean the destructor ran without one.
        if (mJournal.mReleased.load() == mJournal.mDeleted.load())
            mJournal.mReleasedBeforeDeleted = false;
        NoteDeletion(mJournal);
        if (mpDeleteWithMe)
            mpDeleteWithMe->DeferredDelete();
    }
    using K3RenderResource::SetFlags;

protected:
    void FreeDeviceObjects() override {
        mJournal.mReleasedOnRenderThread = Thread::GetCurrentKind() == eThreadKind_Render;
        mJournal.mReleased.fetch_add(1);
        // Set during the release itself, so that right afterwards the resource can be seen to have
        // nothing to wait for on the GPU.
        if (mbNoGPUWorkOnRelease)
            SetFlags(kFlagNoGPUWork);
    }
    void OnDeviceLost() override;
    void OnDeviceReset() override { ++mResets; }

public:
    bool mbNoGPUWorkOnRelease = false;
    // Made by the device-lost call, as a loader might meanwhile.
    K3RenderResource** mppMadeWhileLost = nullptr;
    int mLosses = 0;
    int mResets = 0;

private:
    Journal& mJournal;
    K3RenderResource* mpDeleteWithMe;
};

class ProbeGPUObject : public K3GFXResource {
public:
    explicit ProbeGPUObject(Journal& journal, K3GFXResource* owned = nullptr) : mJournal(journal), mpOwned(owned) {
        // The count taken here is given back in ReleaseResources, not in the destructor, so the
        // owned object can reach zero while a pass is still busy with this one.
        if (mpOwned)
            mpOwned->ModifyRefCount(1);
    }
    ~ProbeGPUObject() override {
        if (mJournal.mReleased.load() == mJournal.mDeleted.load())
            mJournal.mReleasedBeforeDeleted = false;
        NoteDeletion(mJournal);
    }

protected:
    // Gives up what it owns, which may drop another count to zero.
    void ReleaseResources() override {
        mJournal.mReleased.fetch_add(1);
        if (mpOwned)
            mpOwned->ModifyRefCount(-1);
    }

private:
    Journal& mJournal;
    K3GFXResource* mpOwned;
};

void ProbeResource::OnDeviceLost() {
    ++mLosses;
    // The new resource shares this journal and is handed to the test, which has to delete it. A
    // second loss would make another and overwrite the pointer.
    if (mppMadeWhileLost)
        *mppMadeWhileLost = new ProbeResource(mJournal);
}

class GFXDeferredDelete : public testing::Test {
protected:
    void SetUp() override {
        Thread::Initialize();
        K3RenderResourceLists::Create();
        K3GFXResourceLists::Create();
    }
    // The render thread has to stop before the lists go, since its passes work on them, and the
    // check in between expects nothing to be left pending. Shutdown also runs here for tests that
    // never started the thread or have already stopped it. The lists go in reverse order of
    // creation.
    void TearDown() override {
        RenderThread::Shutdown();
        EXPECT_EQ(GetPendingRenderReleaseCount(), 0u);
        K3GFXResourceLists::Destroy();
        K3RenderResourceLists::Destroy();
    }
    // Tests read their journals right after this call, so the flush must follow EndFrame: it waits
    // until the render thread is done with the frame just ended.
    static void RunFrame() {
        RenderThread::EndFrame();
        RenderThread::Flush();
    }
};

TEST_F(GFXDeferredDelete, WithoutRenderThreadDeletesAtOnceDeviceObjectsFirst) {
    EXPECT_FALSE(RenderThreadExists());
    EXPECT_TRUE(IsRenderingThread());   // the main thread stands in

    Journal journal;
    (new ProbeResource(journal))->DeferredDelete();
    EXPECT_EQ(journal.mDeleted, 1);
    EXPECT_EQ(journal.mReleased, 1);
    EXPECT_TRUE(journal.mReleasedBeforeDeleted);
    EXPECT_TRUE(journal.mDeletedOnMain);

    // Any thread deletes at once while no render thread runs.
    Journal workerJournal;
    // A count of 1 with mDeletedOnMain still false shows that the worker deleted the resource
    // itself and did not hand it to the main thread.
    std::thread worker([&] { (new ProbeResource(workerJournal))->DeferredDelete(); });
    worker.join();
    EXPECT_EQ(workerJournal.mDeleted, 1);
    EXPECT_FALSE(workerJournal.mDeletedOnMain);
}

TEST_F(GFXDeferredDelete, OffTheRenderThreadWaitsForTheRenderSide) {
    RenderThread::Create();
    ASSERT_TRUE(RenderThreadExists());
    EXPECT_FALSE(IsRenderingThread());

    // The main thread releases the device objects at once; another thread
    // leaves that to the render side.
    Journal fromMain, fromWorker;
    (new ProbeResource(fromMain))->DeferredDelete();
    std::thread worker([&] { (new ProbeResource(fromWorker))->DeferredDelete(); });
    worker.join();
    EXPECT_EQ(fromMain.mDeleted + fromWorker.mDeleted, 0);
    EXPECT_EQ(fromMain.mReleased, 1);
    EXPECT_EQ(fromWorker.mReleased, 0);
    // The two wait on different lists: the main thread's resource only needs deleting, while the
    // worker's still needs its device objects released on the render side.
    EXPECT_EQ(K3RenderResourceLists::GetCount(K3RenderResourceLists::eList_Deleted), 1u);
    EXPECT_EQ(K3RenderResourceLists::GetCount(K3RenderResourceLists::eList_ReleaseOnRenderSide), 1u);

    RunFrame();
    for (const Journal* journal : {&fromMain, &fromWorker}) {
        EXPECT_EQ(journal->mDeleted, 1);
        EXPECT_EQ(journal->mReleased, 1);
        EXPECT_TRUE(journal->mReleasedBeforeDeleted);
        EXPECT_TRUE(journal->mDeletedOnRenderThread);
    }
    EXPECT_TRUE(fromWorker.mReleasedOnRenderThread);
    EXPECT_EQ(GetPendingRenderReleaseCount(), 0u);
}

// A resource deleted on the render thread deletes what it owns there at once.
TEST_F(GFXDeferredDelete, OnTheRenderThreadDeletesAtOnce) {
    RenderThread::Create();
    Journal owner, owned;
    (new ProbeResource(owner, new ProbeResource(owned)))->DeferredDelete();
    // One frame is enough for both: the owner's destructor calls DeferredDelete for the other
    // resource on the render thread, where it is not queued for a later frame.
    RunFrame();
    EXPECT_EQ(owner.mDeleted, 1);
    EXPECT_EQ(owned.mDeleted, 1);
    EXPECT_EQ(owned.mReleased, 1);
    EXPECT_TRUE(owned.mDeletedOnRenderThread);
}

TEST_F(GFXDeferredDelete, FlushAndStopDeleteWhatIsQueued) {
    const struct {
        const char* name;
        void (*finish)();
    } cases[] = {
        {"flush", [] { FlushDeferredRenderReleases(); }},
        {"stop", [] { RenderThread::Shutdown(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RenderThread::Create();
        Journal journal;
        (new ProbeResource(journal))->DeferredDelete();
        EXPECT_EQ(journal.mDeleted, 0);
        c.finish();
        EXPECT_EQ(journal.mDeleted, 1);
        EXPECT_EQ(journal.mReleased, 1);
        EXPECT_EQ(GetPendingRenderReleaseCount(), 0u);
        RenderThread::Shutdown();
    }
}

// The renderer's service gives the object cache its flush.
TEST_F(GFXDeferredDelete, ObjectCacheFlushDeletesWhatIsQueued) {
    // The cache reaches the flush through the installed service, so both calls come before it. The
    // render thread is needed as well: without it DeferredDelete would delete at once and leave
    // the flush nothing to do.
    Renderer::InitializeServices();
    InstallRenderServices();
    RenderThread::Create();
    Journal journal;
    (new ProbeResource(journal))->DeferredDelete();
    CacheFlushDeferredRenderReleases();
    EXPECT_EQ(journal.mDeleted, 1);
    Renderer::FreeServices();
    RemoveRenderServices();
}

// A resource whose device job is still pending, as a mesh's vertex state
// waits for its buffer upload when it goes.
class PendingJobResource : public K3RenderResource {
public:
    PendingJobResource(std::atomic<bool>& ran, std::atomic<bool>& gone) : mGone(gone) {
        mJob.SetJob(GetJobScheduler()->SubmitGenericJob(&Run, &ran, 1, 0, 0.0f, 0, Job::kFlagDevice));
    }
    ~PendingJobResource() override {
        // Blocks the deleting thread until the job has run, so mGone being true implies that the
        // job's flag is true. If no thread ran the job, the deletion would never end.
        mJob.Wait();
        mGone = true;
    }

private:
    static void Run(void* ran, JobWorker*) { static_cast<std::atomic<bool>*>(ran)->store(true); }
    void FreeDeviceObjects() override {}
    JobOwnerBase mJob;
    std::atomic<bool>& mGone;
};

// The flush takes the device back from the render thread, so the device
// job a released resource waits for runs on the main thread meanwhile.
TEST_F(GFXDeferredDelete, ObjectCacheFlushRunsTheDeviceJobAReleaseWaitsFor) {
    if (!EventPool::IsInitialized())
        EventPool::Initialize();
    ASSERT_TRUE(JobScheduler::Initialize(1));
    // The case depends on this limit: with no device jobs allowed to the workers, the job is left
    // to the thread that holds the device.
    ASSERT_EQ(0u, GetJobScheduler()->GetDeviceJobLimit());
    Renderer::InitializeServices();
    InstallRenderServices();
    RenderThread::Create();
    RenderThread::Flush();
    std::atomic<bool> ran{false};
    std::atomic<bool> gone{false};
    (new PendingJobResource(ran, gone))->DeferredDelete();
    // The render thread's deletion waits for the job while this thread waits for the deletion.
    // Unless device jobs run during the flush, neither could go on.
    CacheFlushDeferredRenderReleases();
    EXPECT_TRUE(ran.load());
    EXPECT_TRUE(gone.load());
    Renderer::FreeServices();
    RemoveRenderServices();
    RenderThread::Shutdown();
    JobScheduler::Shutdown();
}

// Frames in flight hold no counts: a count reaching zero releases nothing
// until the render side's pass, with or without a render thread. Only
// without the lists does it go at once.
TEST_F(GFXDeferredDelete, CountReachingZeroWaitsForThePass) {
    const struct {
        const char* name;
        bool lists;
        bool renderThread;
    } cases[] = {{"no render thread", true, false}, {"render thread", true, true}, {"no lists", false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Nothing makes the lists again, so this row has to stay last; TearDown then calls Destroy
        // a second time.
        if (!c.lists)
            K3GFXResourceLists::Destroy();
        if (c.renderThread)
            RenderThread::Create();
        Journal journal;
        auto* object = new ProbeGPUObject(journal);
        // A new object has count 0 and lives on; it is the drop back to 0 through ModifyRefCount
        // that retires it. Each call returns the new count: 1, 3, 1, 0. After the last one the
        // object must not be used, since without the lists it is already deleted.
        EXPECT_EQ(object->GetRefCount(), 0);
        EXPECT_EQ(object->ModifyRefCount(1), 1);
        EXPECT_EQ(object->ModifyRefCount(2), 3);
        EXPECT_EQ(object->ModifyRefCount(-2), 1);
        EXPECT_EQ(object->ModifyRefCount(-1), 0);
        if (c.lists) {
            EXPECT_EQ(journal.mReleased, 0);
            EXPECT_EQ(journal.mDeleted, 0);
            EXPECT_EQ(K3GFXResourceLists::GetPendingCount(), 1u);
            if (c.renderThread)
                RunFrame();
            else
                FlushDeferredRenderReleases();
            EXPECT_EQ(journal.mDeletedOnRenderThread.load(), c.renderThread);
        }
        EXPECT_EQ(journal.mReleased, 1);
        EXPECT_EQ(journal.mDeleted, 1);
        EXPECT_TRUE(journal.mReleasedBeforeDeleted);
        RenderThread::Shutdown();
    }
}

// An object last used in frame 5 with fence 3 goes only once both are done.
TEST_F(GFXDeferredDelete, PendingPassWaitsForFrameAndFence) {
    const struct {
        uint32_t frame;
        uint32_t fence;
        bool deleted;
    } cases[] = {{4, 3, false}, {5, 2, false}, {4, UINT32_MAX, false}, {5, 3, true}, {UINT32_MAX, UINT32_MAX, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "frame " << c.frame << " fence " << c.fence);
        Journal gpu;
        auto* object = new ProbeGPUObject(gpu);
        // The higher value is kept, so the object asks for frame 5 and fence 3. Reaching both
        // numbers is enough, as (5, 3) shows, while (4, UINT32_MAX) still fails on the frame.
        object->SetLastUsedFrame(5);
        object->SetLastUsedFrame(2);   // never lowered
        object->SetLastUsedFence(3);
        object->SetLastUsedFence(1);
        object->ModifyRefCount(1);
        object->ModifyRefCount(-1);
        K3GFXResourceLists::ReleasePending(c.frame, c.fence);
        EXPECT_EQ(gpu.mDeleted, c.deleted ? 1 : 0);
        EXPECT_EQ(gpu.mReleased, c.deleted ? 1 : 0);
        // Deletes whatever the frame and fence. The rows that had to wait need this, because their
        // object would otherwise outlive the journal it refers to; in the last two rows the count
        // simply stays at 1.
        K3GFXResourceLists::DeleteAllPending();
        EXPECT_EQ(gpu.mDeleted, 1);
    }
}

TEST_F(GFXDeferredDelete, RenderResourcesWaitForFrameAndFenceOnTheRenderSide) {
    // With a render thread running, DeferredDelete queues the resource instead of deleting it at
    // once. No frame is ended here; the test calls the pass itself with chosen numbers.
    RenderThread::Create();
    const struct {
        uint32_t frame;
        uint32_t fence;
        bool deleted;
    } cases[] = {{6, 9, false}, {7, 8, false}, {7, 9, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "frame " << c.frame << " fence " << c.fence);
        Journal journal;
        auto* resource = new ProbeResource(journal);
        resource->SetLastUsedFrame(7);
        resource->SetLastUsedFence(9);
        resource->DeferredDelete();
        EXPECT_EQ(resource->GetListIndex(), K3RenderResourceLists::eList_Deleted);
        K3RenderResourceLists::ReleaseDeleted(c.frame, c.fence);
        EXPECT_EQ(journal.mDeleted, c.deleted ? 1 : 0);
        K3RenderResourceLists::ReleaseDeleted(UINT32_MAX, UINT32_MAX);
        EXPECT_EQ(journal.mDeleted, 1);
    }
    // A resource with no GPU work left after its release never waits.
    Journal idle;
    auto* resource = new ProbeResource(idle);
    resource->mbNoGPUWorkOnRelease = true;
    // Waiting for this frame would keep the resource queued under any lower one. Instead the main
    // thread releases the device objects at once, the release sets the flag, and the deletion
    // follows within the same DeferredDelete call.
    resource->SetLastUsedFrame(UINT32_MAX);
    resource->DeferredDelete();
    EXPECT_EQ(idle.mDeleted, 1);
    EXPECT_EQ(K3RenderResourceLists::GetCount(K3RenderResourceLists::eList_Deleted), 0u);
}

// Deleting one object drops another's count to zero: both go in one pass.
TEST_F(GFXDeferredDelete, PassDeletesWhatDeletingReleased) {
    Journal ownedJournal, ownerJournal, laterJournal;
    auto* owned = new ProbeGPUObject(ownedJournal);
    auto* owner = new ProbeGPUObject(ownerJournal, owned);
    auto* later = new ProbeGPUObject(laterJournal);
    // This object is queued ahead of owner, so the pass has to go on past an entry it must keep.
    // The owned one is not pending yet, as owner's count holds it at 1. It joins the list when
    // owner is released inside ReleasePending(9, 0), and that same call must still find it.
    later->SetLastUsedFrame(10);
    later->ModifyRefCount(1);
    later->ModifyRefCount(-1);
    owner->ModifyRefCount(1);
    owner->ModifyRefCount(-1);
    EXPECT_EQ(K3GFXResourceLists::GetPendingCount(), 2u);
    K3GFXResourceLists::ReleasePending(9, 0);
    EXPECT_EQ(ownerJournal.mDeleted, 1);
    EXPECT_EQ(ownedJournal.mDeleted, 1);
    EXPECT_EQ(laterJournal.mDeleted, 0);
    EXPECT_EQ(K3GFXResourceLists::GetPendingCount(), 1u);
    K3GFXResourceLists::ReleasePending(10, 0);
    EXPECT_EQ(laterJournal.mDeleted, 1);
}

// The loss reaches every live resource, not those made during the pass;
// those join the live list afterwards and hear of the reset.
TEST_F(GFXDeferredDelete, DeviceLossReachesLiveResources) {
    Journal journal;
    auto* first = new ProbeResource(journal);
    K3RenderResource* madeWhileLost = nullptr;
    first->mppMadeWhileLost = &madeWhileLost;
    // The second resource is made inside the first one's OnDeviceLost, while the live resources
    // are being visited. Had it joined the live list at once, the same walk could have reached it
    // and raised its mLosses to 1.
    K3RenderResourceLists::NotifyDeviceLost();
    ASSERT_NE(madeWhileLost, nullptr);
    auto* made = static_cast<ProbeResource*>(madeWhileLost);
    EXPECT_EQ(first->mLosses, 1);
    EXPECT_EQ(made->mLosses, 0);
    EXPECT_EQ(made->GetListIndex(), K3RenderResourceLists::eList_Live);
    EXPECT_EQ(K3RenderResourceLists::GetCount(K3RenderResourceLists::eList_Live), 2u);
    K3RenderResourceLists::NotifyDeviceReset();
    EXPECT_EQ(first->mResets, 1);
    EXPECT_EQ(made->mResets, 1);
    first->DeferredDelete();
    made->DeferredDelete();
    EXPECT_EQ(journal.mDeleted, 2);
    EXPECT_EQ(K3RenderResourceLists::GetCount(K3RenderResourceLists::eList_Live), 0u);
}

TEST(GFXMemory, EntriesMoveTheirBytesBetweenKinds) {
    GFXMemoryStats& stats = GetGFXMemoryStats();
    // The counters are global and may already hold bytes, so the checks compare with the values
    // found here. The array below is indexed by position, not kind: before[1] is kind 2 and
    // before[2] is kind 7.
    const int32_t total = stats.mTotalBytes;
    const auto kind = [&](int32_t k) { return stats.mBytesByKind[k].load(); };
    const int32_t before[] = {kind(0), kind(2), kind(7), kind(9)};
    {
        GFXMemoryEntry entry;
        entry.Set(eGFXKind_DiffuseTexture, 100);
        EXPECT_EQ(stats.mTotalBytes, total + 100);
        EXPECT_EQ(kind(2), before[1] + 100);

        // Changing the kind takes the 100 bytes from kind 2 and adds them to kind 7. SetBytes
        // further down replaces the size, so going from 100 to 40 lowers both the total and kind 7
        // by 60.
        entry.SetKind(eGFXKind_FontTexture);
        EXPECT_EQ(stats.mTotalBytes, total + 100);
        EXPECT_EQ(kind(2), before[1]);
        EXPECT_EQ(kind(7), before[2] + 100);

        entry.SetBytes(40);
        EXPECT_EQ(stats.mTotalBytes, total + 40);
        EXPECT_EQ(kind(7), before[2] + 40);

        // A kind outside the table counts as "Unknown".
        entry.SetKind(99);
        // The entry remembers 99 although its bytes count under kind 0, so they must also be taken
        // from kind 0 again when it is destroyed.
        EXPECT_EQ(entry.GetKind(), 99);
        EXPECT_EQ(kind(0), before[0] + 40);
        EXPECT_EQ(kind(7), before[2]);

        // A move hands the bytes over; a copy owns none.
        GFXMemoryEntry moved(std::move(entry));
        // If the source or the copy still held the 40 bytes, its destructor would subtract them a
        // second time and the total would end below where it began.
        EXPECT_EQ(entry.GetBytes(), 0);
        const GFXMemoryEntry copy(moved);
        EXPECT_EQ(copy.GetKind(), 99);
        EXPECT_EQ(copy.GetBytes(), 0);
        EXPECT_EQ(stats.mTotalBytes, total + 40);
    }
    // Destroyed entries give their bytes back.
    EXPECT_EQ(stats.mTotalBytes, total);
    EXPECT_EQ(kind(0), before[0]);
}

TEST(GFXMemory, KindNames) {
    const struct {
        // 15 is the highest kind here with a name of its own; 16 and -1 fall outside the table on
        // either side and must give the name of kind 0 instead of being used as an index.
        int32_t kind;
        const char* name;
    } cases[] = {{0, "Unknown"},        {1, "Render Target"}, {7, "Font Texture"}, {9, "Misc Texture"},
                 {15, "Effect Parameter"}, {16, "Unknown"},    {-1, "Unknown"}};
    for (const auto& c : cases)
        EXPECT_STREQ(GetGFXResourceKindName(c.kind), c.name) << c.kind;
}

} // namespace
