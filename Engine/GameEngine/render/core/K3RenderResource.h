#pragma once

// The base of render resources that own device objects (textures, fonts).
//
// Every instance sits in one of four lists, each under its own lock:
// 0 live, 1 made while a device-lost pass runs, 2 deleted and waiting until
// no frame in flight and no unfinished GPU work can use it, 3 deleted off
// the main thread and waiting for its device objects to be released by the
// thread that holds the device. DeferredDelete is the only way other code
// deletes one. Moves take the lock of the list left, then the lock of the
// list entered, never both at once. Without the lists (before renderer
// start-up or after teardown) a resource is on no list and is deleted at once.

#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/core/LinkedList.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

class K3RenderResource : public ListNode<K3RenderResource> {
public:
    // The device objects have been released.
    static constexpr uint32_t kFlagDeviceObjectsReleased = 0x1;
    // Nothing the GPU does can still use the resource (set by the class).
    static constexpr uint32_t kFlagNoGPUWork = 0x2;

    K3RenderResource();
    // From the engine heap, under the graphics category.
    static void* operator new(size_t size) noexcept { return EngineHeap::AllocTagged(eGraphicsAlloc, uint32_t(size)); }
    static void operator delete(void* block) noexcept { EngineHeap::Free(block); }
    static void* operator new(size_t, void* address) noexcept { return address; }
    static void operator delete(void*, void*) noexcept {}
    K3RenderResource(const K3RenderResource&) = delete;
    K3RenderResource& operator=(const K3RenderResource&) = delete;
    // Leaves its list.
    virtual ~K3RenderResource();

    // On the rendering thread, or with no render thread: waits for the GPU
    // and deletes at once. On the main thread: releases the device objects
    // and waits in list 2 (deleted at once when no GPU work can use it). On
    // any other thread: waits in list 3 for the next hand-over.
    void DeferredDelete();
    // Waits for the GPU, then deletes.
    void DeleteWhenIdle();

    // Raised atomically, never lowered.
    void SetLastUsedFrame(uint32_t frame);
    void SetLastUsedFence(uint32_t fence) { mLastUsedFence.store(fence, std::memory_order_release); }
    uint32_t GetLastUsedFrame() const { return mLastUsedFrame.load(std::memory_order_acquire); }
    uint32_t GetLastUsedFence() const { return mLastUsedFence.load(std::memory_order_acquire); }

    // False with kFlagNoGPUWork; else whether the last use's fence is open.
    bool IsGPUBusy() const;
    void WaitForGPU() const;

    // Sets kFlagDeviceObjectsReleased, then lets the resource free them.
    void ReleaseDeviceObjects();

    uint32_t GetFlags() const { return mFlags.load(std::memory_order_acquire); }
    // 0 to 3, or -1 when on no list.
    int32_t GetListIndex() const { return mListIndex; }

protected:
    void SetFlags(uint32_t flags) { mFlags.fetch_or(flags, std::memory_order_acq_rel); }

    // Called once before the resource is deleted.
    virtual void FreeDeviceObjects() {}
    // On the render side, just before the deferred pass deletes it.
    virtual void PreDeleteOnRenderSide() {}
    // Before and after a device reset, for every live resource.
    virtual void OnDeviceLost() {}
    virtual void OnDeviceReset() {}

private:
    friend class K3RenderResourceLists;

    std::atomic<uint32_t> mLastUsedFrame{0};
    int32_t mListIndex = -1;
    std::atomic<uint32_t> mFlags{0};
    std::atomic<uint32_t> mLastUsedFence{0};
};

// The four lists of render resources. Create and Destroy belong to renderer
// start-up and teardown (main thread).
class K3RenderResourceLists {
public:
    static constexpr int32_t kListCount = 4;
    enum ListIndex : int32_t { eList_Live, eList_MadeWhileLost, eList_Deleted, eList_ReleaseOnRenderSide };

    static void Create();
    // Enters and leaves every lock once; resources still listed stay alive
    // and are on no list afterwards.
    static void Destroy();
    static bool Exists();

    // Device reset (main thread, render thread stopped): every live resource
    // hears of the loss; those made meanwhile join the live list afterwards
    // without hearing it. Then the reset.
    static void NotifyDeviceLost();
    static void NotifyDeviceReset();

    // The hand-over (main thread holding the device): releases the device
    // objects of what other threads deleted and moves it to list 2.
    static void ReleaseOnRenderSide();
    // The render side after every frame: deletes what no frame up to
    // `frame` and no fence after `fence` can use; keeps the rest in order.
    static void ReleaseDeleted(uint32_t frame, uint32_t fence);

    static uint32_t GetCount(int32_t list);
};
