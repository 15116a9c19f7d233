// Deferred deletion of render resources and GPU objects, on and off the
// render thread, and the device memory counters.

#include "GameEngine/render/core/K3GFXResource.h"
#include "GameEngine/render/core/K3RenderResource.h"
#include "GameEngine/render/core/RenderThread.h"
#include "GameEngine/render/core/Renderer.h"
#include "GameEngine/handles/ObjectCacheServices.h"

#include "GameEngine/core/Thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

namespace {

// What happened to the probes, in order, and on which thread.
struct Journal {
    std::atomic<int> mReleased{0};
    std::atomic<int> mDeleted{0};
    std::atomic<bool> mReleasedBeforeDeleted{true};
    std::atomic<bool> mDeletedOnMain{false};
    std::atomic<bool> mDeletedOnRenderThread{false};
};

void NoteDeletion(Journal& journal) {
    journal.mDeletedOnMain = Thread::IsMainThread();
    journal.mDeletedOnRenderThread = Thread::GetCurrentKind() == eThreadKind_Render;
    journal.mDeleted.fetch_add(1);
}

class ProbeResource : public K3RenderResource {
public:
    explicit ProbeResource(Journal& journal, K3RenderResource* deleteWithMe = nullptr)
        : mJournal(journal), mpDeleteWithMe(deleteWithMe) {}
    ~ProbeResource() override {
        if (mJournal.mReleased.load() == mJournal.mDeleted.load())
            mJournal.mReleasedBeforeDeleted = false;
        NoteDeletion(mJournal);
        K3GFXResource::DeferredDelete(mpDeleteWithMe);
    }

protected:
    void FreeDeviceObjects() override { mJournal.mReleased.fetch_add(1); }

private:
    Journal& mJournal;
    K3RenderResource* mpDeleteWithMe;
};

class ProbeGPUObject : public K3GFXResource {
public:
    explicit ProbeGPUObject(Journal& journal) : mJournal(journal) {}
    ~ProbeGPUObject() override {
        if (mJournal.mReleased.load() == mJournal.mDeleted.load())
            mJournal.mReleasedBeforeDeleted = false;
        NoteDeletion(mJournal);
    }

protected:
    void ReleaseResources() override { mJournal.mReleased.fetch_add(1); }

private:
    Journal& mJournal;
};

class GFXDeferredDelete : public testing::Test {
protected:
    void SetUp() override { Thread::Initialize(); }
    void TearDown() override {
        RenderThread::Shutdown();
        EXPECT_EQ(K3GFXResource::GetPendingCount(), 0u);
    }
    static void RunFrame() {
        RenderThread::EndFrame();
        RenderThread::Flush();
    }
};

TEST_F(GFXDeferredDelete, WithoutRenderThreadDeletesAtOnceDeviceObjectsFirst) {
    K3GFXResource::DeferredDelete(nullptr);
    EXPECT_FALSE(RenderThreadExists());
    EXPECT_TRUE(IsRenderingThread());   // the main thread stands in

    Journal journal;
    K3GFXResource::DeferredDelete(new ProbeResource(journal));
    EXPECT_EQ(journal.mDeleted, 1);
    EXPECT_EQ(journal.mReleased, 1);
    EXPECT_TRUE(journal.mReleasedBeforeDeleted);
    EXPECT_TRUE(journal.mDeletedOnMain);

    // Any thread deletes at once while no render thread runs.
    Journal workerJournal;
    std::thread worker([&] { K3GFXResource::DeferredDelete(new ProbeResource(workerJournal)); });
    worker.join();
    EXPECT_EQ(workerJournal.mDeleted, 1);
    EXPECT_FALSE(workerJournal.mDeletedOnMain);
}

TEST_F(GFXDeferredDelete, OffTheRenderThreadWaitsForTheRenderSide) {
    RenderThread::Create();
    ASSERT_TRUE(RenderThreadExists());
    EXPECT_FALSE(IsRenderingThread());

    Journal fromMain, fromWorker;
    K3GFXResource::DeferredDelete(new ProbeResource(fromMain));
    std::thread worker([&] { K3GFXResource::DeferredDelete(new ProbeResource(fromWorker)); });
    worker.join();
    EXPECT_EQ(fromMain.mDeleted + fromWorker.mDeleted, 0);
    EXPECT_EQ(fromMain.mReleased + fromWorker.mReleased, 0);
    EXPECT_EQ(K3GFXResource::GetPendingCount(), 2u);

    RunFrame();
    for (const Journal* journal : {&fromMain, &fromWorker}) {
        EXPECT_EQ(journal->mDeleted, 1);
        EXPECT_EQ(journal->mReleased, 1);
        EXPECT_TRUE(journal->mReleasedBeforeDeleted);
        EXPECT_TRUE(journal->mDeletedOnRenderThread);
    }
    EXPECT_EQ(K3GFXResource::GetPendingCount(), 0u);
}

// A resource deleted on the render thread deletes what it owns there at once.
TEST_F(GFXDeferredDelete, OnTheRenderThreadDeletesAtOnce) {
    RenderThread::Create();
    Journal owner, owned;
    K3GFXResource::DeferredDelete(new ProbeResource(owner, new ProbeResource(owned)));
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
        K3GFXResource::DeferredDelete(new ProbeResource(journal));
        EXPECT_EQ(journal.mDeleted, 0);
        c.finish();
        EXPECT_EQ(journal.mDeleted, 1);
        EXPECT_EQ(journal.mReleased, 1);
        EXPECT_EQ(K3GFXResource::GetPendingCount(), 0u);
        RenderThread::Shutdown();
    }
}

// The renderer's service gives the object cache its flush.
TEST_F(GFXDeferredDelete, ObjectCacheFlushDeletesWhatIsQueued) {
    Renderer::InitializeServices();
    InstallRenderServices();
    RenderThread::Create();
    Journal journal;
    K3GFXResource::DeferredDelete(new ProbeResource(journal));
    CacheFlushDeferredRenderReleases();
    EXPECT_EQ(journal.mDeleted, 1);
    Renderer::FreeServices();
    RemoveRenderServices();
}

TEST_F(GFXDeferredDelete, CountReachingZeroReleasesThenDeletes) {
    const bool withRenderThread[] = {false, true};
    for (const bool running : withRenderThread) {
        SCOPED_TRACE(running ? "render thread" : "no render thread");
        if (running)
            RenderThread::Create();
        Journal journal;
        auto* object = new ProbeGPUObject(journal);
        EXPECT_EQ(object->GetRefCount(), 0);
        EXPECT_EQ(object->ModifyRefCount(1), 1);
        EXPECT_EQ(object->ModifyRefCount(2), 3);
        EXPECT_EQ(object->ModifyRefCount(-2), 1);
        EXPECT_EQ(journal.mReleased, 0);
        EXPECT_EQ(object->ModifyRefCount(-1), 0);
        EXPECT_EQ(journal.mReleased, 1);
        if (running) {
            // Still in reach of frames the render thread has not drawn.
            EXPECT_EQ(journal.mDeleted, 0);
            EXPECT_EQ(K3GFXResource::GetPendingCount(), 1u);
            RunFrame();
            EXPECT_TRUE(journal.mDeletedOnRenderThread);
        }
        EXPECT_EQ(journal.mDeleted, 1);
        EXPECT_TRUE(journal.mReleasedBeforeDeleted);
        RenderThread::Shutdown();
    }
}

TEST(GFXMemory, EntriesMoveTheirBytesBetweenKinds) {
    GFXMemoryStats& stats = GetGFXMemoryStats();
    const int32_t total = stats.mTotalBytes;
    const auto kind = [&](int32_t k) { return stats.mBytesByKind[k].load(); };
    const int32_t before[] = {kind(0), kind(2), kind(7), kind(9)};
    {
        GFXMemoryEntry entry;
        entry.Set(eGFXKind_DiffuseTexture, 100);
        EXPECT_EQ(stats.mTotalBytes, total + 100);
        EXPECT_EQ(kind(2), before[1] + 100);

        entry.SetKind(eGFXKind_FontTexture);
        EXPECT_EQ(stats.mTotalBytes, total + 100);
        EXPECT_EQ(kind(2), before[1]);
        EXPECT_EQ(kind(7), before[2] + 100);

        entry.SetBytes(40);
        EXPECT_EQ(stats.mTotalBytes, total + 40);
        EXPECT_EQ(kind(7), before[2] + 40);

        // A kind outside the table counts as "Unknown".
        entry.SetKind(99);
        EXPECT_EQ(entry.GetKind(), 99);
        EXPECT_EQ(kind(0), before[0] + 40);
        EXPECT_EQ(kind(7), before[2]);

        // A move hands the bytes over; a copy owns none.
        GFXMemoryEntry moved(std::move(entry));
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
        int32_t kind;
        const char* name;
    } cases[] = {{0, "Unknown"},        {1, "Render Target"}, {7, "Font Texture"}, {9, "Misc Texture"},
                 {15, "Effect Parameter"}, {16, "Unknown"},    {-1, "Unknown"}};
    for (const auto& c : cases)
        EXPECT_STREQ(GetGFXResourceKindName(c.kind), c.name) << c.kind;
}

} // namespace
