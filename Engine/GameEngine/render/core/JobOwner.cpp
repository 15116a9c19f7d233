#include "GameEngine/render/core/JobOwner.h"

#include "GameEngine/core/JobScheduler.h"

JobOwnerBase::~JobOwnerBase() {
    Wait();
}

void JobOwnerBase::TakeFinishedJob() const {
    if (!mJob.IsEmpty() && mJob.IsComplete()) {
        mResult = mJob.GetResult();
        mJob.Release();
    }
}

void JobOwnerBase::SetJob(const JobHandleBase& job) {
    Win32::ScopedLock lock(mLock);
    mJob = job;
    mResult = eJobResult_Success;
    TakeFinishedJob();
}

bool JobOwnerBase::IsPending() const {
    Win32::ScopedLock lock(mLock);
    TakeFinishedJob();
    return !mJob.IsEmpty();
}

bool JobOwnerBase::IsSucceeded() const {
    Win32::ScopedLock lock(mLock);
    TakeFinishedJob();
    return mJob.IsEmpty() && mResult == eJobResult_Success;
}

int32_t JobOwnerBase::Wait() {
    JobHandleBase job;
    {
        Win32::ScopedLock lock(mLock);
        TakeFinishedJob();
        if (mJob.IsEmpty())
            return mResult;
        // Waited for outside the lock, on a reference of our own, so other
        // threads may ask meanwhile.
        job = mJob;
    }
    if (JobScheduler* const scheduler = GetJobScheduler())
        scheduler->Wait(job, nullptr);
    Win32::ScopedLock lock(mLock);
    TakeFinishedJob();
    // Without a scheduler nothing runs the job: it stays pending.
    return mJob.IsEmpty() ? mResult : eJobResult_Pending;
}

int32_t JobOwnerBase::GetResult() const {
    Win32::ScopedLock lock(mLock);
    TakeFinishedJob();
    return mResult;
}
