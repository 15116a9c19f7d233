/*
 * Defers the deletion of reference-counted GPU objects and keeps the byte counts of device memory.
 * An object joins the live list on construction, the ModifyRefCount call that brings its count to
 * zero moves it to the pending list, and ReleasePending deletes it once its frame and fence have
 * both passed. One block holds both lists and their lock, so deferral works only between Create
 * and Destroy. Separately, GFXMemoryEntry adds and subtracts its bytes in shared atomic counters.
 */
#include "GameEngine/render/core/K3GFXResource.h"

#include "GameEngine/render/core/GFXPlatformContext.h"
#include "GameEngine/render/core/K3RenderResource.h"
#include "GameEngine/render/core/RenderThread.h"
#include "Platform/win32/Win32.h"

namespace {

using GFXResourceList = LinkedList<K3GFXResource>;

// Indexes mLists and is stored in each object's mListIndex, where -1 means on no list.
enum GFXListIndex : int32_t { eGFXList_Live, eGFXList_Pending };

struct GFXResourceListBlock {
    Win32::CriticalSection mLock;
    GFXResourceList mLists[2];   // under mLock

    static void* operator new(size_t size) noexcept { return EngineHeap::AllocTagged(eGraphicsAlloc, uint32_t(size)); }
    static void operator delete(void* block) noexcept { EngineHeap::Free(block); }
};

// The release store in Create pairs with the acquire load in GFXLists, so a thread that sees the
// pointer also sees a constructed block.
std::atomic<GFXResourceListBlock*> gpGFXLists{nullptr};

GFXResourceListBlock* GFXLists() {
    return gpGFXLists.load(std::memory_order_acquire);
}

// Keeps table lookups in bounds: -1 or 16 becomes 0, while 15 stays 15.
int32_t KindIndex(int32_t kind) {
    return kind >= 0 && kind < eGFXKind_Count ? kind : eGFXKind_Unknown;
}

} // namespace

// Unlinking and deleting, for the passes: friends of the object.
class GFXResourcePass {
public:
    // Empties the pending list into the caller's own list, so that deleting runs without the lock;
    // a deletion can drop other counts to zero, and ModifyRefCount then takes the lock itself.
    static void TakePending(GFXResourceListBlock& block, GFXResourceList& taken) {
        Win32::ScopedLock lock(block.mLock);
        GFXResourceList& pending = block.mLists[eGFXList_Pending];
        while (K3GFXResource* const resource = pending.GetHead()) {
            pending.Remove(resource);
            taken.PushBack(resource);
        }
    }
    static void Delete(K3GFXResource* resource) {
        // Has to come before the delete: a virtual call from the base destructor would no longer
        // reach the derived override.
        resource->ReleaseResources();
        delete resource;
    }
};

K3GFXResource::K3GFXResource() {
    GFXResourceListBlock* const block = GFXLists();
    if (!block)
        return;
    Win32::ScopedLock lock(block->mLock);
    block->mLists[eGFXList_Live].PushBack(this);
    mListIndex = eGFXList_Live;
}

int32_t K3GFXResource::ModifyRefCount(int32_t delta) {
    // fetch_add returns the old value, so just one caller sees zero: two threads releasing a count
    // of 2 get 1 and 0.
    const int32_t count = mRefCount.fetch_add(delta, std::memory_order_acq_rel) + delta;
    if (count != 0)
        return count;
    GFXResourceListBlock* const block = GFXLists();
    if (!block) {
        ReleaseResources();
        delete this;
        return 0;
    }
    Win32::ScopedLock lock(block->mLock);
    // An object made before the lists existed has index -1 and nothing to unlink; it goes straight
    // to pending.
    if (mListIndex >= 0)
        block->mLists[mListIndex].Remove(this);
    block->mLists[eGFXList_Pending].PushBack(this);
    mListIndex = eGFXList_Pending;
    return 0;
}

void K3GFXResource::SetLastUsedFrame(uint32_t frame) {
    uint32_t current = mLastUsedFrame.load(std::memory_order_relaxed);
    // A failed exchange reloads current. Raising 5 to 8 while another thread stores 9 fails, reads
    // 9 and stops, so the higher frame stays.
    while (current < frame && !mLastUsedFrame.compare_exchange_weak(current, frame, std::memory_order_acq_rel)) {
    }
}

void K3GFXResourceLists::Create() {
    if (!GFXLists())
        gpGFXLists.store(new GFXResourceListBlock, std::memory_order_release);
}

void K3GFXResourceLists::Destroy() {
    GFXResourceListBlock* const block = GFXLists();
    if (!block)
        return;
    // Runs while the lists still exist, so objects whose counts drop during these deletions become
    // pending and are deleted too.
    DeleteAllPending();
    {
        // The inner scope releases the lock before the block that contains it is deleted.
        Win32::ScopedLock lock(block->mLock);
        GFXResourceList& live = block->mLists[eGFXList_Live];
        while (K3GFXResource* const resource = live.GetHead()) {
            live.Remove(resource);
            // With no list index and no block, the object's last release deletes it directly.
            resource->mListIndex = -1;
        }
    }
    gpGFXLists.store(nullptr, std::memory_order_release);
    delete block;
}

bool K3GFXResourceLists::Exists() {
    return GFXLists() != nullptr;
}

void K3GFXResourceLists::ReleasePending(uint32_t frame, uint32_t fence) {
    GFXResourceListBlock* const block = GFXLists();
    if (!block)
        return;
    // Objects still in use wait here rather than in the pending list, otherwise each round would
    // take them again. If deleting A drops the last count on B, the next round takes B; the loop
    // ends after a round that deletes nothing.
    GFXResourceList kept;
    for (;;) {
        GFXResourceList taken;
        GFXResourcePass::TakePending(*block, taken);
        bool bDeleted = false;
        while (K3GFXResource* const resource = taken.GetHead()) {
            taken.Remove(resource);
            // Both limits are inclusive and both must hold: with fence 10, an object last used at
            // fence 12 is kept however old its frame is.
            if (resource->GetLastUsedFence() <= fence && resource->GetLastUsedFrame() <= frame) {
                GFXResourcePass::Delete(resource);
                bDeleted = true;
            } else {
                kept.PushBack(resource);
            }
        }
        // Deleting may have dropped other counts to zero.
        if (!bDeleted)
            break;
    }
    Win32::ScopedLock lock(block->mLock);
    while (K3GFXResource* const resource = kept.GetHead()) {
        kept.Remove(resource);
        block->mLists[eGFXList_Pending].PushBack(resource);
    }
}

void K3GFXResourceLists::DeleteAllPending() {
    GFXResourceListBlock* const block = GFXLists();
    if (!block)
        return;
    for (;;) {
        GFXResourceList taken;
        GFXResourcePass::TakePending(*block, taken);
        // Deleting can refill the pending list, so only an empty take ends the loop.
        if (taken.IsEmpty())
            return;
        while (K3GFXResource* const resource = taken.GetHead()) {
            taken.Remove(resource);
            GFXResourcePass::Delete(resource);
        }
    }
}

uint32_t K3GFXResourceLists::GetLiveCount() {
    GFXResourceListBlock* const block = GFXLists();
    if (!block)
        return 0;
    Win32::ScopedLock lock(block->mLock);
    return block->mLists[eGFXList_Live].GetCount();
}

uint32_t K3GFXResourceLists::GetPendingCount() {
    GFXResourceListBlock* const block = GFXLists();
    if (!block)
        return 0;
    Win32::ScopedLock lock(block->mLock);
    return block->mLists[eGFXList_Pending].GetCount();
}

namespace {

// The fence every frame ended so far is known complete at, asking the GPU.
uint32_t PollCompletedFence() {
    GFXPlatformContext* const context = GetGFXPlatformContext();
    // Without a context every fence passes, which leaves the frame as the only test.
    return context ? context->GetCompletedFence(true) : UINT32_MAX;
}

} // namespace

void ReleaseUnusedRenderResources(uint32_t oldestFrameInUse) {
    K3RenderResourceLists::ReleaseOnRenderSide();
    const uint32_t fence = PollCompletedFence();
    K3RenderResourceLists::ReleaseDeleted(oldestFrameInUse, fence);
    // Comes last, so a GPU object whose count reaches zero in the calls above can still go in this
    // pass.
    K3GFXResourceLists::ReleasePending(oldestFrameInUse, fence);
}

void FlushDeferredRenderReleases() {
    // Flushed before the fence is read, so that the wait also covers work the render thread still
    // had queued. If the next fence is 8, the wait is for 7.
    RenderThread::Flush();
    if (GFXPlatformContext* const context = GetGFXPlatformContext())
        context->WaitForFence(context->GetNextFence() - 1);
    ReleaseUnusedRenderResources(UINT32_MAX);
}

uint32_t GetPendingRenderReleaseCount() {
    return K3GFXResourceLists::GetPendingCount() +
           K3RenderResourceLists::GetCount(K3RenderResourceLists::eList_Deleted) +
           K3RenderResourceLists::GetCount(K3RenderResourceLists::eList_ReleaseOnRenderSide);
}

const char* GetGFXResourceKindName(int32_t kind) {
    // Indexed by kind value, so the order must match GFXResourceKind; 11 and 13 have names but no
    // enumerator.
    static const char* const kNames[eGFXKind_Count] = {
        "Unknown",        "Render Target",      "Diffuse Texture", "Normalmap Texture",
        "Lightmap Texture", "Detail Texture",   "AO Texture",      "Font Texture",
        "Particle Texture", "Misc Texture",     "Static Mesh",     "Text Mesh",
        "Dynamic Mesh",   "Particle Mesh",      "Effect",          "Effect Parameter",
    };
    return kNames[KindIndex(kind)];
}

GFXMemoryStats& GetGFXMemoryStats() {
    static GFXMemoryStats stats;
    return stats;
}

GFXMemoryEntry& GFXMemoryEntry::operator=(GFXMemoryEntry&& other) noexcept {
    if (this != &other) {
        // Takes this entry's own bytes out of the statistics first. The incoming bytes are already
        // counted under their kind, so they are not added again, and zeroing the source keeps its
        // destructor from subtracting them. An entry of 100 bytes taking over one of 300 lowers
        // the total from 400 to 300.
        Remove();
        mKind = other.mKind;
        mBytes = other.mBytes;
        other.mBytes = 0;
    }
    return *this;
}

void GFXMemoryEntry::Set(int32_t kind, int32_t bytes) {
    // Must run before the fields change, because it subtracts under the old kind and the old size.
    Remove();
    mKind = kind;
    mBytes = bytes;
    Add();
}

void GFXMemoryEntry::SetKind(int32_t kind) {
    if (kind != mKind)
        Set(kind, mBytes);
}

void GFXMemoryEntry::SetBytes(int32_t bytes) {
    if (bytes != mBytes)
        Set(mKind, bytes);
}

void GFXMemoryEntry::Add() const {
    if (mBytes == 0)
        return;
    GFXMemoryStats& stats = GetGFXMemoryStats();
    // The two counters are updated separately, so a concurrent reader may briefly see a total that
    // differs from the sum of the kinds.
    stats.mTotalBytes.fetch_add(mBytes, std::memory_order_relaxed);
    stats.mBytesByKind[KindIndex(mKind)].fetch_add(mBytes, std::memory_order_relaxed);
}

// Leaves mBytes as it is, so a second call would subtract twice; callers overwrite the fields
// afterwards or are being destroyed.
void GFXMemoryEntry::Remove() const {
    if (mBytes == 0)
        return;
    GFXMemoryStats& stats = GetGFXMemoryStats();
    stats.mTotalBytes.fetch_sub(mBytes, std::memory_order_relaxed);
    stats.mBytesByKind[KindIndex(mKind)].fetch_sub(mBytes, std::memory_order_relaxed);
}
