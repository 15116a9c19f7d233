#pragma once

// A frame's queue of GPU work: what the frame needs on the device that the
// main thread may not do itself. The main thread queues while it builds the
// frame; the render thread processes the queue before it executes the frame.
// Processing completes, reports that something is not ready (the frame is
// tried again later), or reports a memory shortfall (the main thread frees
// memory and resubmits the frame). Records live in the frame's heap and
// leave the queue only once done, so processing again continues where it
// stopped. No locks: the two threads never use one context at once.
//
// So far the queue holds job waits and frame callbacks; texture, buffer and
// mesh uploads join it with the upload queue.

#include "GameEngine/core/Job.h"
#include "GameEngine/core/LinkedList.h"

#include <cstdint>

class K3GFXResource;
class LinearHeap;

// System and graphics bytes a failed processing lacked.
struct RenderMemoryShortfall {
    uint32_t mSystemBytes = 0;
    uint32_t mGraphicsBytes = 0;
};

class RenderFrameContext {
public:
    using FrameCallback = bool (*)(void* argument);

    enum ProcessResult : int32_t {
        eProcess_Failed = -1,    // a memory shortfall; the failing record stays queued
        eProcess_Done = 0,
        eProcess_NotReady = 1,
    };
    enum ProcessMode : int32_t {
        eProcess_NoWait = 0,     // answer "not ready" instead of waiting
        eProcess_Wait = 1,
    };

    RenderFrameContext(LinearHeap& heap, int32_t frameNumber);
    RenderFrameContext(const RenderFrameContext&) = delete;
    RenderFrameContext& operator=(const RenderFrameContext&) = delete;

    // The jobs of the handle must finish before the frame runs; a forced
    // wait blocks even in eProcess_NoWait.
    void QueueJobWait(const JobHandleBase& jobs, bool bForce);
    // Called last, on the render thread. A callback that returns false
    // failed for lack of memory: it records the bytes it lacked with
    // ThreadTempHeap::AddFailedHeapBytes or AddFailedGraphicsBytes and stays
    // queued for the retry.
    void AddFrameCallback(FrameCallback callback, void* argument);

    // Stages `size` bytes for the resource at `destinationOffset` (bytes);
    // the caller fills the 16-byte aligned block, and processing hands it to
    // the resource (parameter buffers, through K3EffectParameterBuffer::Update).
    // The resource counts as used in this frame. Null when no staging memory
    // can be had: the shortfall is recorded and the caller skips its draw.
    // `kindIndex` is the parameter id, or -1.
    void* QueueGFXResourceUpload(K3GFXResource* resource, uint32_t destinationOffset, uint32_t size, int32_t kindIndex);

    // Render thread. The shortfall is written on eProcess_Failed and
    // cleared on eProcess_Done.
    int32_t ProcessUploads(RenderMemoryShortfall& shortfall, int32_t mode, int32_t frameNumber);
    // After the frame was executed.
    void FinishTextureOperations(int32_t frameNumber);

    int32_t GetFrameNumber() const { return mFrameNumber; }
    LinearHeap& GetHeap() const { return *mpHeap; }

private:
    struct JobWait : ListNode<JobWait> {
        JobHandleBase mJobs;
        bool mbForce = false;
    };
    struct ResourceUpload : ListNode<ResourceUpload> {
        K3GFXResource* mpResource = nullptr;
        const void* mpData = nullptr;
        uint32_t mOffset = 0;
        uint32_t mSize = 0;
    };
    struct Callback : ListNode<Callback> {
        FrameCallback mCallback = nullptr;
        void* mpArgument = nullptr;
    };

    LinearHeap* mpHeap;
    int32_t mFrameNumber;
    LinkedList<JobWait> mJobWaits;
    LinkedList<ResourceUpload> mResourceUploads;
    LinkedList<Callback> mCallbacks;
};
