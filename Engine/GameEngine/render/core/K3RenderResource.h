#pragma once

// The base of render resources that own device objects (textures, fonts).
// They are deleted only through K3GFXResource::DeferredDelete, which waits
// until the render thread can no longer use them. The resource lists, frame
// and fence stamps arrive with the frame slots and the GPU fences.

#include "GameEngine/core/EngineHeap.h"

#include <cstddef>
#include <cstdint>

class K3RenderResource {
public:
    // Flag bit 0: the device objects have been released.
    static constexpr uint32_t kFlagDeviceObjectsReleased = 0x1;

    K3RenderResource() = default;
    // From the engine heap, under the graphics category.
    static void* operator new(size_t size) noexcept { return EngineHeap::AllocTagged(eGraphicsAlloc, uint32_t(size)); }
    static void operator delete(void* block) noexcept { EngineHeap::Free(block); }
    static void* operator new(size_t, void* address) noexcept { return address; }
    static void operator delete(void*, void*) noexcept {}
    K3RenderResource(const K3RenderResource&) = delete;
    K3RenderResource& operator=(const K3RenderResource&) = delete;
    virtual ~K3RenderResource() = default;

    // Sets flag bit 0, then lets the resource free its device objects.
    void ReleaseDeviceObjects() {
        mFlags |= kFlagDeviceObjectsReleased;
        FreeDeviceObjects();
    }

    uint32_t GetFlags() const { return mFlags; }

protected:
    // Called once before the resource is deleted.
    virtual void FreeDeviceObjects() {}

private:
    uint32_t mFlags = 0;
};
