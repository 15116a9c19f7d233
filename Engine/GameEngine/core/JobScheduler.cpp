#include "GameEngine/core/JobScheduler.h"

#include "GameEngine/core/Console.h"
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/core/Event.h"
#include "GameEngine/core/EventPool.h"
#include "GameEngine/core/JobQueue.h"
#include "GameEngine/core/Thread.h"
#include "Platform/win32/Win32.h"

#include <atomic>
#include <cstdio>
#include <vector>

namespace {

constexpr int kLightHeap = 3;
constexpr int kDeviceHeap = 4;
constexpr int kHeapCount = 5;
constexpr uint32_t kBitsMask = Job::kFlagLight | Job::kFlagDevice;
// The worker's current job holds no slot (a cancelled or skipped job).
constexpr uint32_t kNoSlot = 0x80000000u;

JobScheduler* gpScheduler = nullptr;
bool (*gpIsRenderingThread)() = nullptr;

bool IsValidQueue(int32_t queue) {
    return queue >= 0 && queue < JobScheduler::kQueueCount;
}

int HeapOf(const Job* job) {
    if (job->mFlags & Job::kFlagLight) return kLightHeap;
    if (job->mFlags & Job::kFlagDevice) return kDeviceHeap;
    return job->mQueue;
}

}  // namespace

struct JobWaitRecord;

class JobWorker {
public:
    JobSchedulerState* mpOwner = nullptr;
    Thread* mpThread = nullptr;
    Semaphore mSemaphore{0};
    Job* mpJob = nullptr;        // job being run
    int32_t mSlotQueue = -1;     // queue whose slot mpJob holds
    uint32_t mBits = kNoSlot;    // light/device bits of that slot, or kNoSlot
    JobWaitRecord* mpWait = nullptr;
    int mWaitDepth = 0;
    bool mbIdle = false;
    bool mbSearching = false;    // woken or spinning to look for work
    char mName[32] = {};
};

// One wait of a thread that held a slot; lives on the waiter's stack.
struct JobWaitRecord {
    Semaphore* semaphore = nullptr;  // where the waiter sleeps
    JobWorker* worker = nullptr;     // null for a thread outside the workers
    Job* job = nullptr;              // the waiting job, orders the resume
    int32_t queue = -1;
    uint32_t bits = kNoSlot;
    JobWaitRecord* outer = nullptr;
    bool mbDone = false;     // awaited jobs completed
    bool mbResumed = false;  // slot given back by a dispatcher
    bool mbParked = false;   // in the waiting list
    bool mbPoked = false;    // woken to look again for an awaited job to run
    JobCompletionCounter counter;
    JobWaiterNode node;
};

// A slot held by a thread outside the workers while it runs a job itself.
struct InlineSlot {
    Job* job = nullptr;
    int32_t queue = -1;
    uint32_t bits = kNoSlot;
    InlineSlot* counted = nullptr;  // the record whose slot is counted
    InlineSlot* outer = nullptr;
    bool mbReleased = false;        // given back for a wait
};

namespace {

thread_local JobWorker* tWorker = nullptr;
thread_local InlineSlot* tInlineSlot = nullptr;

// Semaphores to release after leaving the lock.
class WakeList {
public:
    WakeList() = default;
    WakeList(const WakeList&) = delete;
    WakeList& operator=(const WakeList&) = delete;

    void Add(Semaphore* semaphore) {
        if (mCount < kInline)
            mItems[mCount++] = semaphore;
        else
            mMore.push_back(semaphore);
    }
    void Release(const Semaphore* self) {
        for (int i = 0; i < mCount; ++i)
            if (mItems[i] != self) mItems[i]->Release();
        for (Semaphore* semaphore : mMore)
            if (semaphore != self) semaphore->Release();
        mCount = 0;
        mMore.clear();
    }

private:
    static constexpr int kInline = 4;
    Semaphore* mItems[kInline] = {};
    int mCount = 0;
    std::vector<Semaphore*> mMore;
};

// A count changed only under the scheduler lock and read without it.
class SharedCount {
public:
    int32_t Get() const { return mValue.load(std::memory_order_relaxed); }
    void Set(int32_t value) { mValue.store(value, std::memory_order_relaxed); }
    void Add(int32_t delta) { Set(Get() + delta); }

private:
    std::atomic<int32_t> mValue{0};
};

}  // namespace

class PauseJob : public Job {
public:
    PauseJob(int32_t queue, struct PauseRecord* record)
        : Job(queue, 1, 0.0f, 0, kFlagStatic), mpRecord(record) {}
    Job* Run(JobWorker* worker) override;

private:
    struct PauseRecord* mpRecord;
};

struct PauseRecord {
    // Serialises pauses and resumes of the queue: a pause returns only once
    // the queue is parked, whoever started parking it.
    Win32::CriticalSection gate{0};
    int32_t depth = 0;
    std::atomic<int32_t> toPark{0};
    Event allParked{false};
    Event resume{false};
    std::vector<PauseJob*> jobs;
};

Job* PauseJob::Run(JobWorker*) {
    if (mpRecord->toPark.fetch_sub(1) == 1) mpRecord->allParked.Set();
    mpRecord->resume.Wait();
    mResult = eJobResult_Success;
    return nullptr;
}

class JobSchedulerState {
public:
    JobSchedulerState() : mLock(JobScheduler::kLockSpinCount) {}

    // A dependency did not succeed: the job completes with "not run".
    static void MarkSkipped(Job* job) {
        JobSchedulerState* state = gpScheduler->mpState;
        state->mLock.Enter();
        job->mState |= Job::kStateSkip;
        state->mLock.Leave();
        job->mResult = eJobResult_NotRun;
    }

    Win32::CriticalSection mLock;
    JobScheduler* mpScheduler = nullptr;
    // Written under the lock; a submitter reads them without it to learn
    // whether its job may start now.
    SharedCount mRunning[JobScheduler::kQueueCount];
    int32_t mLimit[JobScheduler::kQueueCount] = {};
    SharedCount mLightRunning;
    int32_t mLightLimit = 0;
    SharedCount mDeviceRunning;
    SharedCount mDeviceLimit;
    uint32_t mGroupCount = 1;
    uint32_t mStarted = 0;
    // Workers woken or spinning that have not yet looked for work: while
    // there is one, new work needs no further wake-up.
    SharedCount mSearching;
    bool mbShutdown = false;
    // Bumped whenever work may have become startable; spinning workers watch it.
    std::atomic<uint32_t> mChanges{0};
    // Jobs submitted without the lock, newest first; moved into their queues
    // by whoever next looks for work under the lock.
    std::atomic<Job*> mInbox{nullptr};
    std::atomic<uint32_t> mMeeting{0};
    JobQueue mHeaps[kHeapCount];
    std::vector<JobWaitRecord*> mWaiting;  // done, waiting for a slot
    std::vector<JobWaitRecord*> mHelpers;  // waiting workers that may run what they await
    std::vector<JobWorker*> mIdle;         // back is the head
    std::vector<JobWorker*> mWorkers;
    PauseRecord mPause[JobScheduler::kQueueCount];
    StaticJob* mpStatic[4] = {};

    // ---- slot accounting (under the lock) --------------------------------
    static bool NeedsNoSlot(const Job* job) {
        return (job->mState & (Job::kStateCancelled | Job::kStateSkip)) != 0;
    }
    // Light jobs run in the slot of queue 1.
    static int32_t SlotQueue(const Job* job) { return (job->mFlags & Job::kFlagLight) ? 1 : job->mQueue; }
    static uint32_t SlotBits(const Job* job) { return NeedsNoSlot(job) ? kNoSlot : (job->mFlags & kBitsMask); }

    // A slot of the queue is free, and the light and device limits allow the bits.
    bool CanStartSlot(int32_t queue, uint32_t bits) const {
        if (bits & kNoSlot) return true;
        if (mRunning[queue].Get() >= mLimit[queue]) return false;
        if ((bits & Job::kFlagLight) && mLightRunning.Get() >= mLightLimit) return false;
        return !(bits & Job::kFlagDevice) || mDeviceRunning.Get() < mDeviceLimit.Get();
    }
    bool CanStart(const Job* job) const { return CanStartSlot(SlotQueue(job), SlotBits(job)); }
    void Count(int32_t queue, uint32_t bits, int delta) {
        if (bits & kNoSlot) return;
        mRunning[queue].Add(delta);
        if (bits & Job::kFlagLight) mLightRunning.Add(delta);
        if (bits & Job::kFlagDevice) mDeviceRunning.Add(delta);
    }
    void StartLocked(Job* job) {
        job->mState = (job->mState & ~Job::kStateQueued) | Job::kStateRunning;
        Count(SlotQueue(job), SlotBits(job), +1);
    }
    void PushLocked(Job* job) {
        QueueLocked(job);
        mChanges.fetch_add(1, std::memory_order_relaxed);
    }
    void QueueLocked(Job* job) {
        job->mState = (job->mState & ~Job::kStateRunning) | Job::kStateQueued;
        mHeaps[HeapOf(job)].Push(job);
    }
    void PostLockFree(Job* job) {
        Job* head = mInbox.load(std::memory_order_relaxed);
        do {
            job->mpNextSubmitted = head;
        } while (!mInbox.compare_exchange_weak(head, job, std::memory_order_seq_cst, std::memory_order_relaxed));
    }
    // Both sides of a post meet on one word: whichever of a submitter and a
    // worker that freed a slot (or stopped looking) comes second there sees
    // what the other wrote before, so either the submitter sees the free
    // slot or the worker sees its job.
    void MeetSubmitters() { mMeeting.fetch_add(1, std::memory_order_acq_rel); }
    void DrainInboxLocked() {
        MeetSubmitters();
        if (!mInbox.load(std::memory_order_relaxed)) return;
        // Oldest first: jobs submitted in order then join the sorted run.
        Job* job = mInbox.exchange(nullptr, std::memory_order_acquire);
        Job* oldest = nullptr;
        while (job) {
            Job* next = job->mpNextSubmitted;
            job->mpNextSubmitted = oldest;
            oldest = job;
            job = next;
        }
        while (oldest) {
            Job* next = oldest->mpNextSubmitted;
            oldest->mpNextSubmitted = nullptr;
            QueueLocked(oldest);
            oldest = next;
        }
        mChanges.fetch_add(1, std::memory_order_relaxed);
    }
    // Posts a job no other thread knows yet, taking the lock only when the
    // job may start now and no worker is looking for work.
    void PostNew(Job* job) {
        // Read first: once posted, the job may run and be gone.
        const int32_t queue = SlotQueue(job);
        const uint32_t bits = job->mFlags & kBitsMask;
        PostLockFree(job);
        MeetSubmitters();
        // A worker already looking, or a full slot whose holder looks when
        // it finishes, will find the job.
        if (mSearching.Get() > 0 || !CanStartSlot(queue, bits)) return;
        WakeList wake;
        mLock.Enter();
        DispatchLocked(wake);
        mLock.Leave();
        wake.Release(nullptr);
    }
    bool HasPosted() const { return mInbox.load(std::memory_order_relaxed) != nullptr; }
    void RemoveIdle(JobWorker* worker) {
        if (!worker->mbIdle) return;
        for (size_t i = 0; i < mIdle.size(); ++i)
            if (mIdle[i] == worker) {
                mIdle.erase(mIdle.begin() + i);
                break;
            }
        worker->mbIdle = false;
    }
    void PushIdle(JobWorker* worker) {
        if (worker->mbIdle) return;
        worker->mbIdle = true;
        mIdle.push_back(worker);
    }
    void StopSearching(JobWorker* worker) {
        if (!worker->mbSearching) return;
        worker->mbSearching = false;
        mSearching.Add(-1);
    }
    // A waiting worker takes no unrelated jobs: one of them might wait for
    // the very job that is blocked beneath it on this stack.
    bool MayTakeJobs(const JobWorker* worker) const { return !mbShutdown && !worker->mpWait; }

    // ---- choosing work (under the lock) ----------------------------------
    // The best queued job that may start now, null when none.
    Job* BestJobLocked(int* heapOut) const {
        Job* best = nullptr;
        for (int h = 0; h < kHeapCount; ++h) {
            Job* top = mHeaps[h].Top();
            if (top && CanStart(top) && (!best || CompareJob(top, best))) {
                best = top;
                *heapOut = h;
            }
        }
        return best;
    }
    // The best parked waiter whose slot is free, null when none.
    JobWaitRecord* BestWaiterLocked(size_t* atOut) const {
        JobWaitRecord* best = nullptr;
        for (size_t i = 0; i < mWaiting.size(); ++i) {
            JobWaitRecord* w = mWaiting[i];
            if (!CanStartSlot(w->queue, w->bits)) continue;
            if (!best || CompareJob(w->job, best->job)) {
                best = w;
                *atOut = i;
            }
        }
        return best;
    }
    void ResumeWaiterLocked(size_t at, WakeList& wake) {
        JobWaitRecord* w = mWaiting[at];
        mWaiting.erase(mWaiting.begin() + at);
        w->mbParked = false;
        w->mbResumed = true;
        Count(w->queue, w->bits, +1);
        wake.Add(w->semaphore);
    }
    // A queued job may start: wake one idle worker unless one is already
    // looking. With no idle worker, waiting workers look whether it is one
    // they await and may run themselves.
    void WakeSearcherLocked(WakeList& wake) {
        if (mbShutdown) return;
        if (mSearching.Get() > 0) {
            mChanges.fetch_add(1, std::memory_order_relaxed);
            return;
        }
        if (!mIdle.empty()) {
            JobWorker* worker = mIdle.back();
            mIdle.pop_back();
            worker->mbIdle = false;
            worker->mbSearching = true;
            mSearching.Add(1);
            wake.Add(&worker->mSemaphore);
            return;
        }
        for (JobWaitRecord* helper : mHelpers)
            if (!helper->mbPoked) {
                helper->mbPoked = true;
                wake.Add(helper->semaphore);
            }
    }
    // Something freed a slot or changed the rules: a parked waiter whose slot
    // is free resumes unless a better job can be taken by an idle worker;
    // startable jobs get a worker looking for them.
    void DispatchLocked(WakeList& wake) {
        DrainInboxLocked();
        for (;;) {
            int heap = -1;
            size_t at = 0;
            Job* job = BestJobLocked(&heap);
            JobWaitRecord* waiter = BestWaiterLocked(&at);
            const bool workerFree = mSearching.Get() > 0 || !mIdle.empty();
            if (waiter && (!job || !CompareJob(job, waiter->job) || !workerFree)) {
                ResumeWaiterLocked(at, wake);
                continue;
            }
            if (job) WakeSearcherLocked(wake);
            return;
        }
    }
    // The next job for a free worker (counted and marked running), or null;
    // a better parked waiter takes the slot instead.
    Job* TakeWorkLocked(WakeList& wake) {
        DrainInboxLocked();
        for (;;) {
            int heap = -1;
            size_t at = 0;
            Job* job = BestJobLocked(&heap);
            JobWaitRecord* waiter = BestWaiterLocked(&at);
            if (waiter && (!job || !CompareJob(job, waiter->job))) {
                ResumeWaiterLocked(at, wake);
                continue;
            }
            if (!job) return nullptr;
            mHeaps[heap].Pop();
            StartLocked(job);
            // More work that could start now: let another worker look.
            if (BestJobLocked(&heap)) WakeSearcherLocked(wake);
            return job;
        }
    }

    // A queued job among the awaited ones that the waiting worker may start
    // under every rule, taken out of its queue and counted; null when none.
    Job* StealAwaitedLocked(JobWorker* worker, Job* const* jobs, uint32_t count) {
        if (mbShutdown || worker->mWaitDepth > JobScheduler::kMaxNestedWaits) return nullptr;
        DrainInboxLocked();
        for (uint32_t i = 0; i < count; ++i) {
            Job* job = jobs[i];
            if (!(job->mState & Job::kStateQueued) || !CanStart(job)) continue;
            if (!mHeaps[HeapOf(job)].Remove(job)) continue;
            StartLocked(job);
            return job;
        }
        return nullptr;
    }

    // A job that follows the one a worker finished (continuation or released
    // dependent): it runs next on this worker when its slot is free (the
    // worker's own was given back just before); else it is queued. A job with
    // an invalid queue is refused.
    Job* FollowLocked(Job* next, Job*& refused) {
        if (NeedsNoSlot(next)) {
            next->mState |= Job::kStateRunning;
            return next;
        }
        if (!IsValidQueue(next->mQueue)) {
            refused = next;
            return nullptr;
        }
        if (!mbShutdown && CanStart(next)) {
            StartLocked(next);
            return next;
        }
        PushLocked(next);
        return nullptr;
    }

    // Runs jobs handed to this worker until none is left for it. The first
    // job is already counted and marked running. With endLocked the lock is
    // held on return and wake still holds whom to wake after it.
    void RunJobs(JobWorker* worker, Job* job, bool endLocked, WakeList& wake);
    // Gives the worker's slot back, runs awaited jobs it may start, and takes
    // a slot again once they completed.
    int32_t WaitAsWorker(const JobHandleBase& handle, JobWorker* worker);

    // Threads outside the workers that run a job themselves hold its slot.
    void ReleaseInlineSlot(InlineSlot* slot);
    void TakeInlineSlotBack(InlineSlot* slot);
    // Runs the job on this thread in the slot; a counted slot is given back after.
    void RunOnThisThread(Job* job, InlineSlot& slot, bool counted);
    // True when the job needs the slot this thread already holds and ran in it.
    bool RunInHeldSlot(Job* job);
};

namespace {

// How long a worker that ran out of work keeps looking before it parks, in
// processor pauses. Only one worker looks at a time.
constexpr int kSearchSpins = 2000;

void WorkerLoop(void* userData) {
    JobWorker* worker = static_cast<JobWorker*>(userData);
    JobSchedulerState* state = worker->mpOwner;
    tWorker = worker;
    WakeList wake;
    bool spun = false;
    state->mLock.Enter();
    for (;;) {
        state->StopSearching(worker);
        Job* job = state->mbShutdown ? nullptr : state->TakeWorkLocked(wake);
        if (job) {
            state->RemoveIdle(worker);
            spun = false;
            state->mLock.Leave();
            wake.Release(&worker->mSemaphore);
            // Returns under the lock, so that no submitter sees the slot free
            // before this worker either takes more work or starts looking.
            state->RunJobs(worker, job, true, wake);
            continue;
        }
        if (state->mbShutdown) break;
        if (!spun && state->mSearching.Get() == 0 && !worker->mbIdle) {
            // Look a little while before parking, so that a stream of
            // submitted jobs reaches a running worker without a wake-up.
            spun = true;
            worker->mbSearching = true;
            state->mSearching.Add(1);
            const uint32_t seen = state->mChanges.load(std::memory_order_relaxed);
            state->mLock.Leave();
            wake.Release(&worker->mSemaphore);
            for (int spin = 0; spin < kSearchSpins; ++spin) {
                if (state->HasPosted() || state->mChanges.load(std::memory_order_relaxed) != seen) break;
                Win32::YieldProcessor();
            }
            state->mLock.Enter();
            continue;
        }
        spun = false;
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

void JobSchedulerState::RunJobs(JobWorker* worker, Job* job, bool endLocked, WakeList& wake) {
    while (job) {
        worker->mpJob = job;
        worker->mSlotQueue = SlotQueue(job);
        worker->mBits = SlotBits(job);
        Job* next = nullptr;
        bool again = false;
        if (NeedsNoSlot(job)) {
            job->mResult = eJobResult_NotRun;
            next = mpScheduler->Complete(job, nullptr, true);
        } else {
            Job* result = job->Run(worker);
            if (result == job)
                again = true;
            else
                next = mpScheduler->Complete(job, result, true);  // the job itself may be gone
        }
        Job* refused = nullptr;
        mLock.Enter();
        const int32_t queue = worker->mSlotQueue;
        const uint32_t bits = worker->mBits;
        Count(queue, bits, -1);
        worker->mpJob = nullptr;
        worker->mSlotQueue = -1;
        worker->mBits = kNoSlot;
        if (again) PushLocked(job);
        if (next) next = FollowLocked(next, refused);
        if (!next && MayTakeJobs(worker)) {
            next = TakeWorkLocked(wake);
        } else if (!next || SlotQueue(next) != queue || SlotBits(next) != bits) {
            DispatchLocked(wake);
        }
        if (!next && endLocked && !refused) return;
        mLock.Leave();
        wake.Release(&worker->mSemaphore);
        if (refused) mpScheduler->Refuse(refused);
        job = next;
    }
    if (endLocked) mLock.Enter();
}

namespace {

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

Job* ReturnJobCallback(void* userData, int32_t) {
    return static_cast<Job*>(userData);
}

Job* ReturnJobIfSucceededCallback(void* userData, int32_t result) {
    Job* job = static_cast<Job*>(userData);
    if (result != eJobResult_Success) JobSchedulerState::MarkSkipped(job);
    return job;
}

// Links a node into every job; false when this thread's own decrement
// brought the counter to 0 (no callback will come).
bool RegisterWaiters(JobCompletionCounter* counter, JobWaiterNode* nodes, Job* const* jobs, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        JobWaiterNode* node = &nodes[i];
        node->counter = counter;
        Job* job = jobs[i];
        uintptr_t old = job->mCompletion.load(std::memory_order_acquire);
        for (;;) {
            if (old & 3) {
                int32_t worst = counter->worstResult.load(std::memory_order_relaxed);
                while (job->mResult > worst &&
                       !counter->worstResult.compare_exchange_weak(worst, job->mResult, std::memory_order_relaxed)) {
                }
                if (counter->remaining.fetch_sub(1, std::memory_order_acq_rel) == 1) return false;
                break;
            }
            node->next = reinterpret_cast<JobWaiterNode*>(old);
            if (job->mCompletion.compare_exchange_weak(old, reinterpret_cast<uintptr_t>(node),
                                                       std::memory_order_acq_rel, std::memory_order_acquire))
                break;
        }
    }
    return true;
}

JobWaiterNode* AllocNodes(uint32_t count) {
    void* memory = EngineHeap::Alloc(static_cast<uint32_t>(sizeof(JobWaiterNode) * count), 16);
    if (!memory) return nullptr;
    JobWaiterNode* nodes = static_cast<JobWaiterNode*>(memory);
    for (uint32_t i = 0; i < count; ++i) new (&nodes[i]) JobWaiterNode;
    return nodes;
}

}  // namespace

// ---- life ----------------------------------------------------------------

void* JobScheduler::operator new(size_t size) noexcept {
    return EngineHeap::Alloc(static_cast<uint32_t>(size), 16);
}

void JobScheduler::operator delete(void* block) noexcept {
    EngineHeap::Free(block);
}

JobScheduler::JobScheduler() = default;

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
    s.mLimit[0] = 1;
    s.mLimit[1] = static_cast<int32_t>(n);
    s.mLimit[2] = 1;
    s.mLightLimit = static_cast<int32_t>(kLightJobsPerGroup * n);
    s.mDeviceLimit.Set(0);
    for (int r = 0; r < 4; ++r) s.mpStatic[r] = new StaticJob(r);

    s.mWorkers.reserve(n * kWorkersPerGroup);
    for (uint32_t g = 0; g < n; ++g) {
        for (uint32_t k = 0; k < static_cast<uint32_t>(kWorkersPerGroup); ++k) {
            JobWorker* worker = new (std::nothrow) JobWorker;
            if (!worker) continue;
            worker->mpOwner = mpState;
            const char letter[2] = {static_cast<char>('a' + k), 0};
            snprintf(worker->mName, sizeof(worker->mName), "JobSched%u%s", g, letter);
            s.mWorkers.push_back(worker);
            ThreadParams params;
            params.name = String(worker->mName);
            params.entry = &WorkerLoop;
            params.userData = worker;
            params.kind = kWorkerThreadKind;
            params.stackSize = kWorkerStackSize;
            params.scratchSize = kWorkerScratchSize;
            s.mLock.Enter();
            worker->mpThread = Thread::Create(params);
            if (worker->mpThread) {
                ++s.mStarted;
                s.PushIdle(worker);
            }
            s.mLock.Leave();
        }
    }
    return true;
}

JobScheduler::~JobScheduler() {
    if (!mpState) return;
    JobSchedulerState& s = *mpState;
    s.mLock.Enter();
    s.mbShutdown = true;
    s.mChanges.fetch_add(1, std::memory_order_relaxed);
    s.mIdle.clear();
    for (JobWorker* worker : s.mWorkers) worker->mbIdle = false;
    s.mLock.Leave();
    // Join outside the lock: a worker finishing its job needs the lock.
    for (JobWorker* worker : s.mWorkers) {
        if (!worker->mpThread) continue;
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
        s.DrainInboxLocked();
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
    delete scheduler;
    gpScheduler = nullptr;
}

JobScheduler* JobScheduler::Get() {
    return gpScheduler;
}

JobScheduler* GetJobScheduler() {
    return gpScheduler;
}

void JobScheduler::SetRenderingThreadQuery(bool (*isRenderingThread)()) {
    gpIsRenderingThread = isRenderingThread;
}

// ---- submitting ------------------------------------------------------------

bool JobScheduler::Submit(Job* job, bool startAllowed) {
    JobSchedulerState& s = *mpState;
    WakeList wake;
    s.mLock.Enter();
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
    if (!startAllowed && !s.mbShutdown && s.CanStart(job)) {
        s.StartLocked(job);
        s.mLock.Leave();
        return true;
    }
    s.PushLocked(job);
    if (s.CanStart(job)) s.DispatchLocked(wake);
    s.mLock.Leave();
    wake.Release(nullptr);
    return false;
}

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
    return JobHandleBase(job);
}

static void SubmitAfter(JobScheduler* scheduler, Job* job, const JobHandleBase& dependencies, bool store,
                        bool onlyIfSucceeded) {
    uint32_t count;
    Job* const* jobs = dependencies.GetJobs(&count);
    if (store) job->mDependencies = dependencies;
    for (uint32_t i = 0; i < count; ++i)
        if (jobs[i]->mFlags & (Job::kFlagDevice | Job::kFlagDependsOnDevice)) job->mFlags |= Job::kFlagDependsOnDevice;
    JobCompletionCounter* counter = &job->mCounter;
    counter->remaining.store(static_cast<int32_t>(count), std::memory_order_relaxed);
    counter->worstResult.store(0, std::memory_order_relaxed);
    counter->callback = onlyIfSucceeded ? &ReturnJobIfSucceededCallback : &ReturnJobCallback;
    counter->userData = job;
    counter->mbAllocated = false;
    counter->nodes = nullptr;
    bool pending = false;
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
        if (!pending) {
            counter->nodes = nullptr;
            EngineHeap::Free(nodes);
        }
    }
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
            counter->mbAllocated = true;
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

Job* JobScheduler::Complete(Job* job, Job* candidate, bool inlineMode) {
    if (!(job->mFlags & Job::kFlagKeepDependencies) && !job->mDependencies.IsEmpty()) {
        JobHandleBase dependencies;
        mpState->mLock.Enter();
        dependencies = static_cast<JobHandleBase&&>(job->mDependencies);
        mpState->mLock.Leave();
        dependencies.Release();
    }
    // Read before marking: the owner of a static job may free it once complete.
    const int32_t result = job->mResult;
    const bool isStatic = job->IsStatic();
    uintptr_t list = job->mCompletion.exchange(1, std::memory_order_acq_rel);
    if (!isStatic && job->mRefCount.fetch_sub(Job::kHoldUnit, std::memory_order_acq_rel) == Job::kHoldUnit)
        delete job;
    JobWaiterNode* node = reinterpret_cast<JobWaiterNode*>(list & ~uintptr_t(3));
    while (node) {
        JobWaiterNode* next = node->next;
        JobCompletionCounter* counter = node->counter;
        if (result > 0) {
            int32_t worst = counter->worstResult.load(std::memory_order_relaxed);
            while (result > worst &&
                   !counter->worstResult.compare_exchange_weak(worst, result, std::memory_order_relaxed)) {
            }
        }
        if (counter->remaining.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            JobWaiterNode* block = counter->nodes;
            const bool allocated = counter->mbAllocated;
            int32_t worst = counter->worstResult.load(std::memory_order_acquire);
            if (result > worst) worst = result;
            Job* released = counter->callback(counter->userData, worst);
            if (block) EngineHeap::Free(block);
            if (allocated) {
                counter->~JobCompletionCounter();
                EngineHeap::Free(counter);
            }
            if (released) {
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

void JobScheduler::CompleteUnrun(Job* job) {
    job->mResult = eJobResult_NotRun;
    Complete(job, nullptr, false);
}

JobHandleBase JobScheduler::GetCompletedJob(int32_t result) {
    if (result < 0 || result > 3) return JobHandleBase();
    return JobHandleBase(mpState->mpStatic[result]);
}

// ---- waiting ---------------------------------------------------------------

namespace {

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
    JobWaiterNode* nodes = count == 1 ? &record.node : AllocNodes(count);
    if (!nodes) {
        while (!handle.IsComplete()) Win32::Sleep(1);
        return handle.GetResult();
    }
    // The slot is given back for the wait.
    mLock.Enter();
    Count(record.queue, record.bits, -1);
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

void JobSchedulerState::TakeInlineSlotBack(InlineSlot* slot) {
    mLock.Enter();
    slot->mbReleased = false;
    if (CanStartSlot(slot->queue, slot->bits)) {
        Count(slot->queue, slot->bits, +1);
        mLock.Leave();
        return;
    }
    // Parked like a worker until a dispatcher hands the slot over.
    Semaphore semaphore(0);
    JobWaitRecord record;
    record.semaphore = &semaphore;
    record.job = slot->job;
    record.queue = slot->queue;
    record.bits = slot->bits;
    record.mbDone = true;
    record.mbParked = true;
    mWaiting.push_back(&record);
    while (!record.mbResumed) {
        mLock.Leave();
        semaphore.Wait();
        mLock.Enter();
    }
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

    if (s.mDeviceLimit.Get() == 0 && gpIsRenderingThread && gpIsRenderingThread()) {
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
    const int32_t result = WaitForSignal(handle);
    if (held) s.TakeInlineSlotBack(held);
    return result;
}

int32_t JobScheduler::Execute(Job* job, JobWorker* worker) {
    JobHandleBase handle(job);
    job->AddRef();
    JobSchedulerState& s = *mpState;
    if (!worker) worker = CurrentWorkerInJob(&s);
    if (worker && worker->mpJob) {
        Submit(job, true);
        Wait(handle, worker);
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
            s.mHeaps[HeapOf(job)].Remove(job);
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
    if (worker >= static_cast<uint32_t>(kWorkersPerGroup) || index >= mpState->mWorkers.size()) return "";
    return mpState->mWorkers[index]->mName;
}
