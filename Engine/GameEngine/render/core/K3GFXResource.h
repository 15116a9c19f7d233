#pragma once

// Reference-counted GPU objects, the deferred deletion passes of the render
// side, and the accounting of device memory by kind.
//
// A GPU object whose count reaches zero waits in the pending list, device
// objects and all, until neither a frame in flight nor unfinished GPU work
// can use it; the render side's pass then releases its resources and
// deletes it. This holds with and without a render thread: frames in
// flight hold no counts. Only without the lists (before renderer start-up,
// after teardown) is such an object released and deleted at once.

#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/core/LinkedList.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

class K3GFXResource : public ListNode<K3GFXResource> {
public:
    // Joins the live list when the lists exist.
    K3GFXResource();
    // From the engine heap, under the graphics category.
    static void* operator new(size_t size) noexcept { return EngineHeap::AllocTagged(eGraphicsAlloc, uint32_t(size)); }
    static void operator delete(void* block) noexcept { EngineHeap::Free(block); }
    static void* operator new(size_t, void* address) noexcept { return address; }
    static void operator delete(void*, void*) noexcept {}
    K3GFXResource(const K3GFXResource&) = delete;
    K3GFXResource& operator=(const K3GFXResource&) = delete;
    // Only the pending pass (or teardown) deletes a GPU object; the
    // destructor does not unlink it.
    virtual ~K3GFXResource() = default;

    // Adds delta atomically and returns the new count. At 0 the object
    // moves to the pending list. Raising a pending object's count again is
    // not supported: owners hold a count while they use the object.
    int32_t ModifyRefCount(int32_t delta);
    int32_t GetRefCount() const { return mRefCount.load(std::memory_order_acquire); }

    // Raised atomically, never lowered.
    void SetLastUsedFrame(uint32_t frame);
    // Raised by the thread that draws with the object.
    void SetLastUsedFence(uint32_t fence) {
        if (fence > mLastUsedFence.load(std::memory_order_relaxed))
            mLastUsedFence.store(fence, std::memory_order_release);
    }
    uint32_t GetLastUsedFrame() const { return mLastUsedFrame.load(std::memory_order_acquire); }
    uint32_t GetLastUsedFence() const { return mLastUsedFence.load(std::memory_order_acquire); }

    // Writes size bytes at the byte offset into the device object (the
    // render side's upload queue). False when it cannot take them; a lack
    // of memory is recorded with ThreadTempHeap::AddFailed*Bytes. Objects
    // without updatable contents refuse.
    virtual bool Update(const void*, uint32_t, uint32_t) { return false; }

protected:
    // Releases the device objects and what else the object holds; called
    // once, by the pass that deletes it.
    virtual void ReleaseResources() {}

private:
    friend class K3GFXResourceLists;
    friend class GFXResourcePass;

    std::atomic<uint32_t> mLastUsedFrame{0};
    std::atomic<uint32_t> mLastUsedFence{0};
    int32_t mListIndex = -1;   // under the lists' lock
    std::atomic<int32_t> mRefCount{0};
};

// Counted references to GPU objects (Ptr).
inline void PtrModifyRefCount(K3GFXResource* resource, int32_t delta) {
    resource->ModifyRefCount(delta);
}

// The live and pending lists of GPU objects, under one lock. Create and
// Destroy belong to renderer start-up and teardown (main thread).
class K3GFXResourceLists {
public:
    static void Create();
    // Deletes what is pending; live objects stay, on no list.
    static void Destroy();
    static bool Exists();

    // Deletes every pending object last used in a frame up to `frame` and
    // with a fence up to `fence`, again while deleting drops further counts
    // to zero; the others stay, in order.
    static void ReleasePending(uint32_t frame, uint32_t fence);
    // Deletes everything pending, whatever its frame or fence.
    static void DeleteAllPending();

    static uint32_t GetLiveCount();
    static uint32_t GetPendingCount();
};

// The render side's pass after each frame, given the oldest frame still in
// use (the frame slots): hands over the render resources other threads
// deleted, then deletes what neither that frame nor the GPU can still use.
void ReleaseUnusedRenderResources(uint32_t oldestFrameInUse);

// No frame is in flight any more (the render thread is flushed or stopped):
// waits for the GPU's last frame, then deletes everything pending. Main
// thread.
void FlushDeferredRenderReleases();

// Every GPU object and render resource that waits for deletion.
uint32_t GetPendingRenderReleaseCount();

// Device memory kinds; the font pages are counted as eGFXKind_FontTexture.
enum GFXResourceKind : int32_t {
    eGFXKind_Unknown = 0,
    eGFXKind_RenderTarget = 1,
    eGFXKind_DiffuseTexture = 2,
    eGFXKind_NormalmapTexture = 3,
    eGFXKind_LightmapTexture = 4,
    eGFXKind_DetailTexture = 5,
    eGFXKind_AOTexture = 6,
    eGFXKind_FontTexture = 7,
    eGFXKind_ParticleTexture = 8,
    eGFXKind_MiscTexture = 9,
    eGFXKind_StaticMesh = 10,
    eGFXKind_DynamicMesh = 12,
    eGFXKind_Effect = 14,
    eGFXKind_EffectParameter = 15,
    eGFXKind_Count = 16,
};

// The text shown for a kind; "Unknown" outside 1 to 15.
const char* GetGFXResourceKindName(int32_t kind);

// Device memory in use, in total and by kind.
struct GFXMemoryStats {
    // 0: device memory counts against the engine's general budget; any
    // other value: the device manages its own. Nothing here sets it.
    int32_t mGraphicsMemoryBudget = 0;
    std::atomic<int32_t> mTotalBytes{0};
    std::atomic<int32_t> mBytesByKind[eGFXKind_Count] = {};
};

// The one block of counters (zero until device objects are counted).
GFXMemoryStats& GetGFXMemoryStats();

// The kind and bytes a device object counts in the statistics while its
// bytes are not 0. A kind outside the table is counted as "Unknown".
// Copies own no device memory: a copy takes the kind only, and assigning
// leaves the entry as it is. A move hands the bytes over.
class GFXMemoryEntry {
public:
    GFXMemoryEntry() = default;
    GFXMemoryEntry(const GFXMemoryEntry& other) : mKind(other.mKind) {}
    GFXMemoryEntry& operator=(const GFXMemoryEntry&) { return *this; }
    GFXMemoryEntry(GFXMemoryEntry&& other) noexcept : mKind(other.mKind), mBytes(other.mBytes) { other.mBytes = 0; }
    GFXMemoryEntry& operator=(GFXMemoryEntry&& other) noexcept;
    ~GFXMemoryEntry() { Remove(); }

    void Set(int32_t kind, int32_t bytes);
    // Nothing when equal; otherwise the bytes move to the new kind.
    void SetKind(int32_t kind);
    void SetBytes(int32_t bytes);
    void Clear() { SetBytes(0); }

    int32_t GetKind() const { return mKind; }
    int32_t GetBytes() const { return mBytes; }

private:
    void Add() const;
    void Remove() const;

    int32_t mKind = eGFXKind_Unknown;
    int32_t mBytes = 0;
};
