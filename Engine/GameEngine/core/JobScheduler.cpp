/*
 * Moves jobs from submission through worker threads to completion. Submit starts, queues, refuses
 * or skips a job under the scheduler lock; WorkerLoop takes queued jobs and hands them to RunJobs,
 * which runs one after another and gives slots back. CompleteAs marks a job done and counts down
 * the counters waiting for it, and a counter reaching zero calls back to release the next job, so
 * finishing work feeds new work into the same path. Queues, slot counts and idle workers live in
 * the shared state behind mLock, while wake-ups, callbacks and completions happen with it left.
 */
#include "GameEngine/core/JobScheduler.h"

#include "GameEngine/core/BriefPoll.h"
#include "GameEngine/core/Console.h"
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/core/EventPool.h"
#include "GameEngine/core/JobSchedulerState.h"

#include <algorithm>
#include <cstdio>

// Occupies the worker and its slot until resume is set. The run that takes toPark from 1 to 0 sets
// allParked, so with three such jobs only the third to arrive sets it.
Job* PauseJob::Run(JobWorker*) {
    if (mpRecord->toPark.fetch_sub(1) == 1) mpRecord->allParked.Set();
    mpRecord->resume.Wait();
    mResult = eJobResult_Success;
    return nullptr;
}

namespace {

// Holds the lock at the top of each round and leaves it only to run, poll or park. Wake-ups
// gathered under the lock go into wake and are released after leaving it.
void WorkerLoop(void* userData) {
    JobWorker* worker = static_cast<JobWorker*>(userData);
    JobSchedulerState* state = worker->mpOwner;
    tWorker = worker;
    // A worker that ran out of work looks a short while before it parks.
    const BriefPoll poll;
    WakeList wake;
    bool spun = false;
    state->mLock.Enter();
    for (;;) {
        state->StopSearching(worker);
        Job* job = state->mbShutdown ? nullptr : state->TakeWorkLocked(worker, wake);
        if (job) {
            state->RemoveIdle(worker);
            if (state->StopLookingLocked()) state->DispatchLocked(wake);
            spun = false;
            state->mLock.Leave();
            wake.Release(&worker->mSemaphore);
            // Returns under the lock, so that no submitter sees the slot free
            // before this worker either takes more work or starts looking.
            state->RunJobs(worker, job, true, wake);
            continue;
        }
        if (state->mbShutdown) {
            state->StopLookingLocked();
            break;
        }
        // spun allows one poll between two jobs or two parkings; without it a worker finding
        // nothing would poll over and over and never reach the semaphore.
        if (!spun && poll.IsOn() && state->MaySpinLocked() && !worker->mbIdle) {
            // Look a little while before parking, so that a stream of
            // submitted jobs, or a burst of them for several workers, reaches
            // running workers without a wake-up. Searching covers what
            // looking covered.
            spun = true;
            worker->mbSearching = true;
            state->mSearching.Add(1);
            state->mLooking.Set(0);
            // Read under the lock, so a change made after it is left differs from seen and ends
            // the poll. The poll only hints at work; the next round decides under the lock.
            const uint32_t seen = state->mChanges.load(std::memory_order_relaxed);
            state->mLock.Leave();
            wake.Release(&worker->mSemaphore);
            poll.Until([&] {
                return state->HasPosted() || state->mChanges.load(std::memory_order_relaxed) != seen;
            });
            state->mLock.Enter();
            continue;
        }
        // True sends the worker round once more to look for work before it may park.
        if (state->StopLookingLocked()) continue;
        spun = false;
        // Listed as idle before the lock is left, so whoever enters next can already pick this
        // worker. A release that comes before Wait is kept by the semaphore and not lost.
        state->PushIdle(worker);
        state->mLock.Leave();
        wake.Release(&worker->mSemaphore);
        worker->mSemaphore.Wait();
        state->mLock.Enter();
    }
    state->mLock.Leave();
    tWorker = nullptr;
}

}  // namespace

// Runs job, then whatever follows it, until nothing is left for this worker. Entered without the
// lock, with the job's slot already counted; with endLocked it returns holding the lock, and wake
// may then still hold wake-ups for the caller to release.
void JobSchedulerState::RunJobs(JobWorker* worker, Job* job, bool endLocked, WakeList& wake) {
    while (job) {
        worker->mpJob = job;
        // Copied now because completion may delete the job, while the slot must still be given
        // back under the same queue and bits.
        worker->mSlotQueue = SlotQueue(job);
        worker->mBits = SlotBits(job);
        Job* next = nullptr;
        bool again = false;
        // Inside a wait there is no holder, so CompleteAs counts every waiter down at once instead
        // of holding a countdown back.
        JobWorker* const holder = worker->mpWait ? nullptr : worker;
        if (NeedsNoSlot(job)) {
            job->mResult = eJobResult_NotRun;
            next = mpScheduler->CompleteAs(job, nullptr, true, holder);
        } else {
            Job* result = job->Run(worker);
            // A job that returns itself is not complete: its waiters stay uncounted, and it is
            // queued again below once its slot has been given back.
            if (result == job)
                again = true;
            else
                next = mpScheduler->CompleteAs(job, result, true, holder);  // the job itself may be gone
        }
        // The next job of the worker's batch runs in the same slot, with no
        // lock and no counting.
        if (!again && !next && !worker->mpWait && worker->mBits == 0 &&
            worker->mBatch.GetQueue() == worker->mSlotQueue)
            if (Job* batched = worker->mBatch.TakeFront(mFilledBatches)) {
                // Countdowns are held only while the next batched job counts down the same
                // counter. Otherwise they are settled before that job runs, so that dependents do
                // not wait for its whole run; a job released here is submitted because this worker
                // is busy with its batch.
                if (worker->mpHeldCounter && !CountsDown(batched, worker->mpHeldCounter))
                    if (Job* released = mpScheduler->CountDownHeld(worker)) mpScheduler->Submit(released, true);
                job = batched;
                continue;
            }
        // The better of a job the held countdowns release and the next job
        // runs next, as Complete chooses.
        if (Job* released = mpScheduler->CountDownHeld(worker)) {
            if (!next) {
                next = released;
            } else if (CompareJob(next, released)) {
                mpScheduler->Submit(released, true);
            } else {
                mpScheduler->Submit(next, true);
                next = released;
            }
        }
        Job* refused = nullptr;
        mLock.Enter();
        // Looking from before the slot shows free; a worker that takes no
        // job here goes on looking in its loop.
        if (MayTakeJobs(worker)) mLooking.Set(1);
        const int32_t queue = worker->mSlotQueue;
        const uint32_t bits = worker->mBits;
        // The slot goes back before anything is pushed or taken, so the choices below see it free,
        // and a job run again competes for it like the others.
        Count(queue, bits, -1);
        worker->mpJob = nullptr;
        worker->mSlotQueue = -1;
        worker->mBits = kNoSlot;
        if (again) PushLocked(job);
        if (next) next = FollowLocked(next, refused);
        // With no follower the worker picks from the queues itself. A follower with the same queue
        // and bits uses up the slot just freed, so nothing new can start; in the other cases the
        // freed slot may let a queued job start, hence the dispatch.
        if (!next && MayTakeJobs(worker)) {
            next = TakeWorkLocked(worker, wake);
        } else if (!next || SlotQueue(next) != queue || SlotBits(next) != bits) {
            DispatchLocked(wake);
        }
        if (!next && endLocked && !refused) return;
        if (StopLookingLocked()) DispatchLocked(wake);
        mLock.Leave();
        wake.Release(&worker->mSemaphore);
        // Refusing completes the job, which can enter the lock again through Submit, so it waits
        // until the lock is left.
        if (refused) mpScheduler->Refuse(refused);
        job = next;
    }
    // Reached with endLocked after a refused job left nothing to run: the lock was given up for
    // Refuse and is taken again to keep the promise to the caller.
    if (endLocked) mLock.Enter();
}

namespace {

Job* ReturnJobCallback(void* userData, int32_t) {
    return static_cast<Job*>(userData);
}

// A job whose dependencies did not all succeed is still returned, not dropped: Submit sees the
// mark and completes it as not run, which in turn counts down the jobs waiting for it.
Job* ReturnJobIfSucceededCallback(void* userData, int32_t result) {
    Job* job = static_cast<Job*>(userData);
    if (result != eJobResult_Success) JobSchedulerState::MarkSkipped(job);
    return job;
}

}  // namespace


// Adds one waiter per job to a counter whose remaining was set to count beforehand. True means a
// job's completion will finish the counter, or already has, so the caller must not touch it again.
// False means the last countdown happened here and the caller must finish up. With two jobs, one
// already complete, remaining goes 2 to 1 and the result is true; with both complete it reaches 0
// and the result is false.
bool RegisterWaiters(JobCompletionCounter* counter, JobWaiterNode* nodes, Job* const* jobs, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        JobWaiterNode* node = &nodes[i];
        node->counter = counter;
        Job* job = jobs[i];
        uintptr_t old = job->mCompletion.load(std::memory_order_acquire);
        for (;;) {
            // mCompletion holds either the head of the waiter list or, with a low bit set, the
            // mark of completion. The acquire load makes mResult, written before the mark,
            // readable here.
            if (old & 3) {
                int32_t worst = counter->worstResult.load(std::memory_order_relaxed);
                while (job->mResult > worst &&
                       !counter->worstResult.compare_exchange_weak(worst, job->mResult, std::memory_order_relaxed)) {
                }
                if (counter->remaining.fetch_sub(1, std::memory_order_acq_rel) == 1) return false;
                break;
            }
            // Linked before the exchange publishes the node. If the exchange fails, old is
            // reloaded and tested again, since the job may have completed in between.
            node->next = reinterpret_cast<JobWaiterNode*>(old);
            if (job->mCompletion.compare_exchange_weak(old, reinterpret_cast<uintptr_t>(node),
                                                       std::memory_order_acq_rel, std::memory_order_acquire))
                break;
        }
    }
    return true;
}

// All nodes share one block, given back by a single Free. The 16-byte alignment keeps the low bits
// of each node's address clear, which mCompletion needs for its mark.
JobWaiterNode* AllocNodes(uint32_t count) {
    void* memory = EngineHeap::Alloc(static_cast<uint32_t>(sizeof(JobWaiterNode) * count), 16);
    if (!memory) return nullptr;
    JobWaiterNode* nodes = static_cast<JobWaiterNode*>(memory);
    for (uint32_t i = 0; i < count; ++i) new (&nodes[i]) JobWaiterNode;
    return nodes;
}

// ---- life ----------------------------------------------------------------

void* JobScheduler::operator new(size_t size) noexcept {
    // Being noexcept, a null return makes the new expression yield null without running the
    // constructor; Initialize tests for that.
    return EngineHeap::Alloc(static_cast<uint32_t>(size), 16);
}

void JobScheduler::operator delete(void* block) noexcept {
    EngineHeap::Free(block);
}

JobScheduler::JobScheduler() = default;

// Fails only when the state cannot be allocated. A worker or thread that cannot be made is passed
// over, so fewer may run than planned.
bool JobScheduler::Construct(uint32_t processorCount) {
    mpState = new (std::nothrow) JobSchedulerState;
    if (!mpState) return false;
    JobSchedulerState& s = *mpState;
    s.mpScheduler = this;
    if (processorCount == 0) {
        Win32::SYSTEM_INFO info;
        info.dwNumberOfProcessors = 1;
        Win32::GetSystemInfo(&info);
        processorCount = info.dwNumberOfProcessors;
    }
    const uint32_t n = processorCount < 1 ? 1 : processorCount;
    s.mGroupCount = n;
    s.mProcessors = Win32::UsableProcessorCount();
    // One below the smaller of the usable processors and the group count, the latter taken as at
    // least 2. Eight groups on eight processors give 7, one group on four gives 1, and a single
    // usable processor gives 0.
    s.mSpinners = int32_t(std::min(std::max(n, 2u), uint32_t(s.mProcessors)) - 1);
    s.mLimit[0] = 1;
    s.mLimit[1] = static_cast<int32_t>(n);
    s.mLimit[2] = 1;
    s.mLightLimit = static_cast<int32_t>(kLightJobsPerGroup * n);
    s.mDeviceLimit.Set(0);
    for (int r = 0; r < 4; ++r) s.mpStatic[r] = new StaticJob(r);

    // Every worker exists before any starts: running workers look through
    // the others' batches.
    s.mWorkers.reserve(n * kWorkersPerGroup);
    for (uint32_t g = 0; g < n; ++g) {
        for (uint32_t k = 0; k < static_cast<uint32_t>(kWorkersPerGroup); ++k) {
            JobWorker* worker = new (std::nothrow) JobWorker;
            if (!worker) continue;
            worker->mpOwner = mpState;
            const char letter[2] = {static_cast<char>('a' + k), 0};
            snprintf(worker->mName, sizeof(worker->mName), "JobSched%u%s", g, letter);
            s.mWorkers.push_back(worker);
        }
    }
    for (JobWorker* worker : s.mWorkers) {
        ThreadParams params;
        params.name = String(worker->mName);
        params.entry = &WorkerLoop;
        params.userData = worker;
        params.kind = kWorkerThreadKind;
        params.stackSize = kWorkerStackSize;
        params.scratchSize = kWorkerScratchSize;
        // A new thread first enters this lock in WorkerLoop, so it cannot look for work before
        // mpThread, the started count and its idle entry are set.
        s.mLock.Enter();
        worker->mpThread = Thread::Create(params);
        if (worker->mpThread) {
            ++s.mStarted;
            s.PushIdle(worker);
        }
        s.mLock.Leave();
    }
    return true;
}

// Stops the workers first, then empties the queues on this thread, and frees workers and state
// last, because completing the leftover jobs still uses them.
JobScheduler::~JobScheduler() {
    if (!mpState) return;
    JobSchedulerState& s = *mpState;
    s.mLock.Enter();
    s.mbShutdown = true;
    // Ends the poll of workers that watch for a change, so they come back and see mbShutdown.
    s.mChanges.fetch_add(1, std::memory_order_relaxed);
    s.mIdle.clear();
    for (JobWorker* worker : s.mWorkers) worker->mbIdle = false;
    s.mLock.Leave();
    // Join outside the lock: a worker finishing its job needs the lock.
    for (JobWorker* worker : s.mWorkers) {
        if (!worker->mpThread) continue;
        // Wakes a parked worker. One that is still busy leaves its loop on seeing mbShutdown, and
        // the unused release does not matter.
        worker->mSemaphore.Release();
        worker->mpThread->Join();
        delete worker->mpThread;
        worker->mpThread = nullptr;
    }
    // Queued jobs that never ran complete with "not run"; what that releases
    // lands in the queues again and is drained the same way.
    for (;;) {
        Job* job = nullptr;
        s.mLock.Enter();
        // Waiting jobs may sit in the inbox, in workers' batches or in the heaps. The first two
        // are emptied into the heaps on every pass, as completing a job can submit more.
        s.DrainInboxLocked();
        s.ReturnAllBatchesLocked();
        for (int h = 0; h < kHeapCount && !job; ++h)
            if (!s.mHeaps[h].Empty()) job = s.mHeaps[h].Pop();
        if (job) job->mState = (job->mState & ~Job::kStateQueued) | Job::kStateRunning;
        s.mLock.Leave();
        if (!job) break;
        job->mResult = eJobResult_NotRun;
        Complete(job, nullptr, false);
    }
    for (JobWorker* worker : s.mWorkers) delete worker;
    for (PauseRecord& record : s.mPause) {
        for (PauseJob* job : record.jobs) delete job;
        record.jobs.clear();
    }
    for (StaticJob* job : s.mpStatic) delete job;
    delete mpState;
    mpState = nullptr;
}

// With a scheduler already present this succeeds and ignores processorCount.
bool JobScheduler::Initialize(uint32_t processorCount) {
    if (gpScheduler) return true;
    JobScheduler* scheduler = new JobScheduler;
    if (!scheduler) return false;
    if (!scheduler->Construct(processorCount)) {
        delete scheduler;
        return false;
    }
    gpScheduler = scheduler;
    return true;
}

void JobScheduler::Shutdown() {
    JobScheduler* scheduler = gpScheduler;
    if (!scheduler) return;
    // gpScheduler is cleared only afterwards, so callbacks run while the destructor completes
    // leftover jobs still find the scheduler.
    delete scheduler;
    gpScheduler = nullptr;
}

JobScheduler* JobScheduler::Get() {
    return gpScheduler;
}

JobScheduler* GetJobScheduler() {
    return gpScheduler;
}

// ---- submitting ------------------------------------------------------------

bool JobScheduler::Submit(Job* job, bool startAllowed) {
    JobSchedulerState& s = *mpState;
    WakeList wake;
    s.mLock.Enter();
    // A cancelled or skipped job never enters a queue. It is marked running under the lock and
    // completed here, so its waiters are still counted down.
    if (job->mState & (Job::kStateCancelled | Job::kStateSkip)) {
        job->mState |= Job::kStateRunning;
        s.mLock.Leave();
        // Complete in a loop so that long chains of skipped jobs do not recurse.
        Job* next = job;
        while (next) {
            next->mResult = eJobResult_NotRun;
            next = Complete(next, nullptr, true);
            if (!next) break;
            s.mLock.Enter();
            const bool skip = (next->mState & (Job::kStateCancelled | Job::kStateSkip)) != 0;
            if (skip) next->mState |= Job::kStateRunning;
            s.mLock.Leave();
            // A released job that may run goes through the ordinary path, which ends the chain.
            if (!skip) {
                Submit(next, true);
                break;
            }
        }
        return false;
    }
    if (!IsValidQueue(job->mQueue)) {
        s.mLock.Leave();
        Refuse(job);
        return false;
    }
    // The slot is counted under the same lock as the check, so no other thread can take it before
    // the caller runs the job. After shutdown has begun the job is queued instead, for the
    // destructor to complete.
    if (!startAllowed && !s.mbShutdown && s.CanStart(job)) {
        s.StartLocked(job);
        s.mLock.Leave();
        return true;
    }
    s.PushLocked(job);
    if (s.CanStart(job)) s.DispatchLocked(wake);
    s.mLock.Leave();
    // Released after leaving the lock: a woken worker needs it at once and would go back to sleep
    // if it were still held.
    wake.Release(nullptr);
    return false;
}

// Completes the job as failed, so that waiters on its handle are released. Call it without the
// lock, which Complete may enter.
void JobScheduler::Refuse(Job* job) {
    ConsolePrintf("Job scheduler: refused a job of queue %d (queues are 0 to %d)\n", job->mQueue,
                  kQueueCount - 1);
    job->mResult = eJobResult_Failed;
    Complete(job, nullptr, false);
}

JobHandleBase JobScheduler::SubmitGenericJob(JobFunction function, void* userData, int32_t queue, int32_t priority,
                                             float deadline, uint64_t sequence, uint32_t flags) {
    GenericJob* job = new GenericJob(function, userData, queue, priority, deadline, sequence, flags);
    if (!job) return JobHandleBase();
    // Nobody else knows the job yet, so nobody can have cancelled it: it
    // may be posted without the lock.
    if (IsValidQueue(queue))
        mpState->PostNew(job);
    else
        Submit(job, true);
    // The job may already have run by now; the creator's reference, separate from the hold that
    // completion drops, keeps it alive for the handle.
    return JobHandleBase(job);
}

// Makes the counter inside the job wait for all dependencies. The last one to complete calls the
// callback, which hands the job back to be run or submitted; when none is pending, the job is
// submitted from here.
static void SubmitAfter(JobScheduler* scheduler, Job* job, const JobHandleBase& dependencies, bool store,
                        bool onlyIfSucceeded) {
    uint32_t count;
    Job* const* jobs = dependencies.GetJobs(&count);
    // Stored dependencies and flags must be set before registering, since from then on another
    // thread may run the job.
    if (store) job->mDependencies = dependencies;
    // The mark passes along chains: if B depends on device job A and C on B, both B and C carry
    // it.
    for (uint32_t i = 0; i < count; ++i)
        if (jobs[i]->mFlags & (Job::kFlagDevice | Job::kFlagDependsOnDevice)) job->mFlags |= Job::kFlagDependsOnDevice;
    JobCompletionCounter* counter = &job->mCounter;
    counter->remaining.store(static_cast<int32_t>(count), std::memory_order_relaxed);
    counter->worstResult.store(0, std::memory_order_relaxed);
    counter->callback = onlyIfSucceeded ? &ReturnJobIfSucceededCallback : &ReturnJobCallback;
    counter->userData = job;
    // The counter is part of the job, so FinishCounter must not free it; for several dependencies
    // it frees only the nodes.
    counter->mbAllocated = false;
    counter->nodes = nullptr;
    bool pending = false;
    // A single dependency uses the node built into the job and needs no allocation.
    if (count == 1) {
        pending = RegisterWaiters(counter, &job->mWaiterNode, jobs, 1);
    } else if (count > 1) {
        JobWaiterNode* nodes = AllocNodes(count);
        if (!nodes) {
            job->mResult = eJobResult_OutOfMemory;
            scheduler->Complete(job, nullptr, false);
            return;
        }
        counter->nodes = nodes;
        pending = RegisterWaiters(counter, nodes, jobs, count);
        // No completion will call FinishCounter any more, so the node block is freed here.
        if (!pending) {
            counter->nodes = nullptr;
            EngineHeap::Free(nodes);
        }
    }
    // From here the job belongs to the completing threads and may already be gone.
    if (pending) return;
    if (onlyIfSucceeded && (dependencies.GetResult() != 0 || counter->worstResult.load() != 0)) {
        JobSchedulerState::MarkSkipped(job);
    }
    scheduler->Submit(job, true);
}

JobHandleBase JobScheduler::SubmitGenericJobAfter(const JobHandleBase& dependencies, JobFunction function,
                                                  void* userData, int32_t queue, int32_t priority, float deadline,
                                                  uint64_t sequence, uint32_t flags) {
    GenericJob* job = new GenericJob(function, userData, queue, priority, deadline, sequence, flags);
    if (!job) return JobHandleBase();
    JobHandleBase handle(job);
    SubmitAfter(this, job, dependencies, (flags & Job::kFlagStoreDependencies) != 0, false);
    return handle;
}

JobHandleBase JobScheduler::SubmitGenericJobIfSucceeded(const JobHandleBase& dependencies, JobFunction function,
                                                        void* userData, int32_t queue, int32_t priority,
                                                        float deadline, uint64_t sequence, uint32_t flags) {
    GenericJob* job = new GenericJob(function, userData, queue, priority, deadline, sequence, flags);
    if (!job) return JobHandleBase();
    JobHandleBase handle(job);
    SubmitAfter(this, job, dependencies, (flags & Job::kFlagStoreDependencies) != 0, true);
    return handle;
}

void JobScheduler::SubmitWithDependencies(Job* job, const JobHandleBase& dependencies, bool storeDependencies) {
    SubmitAfter(this, job, dependencies, storeDependencies, false);
}

void JobScheduler::SubmitIfDependenciesSucceed(Job* job, const JobHandleBase& dependencies, bool storeDependencies) {
    SubmitAfter(this, job, dependencies, storeDependencies, true);
}

// When jobs are still pending, a job returned by the callback is run or submitted by the
// scheduler; when the callback runs here, that job goes to the caller unsubmitted. Null does not
// tell the two apart, as the callback may itself return null.
Job* JobScheduler::AddCompletionCallback(const JobHandleBase& handle, JobCompletionCallback callback,
                                         void* userData) {
    uint32_t count;
    Job* const* jobs = handle.GetJobs(&count);
    if (count > 0) {
        void* memory = EngineHeap::Alloc(sizeof(JobCompletionCounter), 16);
        JobWaiterNode* nodes = memory ? AllocNodes(count) : nullptr;
        if (nodes) {
            JobCompletionCounter* counter = new (memory) JobCompletionCounter;
            counter->remaining.store(static_cast<int32_t>(count), std::memory_order_relaxed);
            counter->callback = callback;
            counter->userData = userData;
            counter->nodes = nodes;
            // Nobody else owns this counter, so FinishCounter frees it after the callback.
            counter->mbAllocated = true;
            // False means every job had completed without the callback being called, so both
            // blocks are freed here and the callback runs below.
            if (RegisterWaiters(counter, nodes, jobs, count)) return nullptr;
            EngineHeap::Free(nodes);
            counter->~JobCompletionCounter();
        }
        if (memory) EngineHeap::Free(memory);
        if (!nodes) {
            // Out of memory: wait here instead of leaving the callback uncalled.
            Wait(handle, nullptr);
        }
    }
    return callback(userData, handle.GetResult());
}

// ---- completion ------------------------------------------------------------

namespace {

// The counter's jobs all completed: calls its callback and frees what the
// counter owns. Returns the job the callback released.
Job* FinishCounter(JobCompletionCounter* counter, int32_t worst) {
    // Read before the callback, after which the counter is touched only if it is one that must be
    // freed here.
    JobWaiterNode* block = counter->nodes;
    const bool allocated = counter->mbAllocated;
    Job* released = counter->callback(counter->userData, worst);
    if (block) EngineHeap::Free(block);
    if (allocated) {
        counter->~JobCompletionCounter();
        EngineHeap::Free(counter);
    }
    return released;
}

// Keeps the highest result. A failed exchange reloads worst, so if 3 and 2 race to replace 0, 3
// remains whichever comes first. Call it before the matching countdown, whose release ordering
// makes the value visible to the thread that finishes the counter.
void RaiseWorst(JobCompletionCounter* counter, int32_t result) {
    int32_t worst = counter->worstResult.load(std::memory_order_relaxed);
    while (result > worst && !counter->worstResult.compare_exchange_weak(worst, result, std::memory_order_relaxed)) {
    }
}

}  // namespace

Job* JobScheduler::Complete(Job* job, Job* candidate, bool inlineMode) {
    return CompleteAs(job, candidate, inlineMode, nullptr);
}

// Marks the job complete, drops its hold and counts down each waiter. In inline mode the best
// released job is returned and the others are submitted; otherwise all are submitted and null is
// returned. Call it without the lock.
Job* JobScheduler::CompleteAs(Job* job, Job* candidate, bool inlineMode, JobWorker* holder) {
    if (!(job->mFlags & Job::kFlagKeepDependencies) && !job->mDependencies.IsEmpty()) {
        JobHandleBase dependencies;
        mpState->mLock.Enter();
        // Moved out under the lock but released after it, so that dropping references does not
        // lengthen the locked section.
        dependencies = static_cast<JobHandleBase&&>(job->mDependencies);
        mpState->mLock.Leave();
        dependencies.Release();
    }
    // Read before marking: the owner of a static job may free it once complete.
    const int32_t result = job->mResult;
    const bool isStatic = job->IsStatic();
    // One exchange both marks completion and takes the whole waiter list. A waiter registering
    // later sees the mark and counts itself down, so each is counted exactly once.
    uintptr_t list = job->mCompletion.exchange(1, std::memory_order_acq_rel);
    // Deletes the job when no handle reference remains beside the hold. The job must not be
    // touched after this; only result and list are used.
    if (!isStatic && job->mRefCount.fetch_sub(Job::kHoldUnit, std::memory_order_acq_rel) == Job::kHoldUnit)
        delete job;
    JobWaiterNode* node = reinterpret_cast<JobWaiterNode*>(list & ~uintptr_t(3));
    // The job's only counter, the one the worker holds countdowns of or a
    // first one, is counted down later (see RunJobs).
    if (holder && node && !node->next &&
        (!holder->mpHeldCounter || holder->mpHeldCounter == node->counter)) {
        // The result is recorded at once although the countdown is held. The counter cannot finish
        // meanwhile, because remaining still includes the held count.
        if (result > 0) RaiseWorst(node->counter, result);
        holder->mpHeldCounter = node->counter;
        ++holder->mHeldCount;
        node = nullptr;
    }
    while (node) {
        // Read before the countdown: once this node is counted, another thread may finish the
        // counter and free the node.
        JobWaiterNode* next = node->next;
        JobCompletionCounter* counter = node->counter;
        if (result > 0) RaiseWorst(counter, result);
        if (counter->remaining.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            int32_t worst = counter->worstResult.load(std::memory_order_acquire);
            if (result > worst) worst = result;
            if (Job* released = FinishCounter(counter, worst)) {
                if (!inlineMode) {
                    Submit(released, true);
                } else if (!candidate) {
                    candidate = released;
                } else if (CompareJob(candidate, released)) {
                    Submit(released, true);
                } else {
                    Submit(candidate, true);
                    candidate = released;
                }
            }
        }
        node = next;
    }
    if (!inlineMode && candidate) {
        Submit(candidate, true);
        candidate = nullptr;
    }
    return candidate;
}

// Settles the held countdowns in one step. With 8 held and remaining at 10, 2 are left and null
// comes back; with remaining at 8 the counter finishes here.
Job* JobScheduler::CountDownHeld(JobWorker* worker) {
    JobCompletionCounter* const counter = worker->mpHeldCounter;
    if (!counter) return nullptr;
    const int32_t count = worker->mHeldCount;
    // Cleared before the callback can run, so the worker no longer names a counter that may be
    // freed.
    worker->mpHeldCounter = nullptr;
    worker->mHeldCount = 0;
    if (counter->remaining.fetch_sub(count, std::memory_order_acq_rel) != count) return nullptr;
    return FinishCounter(counter, counter->worstResult.load(std::memory_order_acquire));
}

void JobScheduler::CompleteUnrun(Job* job) {
    job->mResult = eJobResult_NotRun;
    Complete(job, nullptr, false);
}

JobHandleBase JobScheduler::GetCompletedJob(int32_t result) {
    // Outside 0 to 3 there is no static job to refer to, so the handle is empty.
    if (result < 0 || result > 3) return JobHandleBase();
    return JobHandleBase(mpState->mpStatic[result]);
}

// ---- queries ---------------------------------------------------------------

uint32_t JobScheduler::GetGroupCount() const {
    return mpState->mGroupCount;
}

int32_t JobScheduler::GetQueueLimit(int32_t queue) const {
    return queue >= 0 && queue < kQueueCount ? mpState->mLimit[queue] : 0;
}

uint32_t JobScheduler::GetLightJobLimit() const {
    return static_cast<uint32_t>(mpState->mLightLimit);
}

uint32_t JobScheduler::GetDeviceJobLimit() const {
    return static_cast<uint32_t>(mpState->mDeviceLimit.Get());
}

uint32_t JobScheduler::GetStartedWorkerCount() const {
    return mpState->mStarted;
}

const char* JobScheduler::GetWorkerName(uint32_t group, uint32_t worker) const {
    const uint32_t index = group * kWorkersPerGroup + worker;
    // The worker number is checked by itself because a large one would reach into the next group:
    // group 0, worker 5 gives index 5, the first of group 1.
    if (worker >= static_cast<uint32_t>(kWorkersPerGroup) || index >= mpState->mWorkers.size()) return "";
    return mpState->mWorkers[index]->mName;
}

