#include "GameEngine/render/core/RenderThread.h"

#include "GameEngine/core/AsyncCallQueue.h"
#include "GameEngine/core/BriefPoll.h"
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/core/Event.h"
#include "GameEngine/core/FrameTimer.h"
#include "GameEngine/core/JobScheduler.h"
#include "GameEngine/core/LinearHeap.h"
#include "GameEngine/core/LinkedList.h"
#include "GameEngine/core/Thread.h"
#include "GameEngine/handles/ObjectCacheManager.h"
#include "GameEngine/render/core/DynamicDrawData.h"
#include "GameEngine/render/core/EffectFeatures.h"
#include "GameEngine/render/core/GFXPlatformContext.h"
#include "GameEngine/render/core/K3EffectCache.h"
#include "GameEngine/render/core/K3GFXResource.h"
#include "GameEngine/render/core/K3RenderResource.h"
#include "GameEngine/render/core/RenderDevice.h"
#include "GameEngine/render/core/RenderFrame.h"
#include "GameEngine/render/core/RenderFrameContext.h"
#include "GameEngine/render/core/RenderOverlayManager.h"
#include "Platform/win32/Win32.h"

#include <algorithm>
#include <atomic>
#include <new>

namespace {

constexpr uint32_t kRenderThreadStackSize = 65536;
constexpr int32_t kRenderThreadScratchSize = 131072;
constexpr uint32_t kLockSpinCount = 4000;

enum SlotQueueIndex : int32_t {
    eQueue_None = -1,
    eQueue_Free = 0,
    eQueue_Retry = 1,
    eQueue_Submitted = 2,
    eQueue_Count = 3,
};

struct RenderFrameSlot : ListNode<RenderFrameSlot> {
    LinearHeap mHeap{RenderThread::kSlotHeapPageSize};
    RenderFrameContext* mpFrameContext = nullptr;
    RenderFrame* mpRenderFrame = nullptr;
    RenderMemoryShortfall mShortfall;
    int32_t mQueueIndex = eQueue_None;
    int32_t mFrameNumber = 0;
    // Order of first submission (0 until submitted): frames run in it, also
    // across retries. Nested frames share their frame number with the outer.
    uint64_t mSubmitOrder = 0;
    bool mbHasContent = false;

    // Rewinds the heap (the frame's wrapped objects die) and begins frame n.
    void Start(int32_t frameNumber) {
        mHeap.Reset();
        mFrameNumber = frameNumber;
        mpRenderFrame = nullptr;
        mShortfall = RenderMemoryShortfall();
        mSubmitOrder = 0;
        // Registered with the heap, so the next rewind ends the context.
        mpFrameContext = mHeap.New<RenderFrameContext>(mHeap, frameNumber);
    }
};

using SlotList = LinkedList<RenderFrameSlot>;

struct SlotQueue {
    Win32::CriticalSection mLock{kLockSpinCount};
    SlotList mSlots;   // under mLock
};

// Moves `from` into `to`, both in submission order, keeping `to` in order.
void MergeBySubmitOrder(SlotList& from, SlotList& to, int32_t queueIndex) {
    RenderFrameSlot* place = to.GetHead();
    while (RenderFrameSlot* const slot = from.GetHead()) {
        from.Remove(slot);
        slot->mQueueIndex = queueIndex;
        while (place && place->mSubmitOrder <= slot->mSubmitOrder)
            place = SlotList::Next(place);
        if (place)
            to.InsertBefore(place, slot);
        else
            to.PushBack(slot);
    }
}

void MoveAll(SlotList& from, SlotList& to, int32_t queueIndex) {
    while (RenderFrameSlot* const slot = from.GetHead()) {
        from.Remove(slot);
        slot->mQueueIndex = queueIndex;
        to.PushBack(slot);
    }
}

class RenderThreadState {
public:
    RenderThreadState();

    static void* operator new(size_t size) noexcept { return EngineHeap::AllocTagged(eGraphicsAlloc, uint32_t(size), 16); }
    static void operator delete(void* block) noexcept { EngineHeap::Free(block); }

    // ---- Main thread ----
    void GiveDeviceToRenderThread();
    void TakeDeviceBack();
    RenderFrameSlot* AcquireFreeSlot(uint32_t timeoutMilliseconds);
    RenderFrameSlot* AcquireNestedSlot();
    void SubmitSlots(SlotList& list);
    uint32_t TakeRetrySlots(SlotList& list);
    void PrepareRetry(const SlotList& list);
    void PushToQueue(int32_t index, SlotList& list);
    uint32_t SwapQueue(int32_t index, SlotList& list);
    void ExecuteInline(RenderFrameSlot& slot);
    // The frame skipped draws whose staging could not be had: make room
    // for the next frames.
    void FreeStagingShortfall(const RenderFrameSlot& slot);
    void PutFree(RenderFrameSlot& slot);
    RenderFrameSlot* Current() const { return mpStack[mStackTop]; }

    // ---- Render thread ----
    static void RunEntry(void* state) { static_cast<RenderThreadState*>(state)->Run(); }
    void Run();
    bool WaitForSubmittedFrame();
    void TakeDeviceOnRenderThread();
    void GiveDeviceBackIfAsked();
    void ReturnSlot(RenderFrameSlot& slot);
    void SendToRetry(RenderFrameSlot& failed);
    bool WantsHeldSlot() const {
        return mbFlushRequested.load(std::memory_order_acquire) || mbHeldSlotWanted.load(std::memory_order_acquire);
    }

    RenderFrameSlot mSlots[RenderThread::kSlotCount];
    LinearHeap mRenderHeap{RenderThread::kRenderHeapPageSize};   // render thread
    SlotQueue mQueues[eQueue_Count];
    Thread* mpThread = nullptr;

    // Main thread.
    RenderFrameSlot* mpStack[RenderThread::kSlotCount] = {};
    int32_t mStackTop = 0;
    SlotList mHoldList;
    int32_t mFlushDepth = 0;
    int32_t mHandOverDepth = 0;
    uint64_t mNextSubmitOrder = 1;

    // Render thread: the earliest frame sent back for a retry and not run
    // since; no later frame may run before it.
    uint64_t mEarliestRetry = UINT64_MAX;

    Semaphore mSubmittedFrames{0};
    Semaphore mFreeSlots{RenderThread::kMaxFramesInFlight};
    Semaphore mDeviceToken{0};
    Semaphore mStarted{0};
    std::atomic<int32_t> mFramesInFlight{0};
    Win32::CriticalSection mSharedLock{kLockSpinCount};

    std::atomic<bool> mbRunning{false};
    BriefPoll mHandOverPoll;   // the render thread's own
    std::atomic<bool> mbDeviceReleaseRequested{false};
    std::atomic<bool> mbFlushRequested{false};
    // Set while a nested opening waits for the slot the render thread holds.
    std::atomic<bool> mbHeldSlotWanted{false};
    std::atomic<bool> mbMainOwnsDevice{true};
    std::atomic<bool> mbRenderOwnsDevice{false};
};

RenderThreadState* gpState = nullptr;
std::atomic<uint32_t> gRenderThreadId{0};
std::atomic<bool> gbMultithreaded{true};
// Only the hand-off reads and advances it. Process-wide, so GPU resources
// stamped with a frame number stay comparable across a restart.
int32_t gNextFrameNumber = RenderThread::kFirstFrameNumber;

int64_t ReadCounter() {
    int64_t counter = 0;
    Win32::QueryPerformanceCounter(&counter);
    return counter;
}

double SecondsBetween(int64_t from, int64_t to) {
    return double(to - from) * GetSecondsPerCounterTick();
}

// After a frame was executed: presented when it reached the back buffer,
// then the device context unbinds and issues the frame's fence (waiting for
// the oldest when every fence is in flight).
void FinishExecutedFrame(bool bDrewToBackBuffer) {
    if (bDrewToBackBuffer)
        RenderDevice::Present();
    if (GFXPlatformContext* const context = GetGFXPlatformContext())
        context->EndFrame();
}

// Everything deleted on the main thread and queued for the render side is
// handed over with the pending list; nothing else is queued yet.
void HandOverQueuedResources() {}

// On the thread that holds the device: releases the device objects of render
// resources deleted off the main thread, then deletes what no frame still in
// flight can use.
void ReleaseUnusedResources(int32_t oldestFrameInUse) {
    K3RenderResourceLists::ReleaseOnRenderSide();
    ReleaseUnusedRenderResources(uint32_t(oldestFrameInUse));
}

RenderThreadState::RenderThreadState() {
    mpStack[0] = &mSlots[0];
    SlotList free;
    for (int32_t i = 1; i < RenderThread::kSlotCount; ++i)
        free.PushBack(&mSlots[i]);
    MoveAll(free, mQueues[eQueue_Free].mSlots, eQueue_Free);
}

void RenderThreadState::GiveDeviceToRenderThread() {
    mbDeviceReleaseRequested.store(false, std::memory_order_release);
    if (mbMainOwnsDevice.load(std::memory_order_acquire)) {
        mbMainOwnsDevice.store(false, std::memory_order_release);
        mDeviceToken.Release(1);
    }
}

void RenderThreadState::TakeDeviceBack() {
    mbDeviceReleaseRequested.store(true, std::memory_order_release);
    if (!mbMainOwnsDevice.load(std::memory_order_acquire)) {
        mDeviceToken.Wait();
        mbMainOwnsDevice.store(true, std::memory_order_release);
    }
}

void RenderThreadState::PushToQueue(int32_t index, SlotList& list) {
    SlotQueue& queue = mQueues[index];
    Win32::ScopedLock lock(queue.mLock);
    MoveAll(list, queue.mSlots, index);
}

uint32_t RenderThreadState::SwapQueue(int32_t index, SlotList& list) {
    SlotQueue& queue = mQueues[index];
    Win32::ScopedLock lock(queue.mLock);
    MoveAll(queue.mSlots, list, eQueue_None);
    return list.GetCount();
}

void RenderThreadState::SubmitSlots(SlotList& list) {
    const int32_t count = int32_t(list.GetCount());
    if (count == 0)
        return;
    for (RenderFrameSlot* slot : list) {
        if (slot->mSubmitOrder == 0)
            slot->mSubmitOrder = mNextSubmitOrder++;
    }
    mFramesInFlight.fetch_add(count, std::memory_order_acq_rel);
    PushToQueue(eQueue_Submitted, list);
    mSubmittedFrames.Release(count);
}

// Asks the object cache for at least twice what was lacking, and at least
// the minimum; nothing when nothing was lacking (a frame back only for its
// failed jobs).
void FreeMemoryForShortfall(uint64_t systemBytes, uint64_t graphicsBytes) {
    if (systemBytes == 0 && graphicsBytes == 0)
        return;
    ObjectCacheManager* const cache = ObjectCacheManager::Get();
    if (!cache)
        return;
    if (ObjectCacheManager::GetGraphicsTotal() > 0) {
        cache->FreeGraphicsMemory(std::max(2 * graphicsBytes, RenderThread::kMinimumRetryFree), true);
        cache->FreeMemory(std::max(2 * systemBytes, RenderThread::kMinimumRetryFree), -1, nullptr, true);
    } else {
        cache->FreeMemory(std::max(2 * (systemBytes + graphicsBytes), RenderThread::kMinimumRetryFree), -1, nullptr,
                          true);
    }
}

void RenderThreadState::PrepareRetry(const SlotList& list) {
    uint64_t systemBytes = 0;
    uint64_t graphicsBytes = 0;
    for (RenderFrameSlot* slot : list) {
        systemBytes += slot->mShortfall.mSystemBytes;
        graphicsBytes += slot->mShortfall.mGraphicsBytes;
    }
    FreeMemoryForShortfall(systemBytes, graphicsBytes);
    // A failed upload record stays at the head of its context's queue, so
    // the resubmitted slot retries it first; failed jobs get their retries.
    for (RenderFrameSlot* slot : list) {
        if (slot->mpFrameContext)
            slot->mpFrameContext->RequeueJobFinishes();
    }
}

uint32_t RenderThreadState::TakeRetrySlots(SlotList& list) {
    const uint32_t count = SwapQueue(eQueue_Retry, list);
    // The render thread released one free-slot token per slot it sent back.
    for (uint32_t i = 0; i < count; ++i)
        mFreeSlots.Wait();
    if (count > 0)
        PrepareRetry(list);
    return count;
}

RenderFrameSlot* RenderThreadState::AcquireFreeSlot(uint32_t timeoutMilliseconds) {
    if (timeoutMilliseconds > 0) {
        if (!mFreeSlots.TimedWait(timeoutMilliseconds))
            return nullptr;
    } else {
        mFreeSlots.Wait();
    }
    for (;;) {
        {
            SlotQueue& free = mQueues[eQueue_Free];
            Win32::ScopedLock lock(free.mLock);
            if (RenderFrameSlot* const slot = free.mSlots.GetHead()) {
                free.mSlots.Remove(slot);
                slot->mQueueIndex = eQueue_None;
                return slot;
            }
        }
        // The token belongs to a slot sent back for a retry: resubmit those
        // and wait for one to come back free.
        ++mHandOverDepth;
        SlotList retry;
        const uint32_t count = SwapQueue(eQueue_Retry, retry);
        for (uint32_t i = 1; i < count; ++i)
            mFreeSlots.Wait();
        PrepareRetry(retry);
        if (!retry.IsEmpty()) {
            GiveDeviceToRenderThread();
            SubmitSlots(retry);
        }
        --mHandOverDepth;
        mFreeSlots.Wait();
    }
}

RenderFrameSlot* RenderThreadState::AcquireNestedSlot() {
    // With every other slot open on the stack, the last free one may be
    // the slot the render thread holds; it gives it back while asked to.
    mbHeldSlotWanted.store(true, std::memory_order_release);
    RenderFrameSlot* const slot = AcquireFreeSlot(0);
    mbHeldSlotWanted.store(false, std::memory_order_release);
    return slot;
}

void RenderThreadState::FreeStagingShortfall(const RenderFrameSlot& slot) {
    if (slot.mpFrameContext)
        FreeMemoryForShortfall(slot.mpFrameContext->GetStagingShortfall(), 0);
}

void RenderThreadState::ExecuteInline(RenderFrameSlot& slot) {
    if (RenderFrameContext* const context = slot.mpFrameContext) {
        int32_t result = context->ProcessUploads(slot.mShortfall, RenderFrameContext::eProcess_Wait, slot.mFrameNumber);
        if (result == RenderFrameContext::eProcess_Failed) {
            // One retry after freeing memory; a frame that still fails is
            // not drawn rather than blocking the main thread.
            SlotList list;
            list.PushBack(&slot);
            PrepareRetry(list);
            list.Remove(&slot);
            result = context->ProcessUploads(slot.mShortfall, RenderFrameContext::eProcess_Wait, slot.mFrameNumber);
        }
        if (result != RenderFrameContext::eProcess_Done)
            return;
    }
    bool bPresented = false;
    if (slot.mpRenderFrame) {
        bPresented = slot.mpRenderFrame->Execute(nullptr);
        FinishExecutedFrame(bPresented);
    }
    if (!bPresented)
        RenderDevice::WaitForVerticalBlank();
    if (slot.mpFrameContext)
        slot.mpFrameContext->FinishTextureOperations(slot.mFrameNumber);
    ReleaseUnusedResources(slot.mFrameNumber);
    DynamicDrawData::EndFrame(uint32_t(slot.mFrameNumber));
}

// ---- The render thread ------------------------------------------------------

void RenderThreadState::TakeDeviceOnRenderThread() {
    if (!mbRenderOwnsDevice.load(std::memory_order_acquire)) {
        mDeviceToken.Wait();
        mbRenderOwnsDevice.store(true, std::memory_order_release);
    }
}

void RenderThreadState::GiveDeviceBackIfAsked() {
    if (mbDeviceReleaseRequested.load(std::memory_order_acquire) && mbRenderOwnsDevice.load(std::memory_order_acquire)) {
        mbRenderOwnsDevice.store(false, std::memory_order_release);
        mDeviceToken.Release(1);
    }
}

void RenderThreadState::PutFree(RenderFrameSlot& slot) {
    SlotList list;
    list.PushBack(&slot);
    PushToQueue(eQueue_Free, list);
    mFreeSlots.Release(1);
}

void RenderThreadState::ReturnSlot(RenderFrameSlot& slot) {
    mFramesInFlight.fetch_sub(1, std::memory_order_acq_rel);
    PutFree(slot);
}

void RenderThreadState::SendToRetry(RenderFrameSlot& failed) {
    SlotList list;
    list.PushBack(&failed);
    SlotList later;
    const uint32_t taken = SwapQueue(eQueue_Submitted, later);
    // Each slot taken back carries a submitted-frames token.
    for (uint32_t i = 0; i < taken; ++i)
        mSubmittedFrames.Wait();
    // The main thread may have resubmitted earlier frames behind later ones
    // it submitted meanwhile: the retry queue is kept in submission order.
    MergeBySubmitOrder(later, list, eQueue_None);
    const int32_t count = int32_t(list.GetCount());
    mEarliestRetry = std::min(mEarliestRetry, list.GetHead()->mSubmitOrder);
    {
        SlotQueue& retry = mQueues[eQueue_Retry];
        Win32::ScopedLock lock(retry.mLock);
        MergeBySubmitOrder(list, retry.mSlots, eQueue_Retry);
    }
    mFramesInFlight.fetch_sub(count, std::memory_order_acq_rel);
    mFreeSlots.Release(count);
}

// A frame submitted within the short poll costs the main thread no wake.
bool RenderThreadState::WaitForSubmittedFrame() {
    if (mHandOverPoll.Until([this] { return mSubmittedFrames.TryWait(); }))
        return true;
    return mSubmittedFrames.TimedWait(RenderThread::kIdleWaitMilliseconds);
}

void RenderThreadState::Run() {
    mHandOverPoll = BriefPoll();
    gRenderThreadId.store(Thread::GetCurrentThreadId(), std::memory_order_release);
    mStarted.Release(1);
    RenderFrameSlot* held = nullptr;
    RenderFrameSlot* notReady = nullptr;
    int32_t lastFrameSeen = 1;
    int32_t lastFramePresented = 1;
    int64_t lastBusy = ReadCounter();
    int64_t lastReceived = lastBusy;
    for (;;) {
        bool bWaited = true;
        if (notReady)
            Thread::Sleep(RenderThread::kNotReadySleepMilliseconds);
        else
            bWaited = WaitForSubmittedFrame();
        if (!mbRunning.load(std::memory_order_acquire))
            break;

        const int64_t now = ReadCounter();
        const double sinceBusy = SecondsBetween(lastBusy, now);
        if (sinceBusy < RenderThread::kOverlayIntervalSeconds && !bWaited) {
            if (held && WantsHeldSlot()) {
                ReturnSlot(*held);
                held = nullptr;
            }
            GiveDeviceBackIfAsked();
            continue;
        }
        lastBusy = now;

        RenderFrameSlot* slot = nullptr;
        if (notReady) {
            slot = notReady;
            notReady = nullptr;
        } else if (bWaited) {
            SlotQueue& submitted = mQueues[eQueue_Submitted];
            Win32::ScopedLock lock(submitted.mLock);
            slot = submitted.mSlots.GetHead();
            if (slot) {
                submitted.mSlots.Remove(slot);
                slot->mQueueIndex = eQueue_None;
            }
        }
        if (slot) {
            lastFrameSeen = slot->mFrameNumber;
            lastReceived = now;
        }

        // The main thread rebuilds the pass and target tables only while it
        // holds the device, so the overlay frame is prepared after taking it.
        TakeDeviceOnRenderThread();

        // The overlay frame lives in the render side's own heap.
        RenderFrameContext* const overlayContext = mRenderHeap.New<RenderFrameContext>(mRenderHeap, lastFrameSeen);
        RenderFrame* overlayFrame = new (mRenderHeap.Alloc(sizeof(RenderFrame), alignof(RenderFrame)))
            RenderFrame(mRenderHeap, lastFrameSeen, overlayContext);
        K3RenderTargetUsage overlayUsage(mRenderHeap, 0, 0);
        // A long time since the last received frame is a hitch: the
        // overlays with a hitch bump time are kept on screen.
        const int32_t overlayResult = OverlayManager::BuildOverlayFrame(
            *overlayFrame, overlayUsage, float(sinceBusy), float(SecondsBetween(lastReceived, now)));
        overlayFrame->Prepare(overlayUsage);

        if (AsyncCallQueue* const calls = AsyncCallQueue::Get())
            calls->Drain(AsyncCallQueue::kRenderQueue);

        // A frame submitted after one that waits for its retry goes back
        // behind it unprocessed.
        bool bFailed = slot && slot->mSubmitOrder > mEarliestRetry;
        if (slot && !bFailed && slot->mpFrameContext) {
            const int32_t result = slot->mpFrameContext->ProcessUploads(
                slot->mShortfall, RenderFrameContext::eProcess_NoWait, slot->mFrameNumber);
            if (result == RenderFrameContext::eProcess_Failed) {
                bFailed = true;
            } else if (result == RenderFrameContext::eProcess_NotReady) {
                notReady = slot;
                slot = nullptr;
            }
        }

        bool bPresented = false;
        if (!bFailed) {
            RenderMemoryShortfall overlayShortfall;
            if (overlayContext->ProcessUploads(overlayShortfall, RenderFrameContext::eProcess_Wait, lastFrameSeen) !=
                RenderFrameContext::eProcess_Done)
                overlayFrame = nullptr;
            RenderFrame* frame = slot ? slot->mpRenderFrame : nullptr;
            // The held frame is shown again only under overlays that draw
            // something, and never while a flush wants it back: with nothing
            // new over it, the last frame stays on screen as it is.
            if (!frame && overlayResult == OverlayManager::kOverLastFrame && held && !WantsHeldSlot() &&
                overlayFrame && !overlayFrame->mViews.IsEmpty())
                frame = held->mpRenderFrame;
            bool bDrawn = false;
            const bool bExecuted = frame || (overlayFrame && overlayResult == OverlayManager::kOwnsScreen);
            if (frame)
                bDrawn = frame->Execute(overlayFrame);
            else if (bExecuted)
                bDrawn = overlayFrame->Execute(nullptr);
            if (slot && slot->mpFrameContext)
                slot->mpFrameContext->FinishTextureOperations(slot->mFrameNumber);
            overlayContext->FinishTextureOperations(lastFrameSeen);
            if (bExecuted)
                FinishExecutedFrame(bDrawn);
            bPresented = bDrawn;
            // A game frame that showed nothing keeps the display's pace, so
            // a game with nothing on screen does not spin.
            if (slot && !bDrawn)
                RenderDevice::WaitForVerticalBlank();
        }

        bool bHold = false;
        if (slot && !bFailed) {
            if (slot->mSubmitOrder == mEarliestRetry)
                mEarliestRetry = UINT64_MAX;
            if (bPresented)
                lastFramePresented = slot->mFrameNumber;
            bHold = slot->mpRenderFrame && !WantsHeldSlot();
        }

        int32_t oldestInUse = lastFramePresented;
        if (held)
            oldestInUse = held->mFrameNumber - 1;
        else if (notReady)
            oldestInUse = notReady->mFrameNumber - 1;
        else if (bHold)
            oldestInUse = lastFramePresented - 1;
        ReleaseUnusedResources(oldestInUse);
        DynamicDrawData::EndFrame(uint32_t(lastFrameSeen));

        GiveDeviceBackIfAsked();

        if (slot) {
            if (bFailed) {
                SendToRetry(*slot);
            } else if (bHold) {
                if (held)
                    ReturnSlot(*held);
                held = slot;
            } else {
                ReturnSlot(*slot);
            }
        } else if (held && WantsHeldSlot()) {
            ReturnSlot(*held);
            held = nullptr;
        }
        mRenderHeap.Reset();
        // Effect programs: the unused give their device objects back.
        if (K3EffectCache* const effects = GetEffectCache()) {
            GFXPlatformContext* const device = GetGFXPlatformContext();
            effects->Trim(oldestInUse, device ? device->GetCompletedFence(false) : 0);
        }
        // While only this thread may use the device, the device jobs that
        // frames wait for (programs, mesh buffers) run here: a frame that is
        // not ready because of one would otherwise never become ready. Once
        // the device went back, the main thread runs them as it waits.
        if (JobScheduler* const scheduler = GetJobScheduler();
            scheduler && scheduler->GetDeviceJobLimit() == 0 && mbRenderOwnsDevice.load(std::memory_order_acquire))
            scheduler->RunDeviceJobs(0);
    }
    if (mbRenderOwnsDevice.load(std::memory_order_acquire)) {
        mbRenderOwnsDevice.store(false, std::memory_order_release);
        mDeviceToken.Release(1);
    }
}

} // namespace

// ---- Main-thread interface ------------------------------------------------------

void RenderThread::Create() {
    if (gpState)
        return;
    RenderThreadState* const state = new RenderThreadState;
    if (!state)
        return;
    state->mbRunning.store(true, std::memory_order_release);

    ThreadParams params;
    params.name = "RenderThread";
    params.entry = &RenderThreadState::RunEntry;
    params.userData = state;
    params.kind = eThreadKind_Render;
    params.stackSize = kRenderThreadStackSize;
    params.scratchSize = kRenderThreadScratchSize;
    state->mpThread = Thread::Create(params);
    if (!state->mpThread) {
        delete state;
        return;
    }
    // Returns once the thread has published its id.
    state->mStarted.Wait();
    state->mSlots[0].Start(gNextFrameNumber++);
    gpState = state;
}

void RenderThread::Shutdown() {
    RenderThreadState* const state = gpState;
    if (!state)
        return;
    EndFrame();
    Flush();
    state->mbRunning.store(false, std::memory_order_release);
    state->GiveDeviceToRenderThread();
    state->mSubmittedFrames.Release(1);
    state->mpThread->Join();
    state->TakeDeviceBack();
    for (RenderFrameSlot& slot : state->mSlots) {
        if (slot.mpRenderFrame)
            slot.mpRenderFrame->Reset();
    }
    delete state->mpThread;
    gRenderThreadId.store(0, std::memory_order_release);
    gpState = nullptr;
    delete state;
    HandOverQueuedResources();
    // What was queued after the thread's last frame.
    K3RenderResourceLists::ReleaseOnRenderSide();
    FlushDeferredRenderReleases();
}

bool RenderThread::BeginRenderFrame() {
    RenderThreadState* const state = gpState;
    if (!state || state->mHandOverDepth != 0)
        return false;
    if (state->Current()->mpRenderFrame && state->mStackTop < kMaxStackTop) {
        SubmitRetrySlots();
        RenderFrameSlot* const nested = state->AcquireNestedSlot();
        nested->Start(gNextFrameNumber - 1);
        state->mpStack[++state->mStackTop] = nested;
    }
    RenderFrameSlot& slot = *state->Current();
    if (slot.mpRenderFrame)
        return false;
    void* const memory = slot.mHeap.Alloc(sizeof(RenderFrame), alignof(RenderFrame));
    if (!memory)
        return false;
    slot.mpRenderFrame = new (memory) RenderFrame(slot.mHeap, slot.mFrameNumber, slot.mpFrameContext,
                                                  IsRenderFeatureEnabled(eRenderFeature_LinearDepth));
    slot.mpRenderFrame->CreateFrameParameters();
    slot.mbHasContent = true;
    return true;
}

void RenderThread::EndFrame() {
    RenderThreadState* const state = gpState;
    if (!state)
        return;
    RenderFrameSlot* const current = state->Current();
    if (!gbMultithreaded.load(std::memory_order_acquire)) {
        state->FreeStagingShortfall(*current);
        state->ExecuteInline(*current);
        if (state->mStackTop > 0) {
            --state->mStackTop;
            state->PutFree(*current);
        } else {
            current->Start(gNextFrameNumber++);
        }
        return;
    }
    ++state->mHandOverDepth;
    state->FreeStagingShortfall(*current);
    SlotList list;
    state->TakeRetrySlots(list);
    state->GiveDeviceToRenderThread();
    list.PushBack(current);
    HandOverQueuedResources();
    state->SubmitSlots(list);
    if (state->mStackTop > 0) {
        --state->mStackTop;
    } else {
        RenderFrameSlot* const next = state->AcquireFreeSlot(0);
        next->Start(gNextFrameNumber++);
        state->mpStack[0] = next;
    }
    --state->mHandOverDepth;
}

void RenderThread::Flush() {
    RenderThreadState* const state = gpState;
    if (!state || IsRenderingThread())
        return;
    ++state->mFlushDepth;
    // Frames sent back for a retry count as in flight again only once
    // resubmitted; without this a flush could end before they ran.
    SubmitRetrySlots();
    // During a hand-over the main thread holds slots in a local list (a
    // flush reached from freeing memory for a retry): none could be
    // gathered, so such a flush only takes the device back.
    if (state->mHandOverDepth == 0 && state->mFramesInFlight.load(std::memory_order_acquire) > 0) {
        state->mbFlushRequested.store(true, std::memory_order_release);
        state->GiveDeviceToRenderThread();
        // Slots open on the stack are not free, so with a nested slot open
        // fewer than three can be gathered.
        const uint32_t wanted = uint32_t(kMaxFramesInFlight - state->mStackTop);
        while (state->mHoldList.GetCount() < wanted) {
            if (RenderFrameSlot* const slot = state->AcquireFreeSlot(kIdleWaitMilliseconds))
                state->mHoldList.PushBack(slot);
        }
        if (state->mFlushDepth == 1 && !state->mHoldList.IsEmpty()) {
            const int32_t count = int32_t(state->mHoldList.GetCount());
            state->PushToQueue(eQueue_Free, state->mHoldList);
            state->mFreeSlots.Release(count);
        }
    }
    state->TakeDeviceBack();
    state->mbFlushRequested.store(false, std::memory_order_release);
    --state->mFlushDepth;
}

void RenderThread::ReleaseDevice() {
    if (gpState && gbMultithreaded.load(std::memory_order_acquire))
        gpState->GiveDeviceToRenderThread();
}

void RenderThread::HandOverResources() {
    RenderThreadState* const state = gpState;
    if (!state || state->mHandOverDepth > 0)
        return;
    SubmitRetrySlots();
    if (gbMultithreaded.load(std::memory_order_acquire)) {
        ++state->mHandOverDepth;
        HandOverQueuedResources();
        state->GiveDeviceToRenderThread();
        --state->mHandOverDepth;
    } else {
        ReleaseUnusedResources(state->Current()->mFrameNumber);
    }
}

void RenderThread::SubmitRetrySlots() {
    RenderThreadState* const state = gpState;
    if (!state || !gbMultithreaded.load(std::memory_order_acquire) || state->mHandOverDepth != 0)
        return;
    ++state->mHandOverDepth;
    SlotList list;
    if (state->TakeRetrySlots(list) > 0) {
        state->GiveDeviceToRenderThread();
        HandOverQueuedResources();
        state->SubmitSlots(list);
    }
    --state->mHandOverDepth;
}

void RenderThread::SetMultithreaded(bool bMultithreaded) {
    if (bMultithreaded == gbMultithreaded.load(std::memory_order_acquire))
        return;
    EndFrame();
    Flush();
    gbMultithreaded.store(bMultithreaded, std::memory_order_release);
}

bool RenderThread::IsMultithreaded() {
    return gbMultithreaded.load(std::memory_order_acquire);
}

void RenderThread::ClearFrameContent() {
    if (gpState)
        gpState->Current()->mbHasContent = false;
}

Win32::CriticalSection* RenderThread::GetLock(int32_t index) {
    return gpState && index == 0 ? &gpState->mSharedLock : nullptr;
}

int32_t RenderThread::GetFramesInFlight() {
    return gpState ? gpState->mFramesInFlight.load(std::memory_order_acquire) : 0;
}

RenderFrameContext* GetCurrentRenderFrame() {
    return gpState ? gpState->Current()->mpFrameContext : nullptr;
}

RenderFrame* GetBuildingRenderFrame() {
    return gpState ? gpState->Current()->mpRenderFrame : nullptr;
}

int32_t GetCurrentRenderFrameNumber() {
    return gpState ? gpState->Current()->mFrameNumber : 0;
}

bool RenderThreadExists() {
    return gRenderThreadId.load(std::memory_order_acquire) != 0;
}

bool IsRenderingThread() {
    const uint32_t renderThread = gRenderThreadId.load(std::memory_order_acquire);
    if (renderThread != 0 && gbMultithreaded.load(std::memory_order_acquire))
        return Thread::GetCurrentThreadId() == renderThread;
    return Thread::IsMainThread();
}

bool IsDeviceJobThread() {
    if (IsRenderingThread())
        return true;
    const RenderThreadState* const state = gpState;
    return state && Thread::IsMainThread() && state->mbMainOwnsDevice.load(std::memory_order_acquire);
}
