// Waiting for jobs, running them on the calling thread, device jobs,
// priorities, cancelling and pausing queues.

#include "GameEngine/core/JobScheduler.h"

#include "GameEngine/core/BriefPoll.h"
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/core/EventPool.h"
#include "GameEngine/core/JobSchedulerState.h"

namespace {

// How long a worker executing a job watches the job's busy slot before it
// queues the job and waits: processor pauses, then for a short while rounds
// that each let another thread of this processor run first. Giving the slot
// up to wait costs far more (another worker takes it and the waiter must win
// it back), and the watch lets the threads that feed the workers run.
constexpr int kExecuteSpins = 200;
constexpr int64_t kExecuteWatchMicroseconds = 200;

class SlotWatch {
public:
    // False once the watch is over.
    bool Next() {
        if (mRound < kExecuteSpins) {
            ++mRound;
            Win32::YieldProcessor();
            return true;
        }
        int64_t now = 0;
        Win32::QueryPerformanceCounter(&now);
        if (mEnd == 0) {
            int64_t frequency = 1;
            Win32::QueryPerformanceFrequency(&frequency);
            mEnd = now + frequency * kExecuteWatchMicroseconds / 1000000;
        }
        if (now >= mEnd) return false;
        Win32::SwitchToThread();
        return true;
    }

private:
    int mRound = 0;
    int64_t mEnd = 0;
};

// Tries on the scheduler lock, in processor pauses, before sleeping on it.
// Only around a job a worker executes: that job's slot is mostly held for a
// few microseconds, and a worker asleep on the lock costs its holder a
// wake-up at every leave.
constexpr int kExecuteLockSpins = 100;

void EnterSpinning(Win32::CriticalSection& lock) {
    for (int spin = 0; spin < kExecuteLockSpins; ++spin) {
        if (lock.TryEnter()) return;
        Win32::YieldProcessor();
    }
    lock.Enter();
}

Job* ResumeWorkerCallback(void* userData, int32_t) {
    JobWaitRecord* record = static_cast<JobWaitRecord*>(userData);
    JobSchedulerState* state = record->worker->mpOwner;
    Semaphore* semaphore = record->semaphore;
    state->mLock.Enter();
    record->mbDone = true;
    state->mLock.Leave();
    semaphore->Release();
    return nullptr;
}

Job* SignalPooledEventCallback(void* userData, int32_t) {
    EventHandle handle;
    const uintptr_t word = reinterpret_cast<uintptr_t>(userData);
    handle.block = static_cast<uint16_t>(word >> 16);
    handle.slot = static_cast<uint16_t>(word & 0xFFFF);
    EventPool::Signal(handle);
    return nullptr;
}

Job* SignalEventCallback(void* userData, int32_t) {
    static_cast<Event*>(userData)->Set();
    return nullptr;
}

// The calling thread's worker when it runs a job of this scheduler.
JobWorker* CurrentWorkerInJob(const JobSchedulerState* state) {
    JobWorker* worker = tWorker;
    return worker && worker->mpOwner == state && worker->mpJob ? worker : nullptr;
}

// Waits outside the workers on a pooled event.
int32_t WaitForSignal(const JobHandleBase& handle) {
    uint32_t count;
    Job* const* jobs = handle.GetJobs(&count);
    JobCompletionCounter counter;
    counter.remaining.store(static_cast<int32_t>(count), std::memory_order_relaxed);
    JobWaiterNode single;
    JobWaiterNode* nodes = count == 1 ? &single : AllocNodes(count);
    if (!nodes) {
        while (!handle.IsComplete()) Win32::Sleep(1);
        return handle.GetResult();
    }
    EventHandle pooled = EventPool::Acquire();
    Event* ownEvent = nullptr;
    if (pooled.IsValid()) {
        counter.callback = &SignalPooledEventCallback;
        counter.userData = reinterpret_cast<void*>((uintptr_t(pooled.block) << 16) | pooled.slot);
    } else {
        ownEvent = new (std::nothrow) Event(false);
        counter.callback = &SignalEventCallback;
        counter.userData = ownEvent;
    }
    if (!pooled.IsValid() && !ownEvent) {
        while (!handle.IsComplete()) Win32::Sleep(1);
    } else if (RegisterWaiters(&counter, nodes, jobs, count)) {
        if (ownEvent)
            ownEvent->Wait();
        else
            EventPool::Wait(pooled);
    }
    if (pooled.IsValid()) EventPool::Release(pooled);
    delete ownEvent;
    if (nodes != &single) EngineHeap::Free(nodes);
    return handle.GetResult();
}

}  // namespace

int32_t JobSchedulerState::WaitAsWorker(const JobHandleBase& handle, JobWorker* worker) {
    if (Job* released = mpScheduler->CountDownHeld(worker)) mpScheduler->Submit(released, true);
    uint32_t count;
    Job* const* jobs = handle.GetJobs(&count);
    JobWaitRecord record;
    record.semaphore = &worker->mSemaphore;
    record.worker = worker;
    record.job = worker->mpJob;
    record.queue = worker->mSlotQueue;
    record.bits = worker->mBits;
    record.counter.remaining.store(static_cast<int32_t>(count), std::memory_order_relaxed);
    record.counter.callback = &ResumeWorkerCallback;
    record.counter.userData = &record;
    record.awaited = jobs;
    record.awaitedCount = count;
    JobWaiterNode* nodes = count == 1 ? &record.node : AllocNodes(count);
    if (!nodes) {
        while (!handle.IsComplete()) Win32::Sleep(1);
        return handle.GetResult();
    }
    // The slot is given back for the wait, and any the worker kept.
    mLock.Enter();
    Count(record.queue, record.bits, -1);
    ReleaseHeldLocked(worker);
    // Batched jobs wait in the queues, where other workers, or this one's
    // awaited jobs' waiters, can take them.
    ReturnBatchLocked(worker);
    record.outer = worker->mpWait;
    worker->mpWait = &record;
    ++worker->mWaitDepth;
    mLock.Leave();

    const bool pending = RegisterWaiters(&record.counter, nodes, jobs, count);
    WakeList wake;
    bool dispatched = false;
    bool helping = false;
    mLock.Enter();
    if (!pending) record.mbDone = true;
    for (;;) {
        record.mbPoked = false;
        if (record.mbResumed) break;
        if (record.mbDone) {
            if (!record.mbParked) {
                if (CanStartSlot(record.queue, record.bits)) {
                    Count(record.queue, record.bits, +1);
                    break;
                }
                record.mbParked = true;
                mWaiting.push_back(&record);
            }
        } else if (Job* stolen = StealAwaitedLocked(worker, jobs, count)) {
            mLock.Leave();
            wake.Release(&worker->mSemaphore);
            RunJobs(worker, stolen, true, wake);
            continue;
        }
        if (!dispatched) {
            // The slot given back goes to other work.
            dispatched = true;
            DispatchLocked(wake);
            continue;
        }
        if (!helping && !record.mbDone) {
            helping = true;
            mHelpers.push_back(&record);
        }
        mLock.Leave();
        wake.Release(&worker->mSemaphore);
        worker->mSemaphore.Wait();
        mLock.Enter();
    }
    if (helping)
        for (size_t i = 0; i < mHelpers.size(); ++i)
            if (mHelpers[i] == &record) {
                mHelpers.erase(mHelpers.begin() + i);
                break;
            }
    worker->mpWait = record.outer;
    --worker->mWaitDepth;
    worker->mpJob = record.job;
    worker->mSlotQueue = record.queue;
    worker->mBits = record.bits;
    mLock.Leave();
    wake.Release(&worker->mSemaphore);
    if (nodes != &record.node) EngineHeap::Free(nodes);
    return handle.GetResult();
}

void JobSchedulerState::ReleaseInlineSlot(InlineSlot* slot) {
    WakeList wake;
    mLock.Enter();
    Count(slot->queue, slot->bits, -1);
    slot->mbReleased = true;
    DispatchLocked(wake);
    mLock.Leave();
    wake.Release(nullptr);
}

void JobSchedulerState::TakeSlotBackLocked(Job* job, int32_t queue, uint32_t bits, WakeList& wake) {
    if (CanStartSlot(queue, bits)) {
        Count(queue, bits, +1);
        return;
    }
    // Parked like a worker until a dispatcher hands the slot over.
    Semaphore semaphore(0);
    JobWaitRecord record;
    record.semaphore = &semaphore;
    record.job = job;
    record.queue = queue;
    record.bits = bits;
    record.mbDone = true;
    record.mbParked = true;
    mWaiting.push_back(&record);
    while (!record.mbResumed) {
        mLock.Leave();
        wake.Release(nullptr);
        semaphore.Wait();
        mLock.Enter();
    }
}

void JobSchedulerState::TakeInlineSlotBack(InlineSlot* slot) {
    WakeList wake;
    mLock.Enter();
    slot->mbReleased = false;
    TakeSlotBackLocked(slot->job, slot->queue, slot->bits, wake);
    mLock.Leave();
}

bool JobSchedulerState::ExecuteAsWorker(JobWorker* worker, Job* job) {
    if (worker->mWaitDepth >= JobScheduler::kMaxNestedWaits || !IsValidQueue(job->mQueue)) return false;
    const int32_t queue = SlotQueue(job);
    const uint32_t bits = job->mFlags & kBitsMask;
    Job* const outer = worker->mpJob;
    const int32_t outerQueue = worker->mSlotQueue;
    const uint32_t outerBits = worker->mBits;
    // A job of the worker's own queue runs in the worker's slot. A job of
    // another queue runs in a slot of its own while the worker keeps its
    // slot, as it does while it watches: the worker runs on when the job
    // is done, and no other worker is woken to take its slot meanwhile.
    const bool sameSlot = queue == outerQueue;
    // The job's slot is mostly held only briefly (a file read): watch it a
    // little while before leaving the job to the queues and sleeping. Losing
    // the slot to another watcher means watching on, not sleeping.
    SlotWatch watch;
    std::atomic<bool>& claim = mExecuteClaims[queue];
    for (;;) {
        if (!sameSlot && (!CanStartSlot(queue, bits) || claim.exchange(true, std::memory_order_acquire))) {
            if (!watch.Next()) return false;
            continue;
        }
        EnterSpinning(mLock);
        if (!sameSlot) claim.store(false, std::memory_order_release);
        if (mbShutdown || (job->mState & (Job::kStateQueued | Job::kStateRunning)) || NeedsNoSlot(job)) {
            mLock.Leave();
            return false;
        }
        if (sameSlot) Count(outerQueue, outerBits, -1);
        if (CanStart(job)) break;
        if (sameSlot) Count(outerQueue, outerBits, +1);
        mLock.Leave();
        if (sameSlot || !watch.Next()) return false;
    }
    StartLocked(job);
    HeldSlot held;
    if (!sameSlot) {
        held.queue = outerQueue;
        held.bits = outerBits;
        held.outer = worker->mpHeld;
        worker->mpHeld = &held;
    }
    ++worker->mWaitDepth;
    worker->mpJob = job;
    worker->mSlotQueue = queue;
    worker->mBits = SlotBits(job);
    mLock.Leave();

    Job* const result = job->Run(worker);
    const bool again = result == job;
    Job* const next = again ? nullptr : mpScheduler->Complete(job, result, true);

    WakeList wake;
    EnterSpinning(mLock);
    Count(worker->mSlotQueue, worker->mBits, -1);
    --worker->mWaitDepth;
    worker->mpJob = outer;
    worker->mSlotQueue = outerQueue;
    worker->mBits = outerBits;
    if (!sameSlot) worker->mpHeld = held.outer;
    if (again) PushLocked(job);
    // The worker's own slot first, so that what the job's slot lets start
    // goes to other workers without taking this one's slot from under it.
    const bool given = sameSlot || held.mbReleased;
    const bool regained = !given || CanStartSlot(outerQueue, outerBits);
    if (given && regained) Count(outerQueue, outerBits, +1);
    DispatchLocked(wake);
    if (!regained) TakeSlotBackLocked(outer, outerQueue, outerBits, wake);
    mLock.Leave();
    wake.Release(&worker->mSemaphore);
    if (next) mpScheduler->Submit(next, true);
    return true;
}

void JobSchedulerState::QueueForWaiter(Job* job) {
    mLock.Enter();
    if (mbShutdown || NeedsNoSlot(job) || !IsValidQueue(job->mQueue)) {
        mLock.Leave();
        mpScheduler->Submit(job, true);
        return;
    }
    // No dispatch: the waiter looks for the job as it starts waiting.
    PushLocked(job);
    mLock.Leave();
}

void JobSchedulerState::RunOnThisThread(Job* job, InlineSlot& slot, bool counted) {
    slot.job = job;
    slot.outer = tInlineSlot;
    tInlineSlot = &slot;
    Job* result = job->Run(nullptr);
    tInlineSlot = slot.outer;
    WakeList wake;
    mLock.Enter();
    job->mState &= ~Job::kStateRunning;
    if (counted) Count(slot.queue, slot.bits, -1);
    if (result == job) PushLocked(job);
    if (counted || result == job) DispatchLocked(wake);
    mLock.Leave();
    wake.Release(nullptr);
    if (result != job) {
        Job* next = mpScheduler->Complete(job, result, true);
        if (next) mpScheduler->Submit(next, true);
    }
}

bool JobSchedulerState::RunInHeldSlot(Job* job) {
    InlineSlot* held = tInlineSlot ? tInlineSlot->counted : nullptr;
    if (!held || held->mbReleased) return false;
    mLock.Enter();
    const bool fits = IsValidQueue(job->mQueue) && !NeedsNoSlot(job) &&
                      !(job->mState & (Job::kStateQueued | Job::kStateRunning)) && SlotQueue(job) == held->queue &&
                      (SlotBits(job) & ~held->bits) == 0;
    if (fits) job->mState |= Job::kStateRunning;
    mLock.Leave();
    if (!fits) return false;
    InlineSlot slot;
    slot.queue = held->queue;
    slot.bits = held->bits;
    slot.counted = held;
    RunOnThisThread(job, slot, false);
    return true;
}

int32_t JobScheduler::Wait(const JobHandleBase& handle, JobWorker* worker) {
    uint32_t count;
    Job* const* jobs = handle.GetJobs(&count);
    if (count == 0) return 0;
    if (handle.IsComplete()) return handle.GetResult();
    JobSchedulerState& s = *mpState;
    // A worker inside a job gives its slot back even when it did not say who it is.
    if (!worker) worker = CurrentWorkerInJob(&s);
    if (worker && worker->mpJob) return s.WaitAsWorker(handle, worker);

    RenderingThreadService* const rendering = Service<RenderingThreadService>::Get();
    if (s.mDeviceLimit.Get() == 0 && rendering && rendering->IsRenderingThread()) {
        for (uint32_t i = 0; i < count; ++i) {
            Job* job = jobs[i];
            if (!(job->mFlags & (Job::kFlagDevice | Job::kFlagDependsOnDevice))) continue;
            while (!job->IsComplete())
                if (RunDeviceJobs(1)) Win32::Sleep(1);
        }
    }
    // A thread running a job itself gives that job's slot back meanwhile.
    InlineSlot* held = tInlineSlot ? tInlineSlot->counted : nullptr;
    if (held && held->mbReleased) held = nullptr;
    if (held) s.ReleaseInlineSlot(held);
    // Jobs about to complete, few enough to be running beside this thread
    // on processors left by the workers running or looking, are met by a
    // short poll and cost their worker no wake-up.
    static thread_local const BriefPoll tPoll;
    uint32_t done = 0;
    uint32_t left = 0;
    for (uint32_t i = 0; i < count && left < uint32_t(s.mProcessors); ++i) left += !jobs[i]->IsComplete();
    const bool polled = left < uint32_t(s.mProcessors) && s.RunningJobCount() + s.mSearching.Get() < s.mProcessors &&
                        tPoll.Until([&] {
                            while (done < count && jobs[done]->IsComplete()) ++done;
                            return done == count;
                        });
    const int32_t result = polled ? handle.GetResult() : WaitForSignal(handle);
    if (held) s.TakeInlineSlotBack(held);
    return result;
}

int32_t JobScheduler::Execute(Job* job, JobWorker* worker) {
    JobHandleBase handle(job);
    job->AddRef();
    JobSchedulerState& s = *mpState;
    if (!worker) worker = CurrentWorkerInJob(&s);
    if (worker && worker->mpJob) {
        if (!s.ExecuteAsWorker(worker, job)) s.QueueForWaiter(job);
        if (!job->IsComplete()) Wait(handle, worker);
        return job->mResult;
    }
    // A job of the slot this thread already holds runs at once in that slot.
    if (!s.RunInHeldSlot(job) && Submit(job, false)) {
        InlineSlot slot;
        slot.queue = JobSchedulerState::SlotQueue(job);
        slot.bits = JobSchedulerState::SlotBits(job);
        slot.counted = &slot;
        s.RunOnThisThread(job, slot, true);
    }
    Wait(handle, nullptr);
    return job->mResult;
}

bool JobScheduler::RunDeviceJobs(uint32_t count) {
    JobSchedulerState& s = *mpState;
    uint32_t ran = 0;
    for (;;) {
        s.mLock.Enter();
        s.DrainInboxLocked();
        Job* job = s.mHeaps[kDeviceHeap].Empty() ? nullptr : s.mHeaps[kDeviceHeap].Pop();
        if (job) job->mState = (job->mState & ~Job::kStateQueued) | Job::kStateRunning;
        s.mLock.Leave();
        if (!job) return true;
        Job* next;
        if (job->mState & (Job::kStateCancelled | Job::kStateSkip)) {
            job->mResult = eJobResult_NotRun;
            next = Complete(job, nullptr, true);
        } else {
            Job* result = job->Run(nullptr);
            if (result == job) {
                s.mLock.Enter();
                job->mState &= ~Job::kStateRunning;
                s.mLock.Leave();
                next = job;
            } else {
                next = Complete(job, result, true);
            }
        }
        if (next) Submit(next, true);
        if (count != 0 && ++ran >= count) return false;
    }
}

void JobScheduler::SetDeviceJobLimit(uint32_t limit) {
    JobSchedulerState& s = *mpState;
    if (limit < 1) limit = 1;
    if (limit > s.mGroupCount) limit = s.mGroupCount;
    WakeList wake;
    s.mLock.Enter();
    s.mDeviceLimit.Set(static_cast<int32_t>(limit));
    s.DispatchLocked(wake);
    s.mLock.Leave();
    wake.Release(nullptr);
}

static void RaiseLocked(JobSchedulerState& s, const JobHandleBase& handle, int32_t priority, float deadline,
                        int depth) {
    uint32_t count;
    Job* const* jobs = handle.GetJobs(&count);
    for (uint32_t i = 0; i < count; ++i) {
        Job* job = jobs[i];
        if (job->mState & Job::kStateRunning) continue;
        if (job->mState & Job::kStateQueued) {
            if (!s.IsQueuedLocked(job)) continue;  // taken from a batch
            bool changed = false;
            if (priority > job->mPriority) {
                job->mPriority = priority;
                changed = true;
            }
            if (deadline < job->mDeadline) {
                job->mDeadline = deadline;
                changed = true;
            }
            if (changed) s.mHeaps[HeapOf(job)].Raise(job);
        } else if (!job->IsComplete() && depth < 64) {
            RaiseLocked(s, job->mDependencies, priority, deadline, depth + 1);
        }
    }
}

void JobScheduler::RaisePriority(const JobHandleBase& handle, int32_t priority, float deadline) {
    JobSchedulerState& s = *mpState;
    WakeList wake;
    s.mLock.Enter();
    s.DrainInboxLocked();
    // Batched jobs are back in their queues, where they can move forward.
    s.ReturnAllBatchesLocked();
    RaiseLocked(s, handle, priority, deadline, 0);
    s.DispatchLocked(wake);
    s.mLock.Leave();
    wake.Release(nullptr);
}

static void CancelLocked(JobSchedulerState& s, const JobHandleBase& handle, std::vector<Job*>& unqueued, int depth) {
    uint32_t count;
    Job* const* jobs = handle.GetJobs(&count);
    for (uint32_t i = 0; i < count; ++i) {
        Job* job = jobs[i];
        if (job->IsStatic() || (job->mState & Job::kStateRunning) || job->IsComplete()) continue;
        if (job->mState & Job::kStateQueued) {
            // One taken from a batch runs.
            if (!s.mHeaps[HeapOf(job)].Remove(job)) continue;
            job->mState = (job->mState & ~Job::kStateQueued) | Job::kStateRunning | Job::kStateCancelled;
            unqueued.push_back(job);
        } else {
            job->mState |= Job::kStateCancelled;
            if (depth < 64) CancelLocked(s, job->mDependencies, unqueued, depth + 1);
        }
    }
}

void JobScheduler::Cancel(const JobHandleBase& handle) {
    JobSchedulerState& s = *mpState;
    std::vector<Job*> unqueued;
    s.mLock.Enter();
    s.DrainInboxLocked();
    // Batched jobs have not started: back in their queues, they are cancelled.
    s.ReturnAllBatchesLocked();
    CancelLocked(s, handle, unqueued, 0);
    s.mLock.Leave();
    for (Job* job : unqueued) {
        job->mResult = eJobResult_NotRun;
        Complete(job, nullptr, false);
    }
}

// ---- pausing ---------------------------------------------------------------

void JobScheduler::PauseQueue(int32_t queue) {
    if (!IsValidQueue(queue)) return;
    JobSchedulerState& s = *mpState;
    PauseRecord& record = s.mPause[queue];
    Win32::ScopedLock gate(record.gate);
    if (++record.depth != 1) return;
    const int32_t count = s.mLimit[queue];
    record.allParked.Reset();
    record.resume.Reset();
    record.toPark.store(count);
    for (int32_t i = 0; i < count; ++i) {
        PauseJob* job = new PauseJob(queue, &record);
        if (!job) {
            if (record.toPark.fetch_sub(1) == 1) record.allParked.Set();
            continue;
        }
        record.jobs.push_back(job);
        Submit(job, true);
    }
    if (count > 0 && s.mStarted > 0) record.allParked.Wait();
}

void JobScheduler::ResumeQueue(int32_t queue) {
    if (!IsValidQueue(queue)) return;
    JobSchedulerState& s = *mpState;
    PauseRecord& record = s.mPause[queue];
    Win32::ScopedLock gate(record.gate);
    if (record.depth == 0 || --record.depth != 0) return;
    record.resume.Set();
    for (PauseJob* job : record.jobs) {
        JobHandleBase handle(job);
        Wait(handle, nullptr);
    }
    for (PauseJob* job : record.jobs) delete job;
    record.jobs.clear();
}

