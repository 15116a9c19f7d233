/*
 * Tracks render resources from construction to deletion, so that memory and device objects go away
 * only once the GPU is done with them. Construction puts a resource on the live list;
 * DeferredDelete either deletes it or moves it to a waiting list. Resources dropped by other
 * threads pass through ReleaseOnRenderSide into the deleted list, which ReleaseDeleted empties by
 * comparing last-used frame and fence. The lists share one block behind an atomic pointer, and
 * mListIndex says which lock and list a resource belongs to, so it must change with each move.
 */
#include "GameEngine/render/core/K3RenderResource.h"

#include "GameEngine/core/Thread.h"
#include "GameEngine/render/core/GFXPlatformContext.h"
#include "GameEngine/render/core/RenderThread.h"
#include "Platform/win32/Win32.h"

namespace {

using ResourceList = LinkedList<K3RenderResource>;

struct RenderResourceListBlock {
    Win32::CriticalSection mLocks[K3RenderResourceLists::kListCount];
    ResourceList mLists[K3RenderResourceLists::kListCount];   // each under its lock
    // Above zero while NotifyDeviceLost walks the live list. A count rather than a flag, so one
    // pass ending does not hide another still running.
    std::atomic<int32_t> mDeviceLostDepth{0};

    // Being noexcept, a null result makes the new expression yield null without running the
    // constructor; Create would then store null, which reads as having no lists.
    static void* operator new(size_t size) noexcept { return EngineHeap::AllocTagged(eGraphicsAlloc, uint32_t(size)); }
    static void operator delete(void* block) noexcept { EngineHeap::Free(block); }
};

// The release store in Create pairs with the acquire load in RenderLists: a thread that sees the
// pointer also sees the constructed locks and lists.
std::atomic<RenderResourceListBlock*> gpRenderLists{nullptr};

RenderResourceListBlock* RenderLists() {
    return gpRenderLists.load(std::memory_order_acquire);
}

// Taking from the head and adding at the back keeps the order. mListIndex is left alone, so the
// caller must bring it up to date.
void MoveAllResources(ResourceList& from, ResourceList& to) {
    while (K3RenderResource* const resource = from.GetHead()) {
        from.Remove(resource);
        to.PushBack(resource);
    }
}

} // namespace

K3RenderResource::K3RenderResource() {
    RenderResourceListBlock* const block = RenderLists();
    if (!block)
        return;
    // A resource made inside an OnDeviceLost call must not join the list being walked, so it goes
    // to list 1 until the pass ends.
    const int32_t index = block->mDeviceLostDepth.load(std::memory_order_acquire) > 0
                              ? K3RenderResourceLists::eList_MadeWhileLost
                              : K3RenderResourceLists::eList_Live;
    Win32::ScopedLock lock(block->mLocks[index]);
    block->mLists[index].PushBack(this);
    mListIndex = index;
}

// Only unlinks. Device objects must be released before this point, because a virtual call from
// here would no longer reach the derived class's FreeDeviceObjects.
K3RenderResource::~K3RenderResource() {
    RenderResourceListBlock* const block = RenderLists();
    if (!block || mListIndex < 0)
        return;
    const int32_t index = mListIndex;
    Win32::ScopedLock lock(block->mLocks[index]);
    block->mLists[index].Remove(this);
    mListIndex = -1;
}

void K3RenderResource::DeferredDelete() {
    RenderResourceListBlock* const block = RenderLists();
    // With no lists, or no other thread to hand over to, nothing would collect the resource later,
    // so the wait happens here. The destructor takes it off its list.
    if (!block || IsRenderingThread() || !RenderThreadExists()) {
        WaitForGPU();
        ReleaseDeviceObjects();
        delete this;
        return;
    }
    const bool bMainThread = Thread::IsMainThread();
    if (bMainThread) {
        ReleaseDeviceObjects();
        // Still on its current list here, so the destructor does the unlinking.
        if (GetFlags() & kFlagNoGPUWork) {
            delete this;
            return;
        }
    }
    const int32_t target = bMainThread ? K3RenderResourceLists::eList_Deleted
                                       : K3RenderResourceLists::eList_ReleaseOnRenderSide;
    // This lock ends with the if block, before the target's lock is taken. Holding both could
    // deadlock against a move in the other direction.
    if (const int32_t index = mListIndex; index >= 0) {
        Win32::ScopedLock lock(block->mLocks[index]);
        block->mLists[index].Remove(this);
        mListIndex = -1;
    }
    Win32::ScopedLock lock(block->mLocks[target]);
    block->mLists[target].PushBack(this);
    mListIndex = target;
}

// Blocks the calling thread instead of queueing, whatever thread that is.
void K3RenderResource::DeleteWhenIdle() {
    WaitForGPU();
    if (!(GetFlags() & kFlagDeviceObjectsReleased))
        ReleaseDeviceObjects();
    delete this;
}

void K3RenderResource::SetLastUsedFrame(uint32_t frame) {
    uint32_t current = mLastUsedFrame.load(std::memory_order_relaxed);
    // A failed exchange reloads current, so the test runs again on the newer value. With 5 stored
    // and frame 8, another thread storing 9 first makes the exchange fail, and the loop ends with
    // 9 kept.
    while (current < frame && !mLastUsedFrame.compare_exchange_weak(current, frame, std::memory_order_acq_rel)) {
    }
}

bool K3RenderResource::IsGPUBusy() const {
    if (GetFlags() & kFlagNoGPUWork)
        return false;
    GFXPlatformContext* const context = GetGFXPlatformContext();
    // Without a context there is no fence to ask about, and the resource counts as idle.
    return context && !context->IsFenceComplete(GetLastUsedFence());
}

void K3RenderResource::WaitForGPU() const {
    if (GetFlags() & kFlagNoGPUWork)
        return;
    if (GFXPlatformContext* const context = GetGFXPlatformContext())
        context->WaitForFence(GetLastUsedFence());
}

void K3RenderResource::ReleaseDeviceObjects() {
    if (GetFlags() & kFlagDeviceObjectsReleased)
        return;
    // Set before the virtual call, so a nested call from FreeDeviceObjects returns at once instead
    // of freeing twice.
    SetFlags(kFlagDeviceObjectsReleased);
    FreeDeviceObjects();
}

// ---- The lists ------------------------------------------------------------

void K3RenderResourceLists::Create() {
    if (!RenderLists())
        gpRenderLists.store(new RenderResourceListBlock, std::memory_order_release);
}

void K3RenderResourceLists::Destroy() {
    RenderResourceListBlock* const block = RenderLists();
    if (!block)
        return;
    for (int32_t index = 0; index < kListCount; ++index) {
        Win32::ScopedLock lock(block->mLocks[index]);
        while (K3RenderResource* const resource = block->mLists[index].GetHead()) {
            block->mLists[index].Remove(resource);
            // A resource may outlive the block. With -1 its destructor leaves the lists alone,
            // even if Create has made a new block by then.
            resource->mListIndex = -1;
        }
    }
    gpRenderLists.store(nullptr, std::memory_order_release);
    delete block;
}

bool K3RenderResourceLists::Exists() {
    return RenderLists() != nullptr;
}

namespace {

// Takes list `index` as a whole; the caller marks the taken resources as on
// no list.
void TakeResourceList(RenderResourceListBlock& block, int32_t index, ResourceList& taken) {
    Win32::ScopedLock lock(block.mLocks[index]);
    MoveAllResources(block.mLists[index], taken);
}

} // namespace

void K3RenderResourceLists::NotifyDeviceLost() {
    RenderResourceListBlock* const block = RenderLists();
    if (!block)
        return;
    // Raised before the walk, so that constructors called from OnDeviceLost already see it.
    block->mDeviceLostDepth.fetch_add(1, std::memory_order_acq_rel);
    {
        Win32::ScopedLock lock(block->mLocks[eList_Live]);
        for (K3RenderResource* const resource : block->mLists[eList_Live])
            resource->OnDeviceLost();
    }
    // Lowered before list 1 is emptied, so constructors that see the new value go straight to the
    // live list.
    block->mDeviceLostDepth.fetch_sub(1, std::memory_order_acq_rel);
    ResourceList madeMeanwhile;
    TakeResourceList(*block, eList_MadeWhileLost, madeMeanwhile);
    Win32::ScopedLock lock(block->mLocks[eList_Live]);
    while (K3RenderResource* const resource = madeMeanwhile.GetHead()) {
        madeMeanwhile.Remove(resource);
        block->mLists[eList_Live].PushBack(resource);
        resource->mListIndex = eList_Live;
    }
}

void K3RenderResourceLists::NotifyDeviceReset() {
    RenderResourceListBlock* const block = RenderLists();
    if (!block)
        return;
    Win32::ScopedLock lock(block->mLocks[eList_Live]);
    for (K3RenderResource* const resource : block->mLists[eList_Live])
        resource->OnDeviceReset();
}

void K3RenderResourceLists::ReleaseOnRenderSide() {
    RenderResourceListBlock* const block = RenderLists();
    if (!block)
        return;
    ResourceList taken;
    TakeResourceList(*block, eList_ReleaseOnRenderSide, taken);
    // The resources now sit on a local list. An old index would make the destructor remove them
    // from a shared list they have left.
    for (K3RenderResource* const resource : taken)
        resource->mListIndex = -1;
    ResourceList waiting;
    while (K3RenderResource* const resource = taken.GetHead()) {
        taken.Remove(resource);
        // Runs with no list lock held, so FreeDeviceObjects may itself create or delete resources.
        resource->ReleaseDeviceObjects();
        if (resource->GetFlags() & K3RenderResource::kFlagNoGPUWork)
            delete resource;
        else
            waiting.PushBack(resource);
    }
    // Device objects are gone, but the resource itself waits in list 2 until ReleaseDeleted finds
    // its frame and fence passed.
    Win32::ScopedLock lock(block->mLocks[eList_Deleted]);
    while (K3RenderResource* const resource = waiting.GetHead()) {
        waiting.Remove(resource);
        block->mLists[eList_Deleted].PushBack(resource);
        resource->mListIndex = eList_Deleted;
    }
}

void K3RenderResourceLists::ReleaseDeleted(uint32_t frame, uint32_t fence) {
    RenderResourceListBlock* const block = RenderLists();
    if (!block)
        return;
    ResourceList taken;
    TakeResourceList(*block, eList_Deleted, taken);
    for (K3RenderResource* const resource : taken)
        resource->mListIndex = -1;
    ResourceList collected;
    ResourceList kept;
    while (K3RenderResource* const resource = taken.GetHead()) {
        taken.Remove(resource);
        // Both limits are inclusive and both must hold. With frame 10 and fence 7, a resource last
        // used at frame 10 and fence 7 is collected; one at fence 8 is kept even if its frame is
        // older.
        if (resource->GetLastUsedFence() <= fence && resource->GetLastUsedFrame() <= frame) {
            resource->PreDeleteOnRenderSide();
            collected.PushBack(resource);
        } else {
            kept.PushBack(resource);
        }
    }
    // A second loop, so every PreDeleteOnRenderSide call of this pass comes before the first
    // deletion.
    while (K3RenderResource* const resource = collected.GetHead()) {
        collected.Remove(resource);
        resource->WaitForGPU();
        resource->ReleaseDeviceObjects();
        delete resource;
    }
    // Kept resources go behind those that were added to the list during the pass.
    Win32::ScopedLock lock(block->mLocks[eList_Deleted]);
    while (K3RenderResource* const resource = kept.GetHead()) {
        kept.Remove(resource);
        block->mLists[eList_Deleted].PushBack(resource);
        resource->mListIndex = eList_Deleted;
    }
}

// Returns 0 for an unknown list number as well as for an empty list, and the count may be outdated
// once the lock is released.
uint32_t K3RenderResourceLists::GetCount(int32_t list) {
    RenderResourceListBlock* const block = RenderLists();
    if (!block || list < 0 || list >= kListCount)
        return 0;
    Win32::ScopedLock lock(block->mLocks[list]);
    return block->mLists[list].GetCount();
}
