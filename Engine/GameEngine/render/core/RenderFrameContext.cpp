#include "GameEngine/render/core/RenderFrameContext.h"

#include "GameEngine/core/JobScheduler.h"
#include "GameEngine/core/LinearHeap.h"
#include "GameEngine/core/ThreadTempHeap.h"
#include "GameEngine/render/core/K3EffectParameterBuffer.h"

#include <new>

RenderFrameContext::RenderFrameContext(LinearHeap& heap, int32_t frameNumber)
    : mpHeap(&heap), mFrameNumber(frameNumber) {}

void RenderFrameContext::QueueJobWait(const JobHandleBase& jobs, bool bForce) {
    // The handle holds a job reference, so the record is wrapped: rewinding
    // the heap drops the reference of a wait that never ran.
    JobWait* const wait = mpHeap->New<JobWait>();
    wait->mJobs = jobs;
    wait->mbForce = bForce;
    mJobWaits.PushBack(wait);
}

void RenderFrameContext::AddFrameCallback(FrameCallback callback, void* argument) {
    Callback* const record = new (mpHeap->Alloc(sizeof(Callback), alignof(Callback))) Callback();
    record->mCallback = callback;
    record->mpArgument = argument;
    mCallbacks.PushBack(record);
}

void* RenderFrameContext::QueueGFXResourceUpload(K3GFXResource* resource, uint32_t destinationOffset, uint32_t size,
                                                int32_t) {
    void* const record = mpHeap->Alloc(sizeof(ResourceUpload), alignof(ResourceUpload));
    void* const staging = record ? mpHeap->Alloc(size, 16) : nullptr;
    if (!staging) {
        ThreadTempHeap::AddFailedHeapBytes(size + uint32_t(sizeof(ResourceUpload)));
        return nullptr;
    }
    ResourceUpload* const upload = new (record) ResourceUpload();
    upload->mpResource = resource;
    upload->mpData = staging;
    upload->mOffset = destinationOffset;
    upload->mSize = size;
    mResourceUploads.PushBack(upload);
    resource->SetLastUsedFrame(uint32_t(mFrameNumber));
    return staging;
}

int32_t RenderFrameContext::ProcessUploads(RenderMemoryShortfall& shortfall, int32_t mode, int32_t) {
    while (JobWait* const wait = mJobWaits.GetHead()) {
        if (!wait->mbForce && mode != eProcess_Wait && !wait->mJobs.IsComplete())
            return eProcess_NotReady;
        if (JobScheduler* const scheduler = GetJobScheduler())
            scheduler->Wait(wait->mJobs, nullptr);
        wait->mJobs.Release();
        mJobWaits.Remove(wait);
    }
    while (ResourceUpload* const upload = mResourceUploads.GetHead()) {
        // Only parameter buffers are staged so far.
        if (!static_cast<K3EffectParameterBuffer*>(upload->mpResource)->Update(upload->mpData, upload->mSize,
                                                                                upload->mOffset)) {
            shortfall.mSystemBytes = ThreadTempHeap::TakeFailedHeapBytes();
            shortfall.mGraphicsBytes = ThreadTempHeap::TakeFailedGraphicsBytes();
            return eProcess_Failed;
        }
        mResourceUploads.Remove(upload);
    }
    while (Callback* const record = mCallbacks.GetHead()) {
        if (!record->mCallback(record->mpArgument)) {
            shortfall.mSystemBytes = ThreadTempHeap::TakeFailedHeapBytes();
            shortfall.mGraphicsBytes = ThreadTempHeap::TakeFailedGraphicsBytes();
            return eProcess_Failed;
        }
        mCallbacks.Remove(record);
    }
    shortfall = RenderMemoryShortfall();
    return eProcess_Done;
}

void RenderFrameContext::FinishTextureOperations(int32_t) {
    // No texture operations are queued yet.
}
