#include "GameEngine/render/core/K3GFXResource.h"

#include "GameEngine/render/core/K3RenderResource.h"
#include "GameEngine/render/core/RenderThread.h"
#include "Platform/win32/Win32.h"

#include <vector>

namespace {

struct PendingLists {
    Win32::CriticalSection mLock;
    std::vector<K3RenderResource*> mRenderResources;   // under mLock
    std::vector<K3GFXResource*> mGFXResources;         // under mLock
};

PendingLists& Pending() {
    static PendingLists lists;
    return lists;
}

void DeleteNow(K3RenderResource* resource) {
    resource->ReleaseDeviceObjects();
    delete resource;
}

int32_t KindIndex(int32_t kind) {
    return kind >= 0 && kind < eGFXKind_Count ? kind : eGFXKind_Unknown;
}

} // namespace

int32_t K3GFXResource::ModifyRefCount(int32_t delta) {
    const int32_t count = mRefCount.fetch_add(delta, std::memory_order_acq_rel) + delta;
    if (count != 0)
        return count;
    ReleaseResources();
    if (RenderThreadExists()) {
        PendingLists& lists = Pending();
        Win32::ScopedLock lock(lists.mLock);
        lists.mGFXResources.push_back(this);
    } else {
        delete this;
    }
    return 0;
}

void K3GFXResource::DeferredDelete(K3RenderResource* resource) {
    if (!resource)
        return;
    if (IsRenderingThread() || !RenderThreadExists()) {
        DeleteNow(resource);
        return;
    }
    PendingLists& lists = Pending();
    Win32::ScopedLock lock(lists.mLock);
    lists.mRenderResources.push_back(resource);
}

void K3GFXResource::ReleasePending() {
    PendingLists& lists = Pending();
    for (;;) {
        std::vector<K3RenderResource*> renderResources;
        std::vector<K3GFXResource*> gfxResources;
        {
            Win32::ScopedLock lock(lists.mLock);
            renderResources.swap(lists.mRenderResources);
            gfxResources.swap(lists.mGFXResources);
        }
        if (renderResources.empty() && gfxResources.empty())
            return;
        for (K3RenderResource* const resource : renderResources)
            DeleteNow(resource);
        for (K3GFXResource* const resource : gfxResources)
            delete resource;
    }
}

uint32_t K3GFXResource::GetPendingCount() {
    PendingLists& lists = Pending();
    Win32::ScopedLock lock(lists.mLock);
    return uint32_t(lists.mRenderResources.size() + lists.mGFXResources.size());
}

void FlushDeferredRenderReleases() {
    RenderThread::Flush();
    K3GFXResource::ReleasePending();
}

const char* GetGFXResourceKindName(int32_t kind) {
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
        Remove();
        mKind = other.mKind;
        mBytes = other.mBytes;
        other.mBytes = 0;
    }
    return *this;
}

void GFXMemoryEntry::Set(int32_t kind, int32_t bytes) {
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
    stats.mTotalBytes.fetch_add(mBytes, std::memory_order_relaxed);
    stats.mBytesByKind[KindIndex(mKind)].fetch_add(mBytes, std::memory_order_relaxed);
}

void GFXMemoryEntry::Remove() const {
    if (mBytes == 0)
        return;
    GFXMemoryStats& stats = GetGFXMemoryStats();
    stats.mTotalBytes.fetch_sub(mBytes, std::memory_order_relaxed);
    stats.mBytesByKind[KindIndex(mKind)].fetch_sub(mBytes, std::memory_order_relaxed);
}
