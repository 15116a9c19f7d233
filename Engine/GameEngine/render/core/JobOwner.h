#pragma once

// A record that owns at most one job at a time and keeps the result of the
// last one (a shader program made by a creation job, say). The owner's
// thread starts jobs with SetJob; any thread may ask whether the job is
// still pending or wait for it. A finished job is noticed by whichever call
// looks first: that call stores its result and drops the handle, so the job
// is freed without a completion callback that could outlive the owner.
// Destroying an owner waits for its pending job.

#include "GameEngine/core/Job.h"
#include "Platform/win32/Win32.h"

#include <cstdint>

class JobOwnerBase {
public:
    JobOwnerBase() = default;
    ~JobOwnerBase();
    JobOwnerBase(const JobOwnerBase&) = delete;
    JobOwnerBase& operator=(const JobOwnerBase&) = delete;

    // Takes a reference on the job and marks it pending; the previous job,
    // if any, is forgotten. An empty handle leaves the owner idle with the
    // result "success".
    void SetJob(const JobHandleBase& job);
    bool IsPending() const;
    // No job pending and the last one succeeded.
    bool IsSucceeded() const;
    // Waits for a pending job on the calling thread; the last job's result
    // (eJobResult_Success when none ran).
    int32_t Wait();
    // The last finished job's result, without waiting.
    int32_t GetResult() const;

private:
    // Under mLock: takes the result of a job that has completed.
    void TakeFinishedJob() const;

    mutable Win32::CriticalSection mLock;
    mutable JobHandleBase mJob;
    mutable int32_t mResult = eJobResult_Success;
};
