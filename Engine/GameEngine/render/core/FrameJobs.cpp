#include "GameEngine/render/core/FrameJobs.h"

#include "GameEngine/core/JobScheduler.h"
#include "GameEngine/core/LinearHeap.h"
#include "Platform/win32/Win32.h"

#include <new>

// ---- JobCounter ---------------------------------------------------------------

void JobCounter::Init() {
    mEvent = EventPool::Acquire();
    EventPool::Signal(mEvent);
    mPending.store(0, std::memory_order_release);
    mFailures.store(0, std::memory_order_release);
}

void JobCounter::Destroy() {
    Wait();
    if (mEvent.IsValid())
        EventPool::Release(mEvent);
}

void JobCounter::AddRef() {
    if (mPending.fetch_add(1, std::memory_order_acq_rel) == 0)
        EventPool::Reset(mEvent);
}

void JobCounter::Release(bool bSucceeded) {
    if (!bSucceeded)
        mFailures.fetch_add(1, std::memory_order_acq_rel);
    // Once the count is 0 a waiter may return and the counter go (a waiter
    // without a pooled event only watches the count): nothing of it is read
    // after the decrement.
    const EventHandle event = mEvent;
    if (mPending.fetch_sub(1, std::memory_order_acq_rel) == 1)
        EventPool::Signal(event);
}

int32_t JobCounter::Poll() const {
    // The count decides as well as the event: without a pooled event (the
    // pool absent or full) the event reads as always signalled.
    if (!EventPool::IsSignalled(mEvent) || mPending.load(std::memory_order_acquire) > 0)
        return 0;
    return mFailures.load(std::memory_order_acquire) > 0 ? -1 : 1;
}

bool JobCounter::Wait() const {
    EventPool::Wait(mEvent);
    // A reference taken between the signal and this read resets the event
    // late, or not before its release: poll until the count is 0.
    while (mPending.load(std::memory_order_acquire) > 0) {
        EventPool::Wait(mEvent);
        Win32::SwitchToThread();
    }
    return mFailures.load(std::memory_order_acquire) == 0;
}

// ---- FrameJobs ----------------------------------------------------------------

void FrameJobs::Init(LinearHeap& heap) {
    mpHeap = &heap;
    mpFirst = nullptr;
    mpLast = nullptr;
    mCounter.Init();
}

bool FrameJobs::AddCallback(Callback function, void* argument) {
    void* const memory = mpHeap ? mpHeap->Alloc(sizeof(CallbackRecord), alignof(CallbackRecord)) : nullptr;
    if (!memory)
        return false;
    CallbackRecord* const record = new (memory) CallbackRecord{nullptr, function, argument};
    if (mpLast)
        mpLast->mpNext = record;
    else
        mpFirst = record;
    mpLast = record;
    return true;
}

bool FrameJobs::Complete() {
    mCounter.Release(true);
    const bool bSucceeded = mCounter.Wait();
    // A callback may add another; it runs in this pass too.
    while (CallbackRecord* const record = mpFirst) {
        mpFirst = record->mpNext;
        if (!mpFirst)
            mpLast = nullptr;
        record->mFunction(record->mpArgument);
    }
    return bSucceeded;
}

// ---- JobGate ------------------------------------------------------------------

namespace {

// Never queued: the gate finishes it without running it.
class GateJob final : public Job {
public:
    GateJob() : Job(1, 0, 0.0f, 0, 0) {}
    Job* Run(JobWorker*) override {
        mResult = eJobResult_Success;
        return nullptr;
    }
    void* GetOutput() override { return &mValue; }

private:
    void* mValue = nullptr;
};

} // namespace

bool JobGate::Create() {
    Release();
    if (!GetJobScheduler())
        return false;
    GateJob* const job = new GateJob;
    if (!job)
        return false;
    // The handle takes over the creator's reference and keeps the job alive
    // after it finished.
    mHandle = JobHandleBase(job);
    mpJob = job;
    mbOpened = false;
    return true;
}

void JobGate::Finish(int32_t result) {
    if (!mpJob || mbOpened)
        return;
    mbOpened = true;
    mpJob->mResult = result;
    if (JobScheduler* const scheduler = GetJobScheduler())
        scheduler->Complete(mpJob, nullptr, false);
}

void JobGate::Open() { Finish(eJobResult_Success); }

void JobGate::Release() {
    Finish(eJobResult_NotRun);
    mHandle.Release();
    mpJob = nullptr;
}
