#include "GameEngine/render/core/RenderFrameContext.h"

#include "GameEngine/core/JobScheduler.h"
#include "GameEngine/core/LinearHeap.h"
#include "GameEngine/core/ThreadTempHeap.h"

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

int32_t RenderFrameContext::ProcessUploads(RenderMemoryShortfall& shortfall, int32_t mode, int32_t) {
    while (JobWait* const wait = mJobWaits.GetHead()) {
        if (!wait->mbForce && mode != eProcess_Wait && !wait->mJobs.IsComplete())
            return eProcess_NotReady;
        if (JobScheduler* const scheduler = GetJobScheduler())
            scheduler->Wait(wait->mJobs, nullptr);
        wait->mJobs.Release();
        mJobWaits.Remove(wait);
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
