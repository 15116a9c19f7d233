#pragma once

// Reference-counted GPU objects, the deferred deletion of render resources,
// and the accounting of device memory by kind.
//
// Nothing that the render thread may still use is deleted under its feet:
// while a render thread runs, a resource deleted from another thread (or a
// GPU object whose count reaches zero) waits in a pending list, which the
// render thread empties after every frame. With no render thread, deletion
// happens at once.

#include "GameEngine/core/EngineHeap.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

class K3RenderResource;

class K3GFXResource {
public:
    K3GFXResource() = default;
    // From the engine heap, under the graphics category.
    static void* operator new(size_t size) noexcept { return EngineHeap::AllocTagged(eGraphicsAlloc, uint32_t(size)); }
    static void operator delete(void* block) noexcept { EngineHeap::Free(block); }
    static void* operator new(size_t, void* address) noexcept { return address; }
    static void operator delete(void*, void*) noexcept {}
    K3GFXResource(const K3GFXResource&) = delete;
    K3GFXResource& operator=(const K3GFXResource&) = delete;
    // Only the pending-list pass deletes a GPU object.
    virtual ~K3GFXResource() = default;

    // Adds delta with a locked add and returns the new count. At 0 the
    // object frees its resources, then waits in the pending list while a
    // render thread runs, or is deleted at once.
    int32_t ModifyRefCount(int32_t delta);
    int32_t GetRefCount() const { return mRefCount.load(std::memory_order_acquire); }

    // Deletes a render resource (null does nothing): at once, device objects
    // first, on the rendering thread or when no render thread runs;
    // otherwise appends it to the pending list under its lock.
    static void DeferredDelete(K3RenderResource* resource);

    // The render side's pass: deletes everything pending, again until a
    // pass finds nothing (deleting may drop other counts to zero).
    static void ReleasePending();
    // Pending objects of both kinds.
    static uint32_t GetPendingCount();

protected:
    // Frees what the object holds once its count reaches zero.
    virtual void ReleaseResources() {}

private:
    std::atomic<int32_t> mRefCount{0};
};

// Waits for the render thread's submitted frames, then deletes what waits
// for deletion. Main thread.
void FlushDeferredRenderReleases();

// Device memory kinds; the font pages are counted as eGFXKind_FontTexture.
enum GFXResourceKind : int32_t {
    eGFXKind_Unknown = 0,
    eGFXKind_RenderTarget = 1,
    eGFXKind_DiffuseTexture = 2,
    eGFXKind_FontTexture = 7,
    eGFXKind_MiscTexture = 9,
    eGFXKind_Count = 16,
};

// The text shown for a kind; "Unknown" outside 1 to 15.
const char* GetGFXResourceKindName(int32_t kind);

// Device memory in use, in total and by kind.
struct GFXMemoryStats {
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
