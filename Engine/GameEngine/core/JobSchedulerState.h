#pragma once

// The scheduler's own records: workers, waits, slots held by other threads,
// pause records and the locked state. Only the scheduler's sources include
// this.

#include "GameEngine/core/Event.h"
#include "GameEngine/core/JobQueue.h"
#include "GameEngine/core/JobScheduler.h"
#include "GameEngine/core/Thread.h"
#include "Platform/win32/Win32.h"

#include <atomic>
#include <cstdint>
#include <vector>

inline constexpr int kLightHeap = 3;
inline constexpr int kDeviceHeap = 4;
inline constexpr int kHeapCount = 5;
inline constexpr uint32_t kBitsMask = Job::kFlagLight | Job::kFlagDevice;
// The worker's current job holds no slot (a cancelled or skipped job).
inline constexpr uint32_t kNoSlot = 0x80000000u;

inline JobScheduler* gpScheduler = nullptr;

inline bool IsValidQueue(int32_t queue) {
    return queue >= 0 && queue < JobScheduler::kQueueCount;
}

inline int HeapOf(const Job* job) {
    if (job->mFlags & Job::kFlagLight) return kLightHeap;
    if (job->mFlags & Job::kFlagDevice) return kDeviceHeap;
    return job->mQueue;
}

struct JobWaitRecord;

// The slot of a job whose worker runs another job of another queue inside
// it (see ExecuteAsWorker): kept meanwhile, given back when the worker waits.
struct HeldSlot {
    int32_t queue = -1;
    uint32_t bits = kNoSlot;
    bool mbReleased = false;
    HeldSlot* outer = nullptr;
};

// Jobs a worker took from a long queue at once, to run one after another in
// its slot without taking the lock for each. The owner takes from the front
// without the lock; other workers steal from the back, under the lock. A
// batched job counts as taken by a worker, and the batch is filled only
// under the lock, by its owner, when empty. Filling touches no job: a
// batched job's state still says queued, but its queue no longer holds it,
// so whoever looks for queued jobs asks the queue (IsQueuedLocked).
class JobBatch {
public:
    static constexpr uint32_t kCapacity = 256;

    bool Empty() const {
        const uint64_t ends = mEnds.load(std::memory_order_acquire);
        return Front(ends) >= Back(ends);
    }
    int32_t GetQueue() const { return mQueue; }
    // filled counts the batches that hold jobs: whoever takes a batch's last
    // job takes it off.
    void Fill(int32_t queue, Job* const* jobs, uint32_t count, std::atomic<int32_t>& filled) {
        mQueue = queue;
        for (uint32_t i = 0; i < count; ++i) mJobs[i] = jobs[i];
        filled.fetch_add(1, std::memory_order_relaxed);
        mEnds.store(uint64_t(count) << 32, std::memory_order_release);
    }
    Job* TakeFront(std::atomic<int32_t>& filled) {
        uint64_t ends = mEnds.load(std::memory_order_acquire);
        while (Front(ends) < Back(ends))
            if (mEnds.compare_exchange_weak(ends, ends + 1, std::memory_order_acq_rel, std::memory_order_acquire))
                return Taken(mJobs[Front(ends)], Front(ends) + 1 == Back(ends), filled);
        return nullptr;
    }
    Job* TakeBack(std::atomic<int32_t>& filled) {
        uint64_t ends = mEnds.load(std::memory_order_acquire);
        while (Front(ends) < Back(ends))
            if (mEnds.compare_exchange_weak(ends, ends - (uint64_t(1) << 32), std::memory_order_acq_rel,
                                            std::memory_order_acquire))
                return Taken(mJobs[Back(ends) - 1], Front(ends) + 1 == Back(ends), filled);
        return nullptr;
    }

private:
    static uint32_t Front(uint64_t ends) { return uint32_t(ends); }
    static uint32_t Back(uint64_t ends) { return uint32_t(ends >> 32); }
    static Job* Taken(Job* job, bool last, std::atomic<int32_t>& filled) {
        if (last) filled.fetch_sub(1, std::memory_order_relaxed);
        return job;
    }

    Job* mJobs[kCapacity] = {};
    int32_t mQueue = -1;
    std::atomic<uint64_t> mEnds{0};  // front in the low half, back in the high
};

class JobWorker {
public:
    JobSchedulerState* mpOwner = nullptr;
    Thread* mpThread = nullptr;
    Semaphore mSemaphore{0};
    Job* mpJob = nullptr;        // job being run
    int32_t mSlotQueue = -1;     // queue whose slot mpJob holds
    uint32_t mBits = kNoSlot;    // light/device bits of that slot, or kNoSlot
    JobWaitRecord* mpWait = nullptr;
    HeldSlot* mpHeld = nullptr;  // innermost kept slot
    JobBatch mBatch;
    // Completions of this worker's jobs not yet counted down on their
    // counter, which the job it runs now also counts (see RunJobs).
    JobCompletionCounter* mpHeldCounter = nullptr;
    int32_t mHeldCount = 0;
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
    Job* const* awaited = nullptr;   // the jobs waited for
    uint32_t awaitedCount = 0;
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

inline thread_local JobWorker* tWorker = nullptr;
inline thread_local InlineSlot* tInlineSlot = nullptr;
// Jobs this thread posted since it last queued the posted jobs itself.
inline thread_local uint32_t tPostsNotQueued = 0;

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
    // The processors the scheduler's maker may run on, and how many workers
    // may spin looking for work at once (see MaySpinLocked).
    int32_t mProcessors = 1;
    int32_t mSpinners = 0;
    // 1 while a worker that gave its slot back holds the lock to take its
    // next job: it looks at the posts after, so a submitter that sees the
    // slot free meanwhile leaves its job to it instead of waiting for the
    // lock. Set and cleared by that worker before it leaves the lock.
    SharedCount mLooking;
    bool mbShutdown = false;
    // Bumped whenever work may have become startable; spinning workers watch it.
    std::atomic<uint32_t> mChanges{0};
    // Jobs submitted without the lock, newest first; moved into their queues
    // by whoever next looks for work under the lock.
    std::atomic<Job*> mInbox{nullptr};
    // Workers' batches that hold jobs.
    std::atomic<int32_t> mFilledBatches{0};
    std::atomic<uint32_t> mMeeting{0};
    // Per slot queue: a worker executing a job is taking the lock to start
    // it in a slot it saw free. The other watchers of that slot keep
    // watching instead of all meeting on the lock.
    std::atomic<bool> mExecuteClaims[JobScheduler::kQueueCount] = {};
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
    int32_t RunningJobCount() const {
        int32_t running = 0;
        for (const SharedCount& count : mRunning) running += count.Get();
        return running;
    }
    void Count(int32_t queue, uint32_t bits, int delta) {
        if (bits & kNoSlot) return;
        mRunning[queue].Add(delta);
        if (bits & Job::kFlagLight) mLightRunning.Add(delta);
        if (bits & Job::kFlagDevice) mDeviceRunning.Add(delta);
    }
    // A worker about to wait gives back every slot it kept as well.
    void ReleaseHeldLocked(JobWorker* worker) {
        for (HeldSlot* held = worker->mpHeld; held && !held->mbReleased; held = held->outer) {
            Count(held->queue, held->bits, -1);
            held->mbReleased = true;
        }
    }
    void StartLocked(Job* job) {
        job->mState = (job->mState & ~Job::kStateQueued) | Job::kStateRunning;
        Count(SlotQueue(job), SlotBits(job), +1);
    }
    // Queued and not taken into a worker's batch.
    bool IsQueuedLocked(const Job* job) const {
        return (job->mState & Job::kStateQueued) && mHeaps[HeapOf(job)].Holds(job);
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
        if (!CanStartSlot(queue, bits)) {
            QueuePostedNow();
            return;
        }
        if (mSearching.Get() > 0 || mLooking.Get() > 0) return;
        WakeList wake;
        mLock.Enter();
        DispatchLocked(wake);
        mLock.Leave();
        wake.Release(nullptr);
    }
    bool HasPosted() const { return mInbox.load(std::memory_order_relaxed) != nullptr; }
    // Every so many posts that nobody takes at once, the submitter queues
    // the posted jobs itself when the lock is free: they are still in its
    // cache, where whoever drains the inbox later would walk them one miss
    // at a time while holding the lock (behind a paused queue, thousands).
    static constexpr uint32_t kPostsPerQueueing = 256;
    void QueuePostedNow() {
        if (++tPostsNotQueued < kPostsPerQueueing || !mLock.TryEnter()) return;
        tPostsNotQueued = 0;
        DrainInboxLocked();
        mLock.Leave();
    }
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
    // The worker stops looking. True when jobs were posted since, which a
    // submitter may have left to it: the caller takes or dispatches them.
    bool StopLookingLocked() {
        if (mLooking.Get() == 0) return false;
        mLooking.Set(0);
        MeetSubmitters();
        return HasPosted();
    }
    // One worker at a time looks for work before it parks; more, up to the
    // queue's slots, while processors are left beside them, the jobs running
    // and the thread that feeds them.
    bool MaySpinLocked() const {
        const int32_t searching = mSearching.Get();
        return searching == 0 ||
               (searching < mSpinners && searching + RunningJobCount() < mProcessors - 1);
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
    // How far a waiting worker follows stored dependencies to find a job its
    // wait needs.
    static constexpr int kNeedDepth = 4;
    // Whether the job is one of the jobs or one they need first (their stored
    // dependencies, a few levels down).
    static bool NeedsLocked(Job* const* jobs, uint32_t count, const Job* job, int depth) {
        for (uint32_t i = 0; i < count; ++i) {
            const Job* awaited = jobs[i];
            if (awaited == job) return true;
            if (depth >= kNeedDepth || (awaited->mState & (Job::kStateQueued | Job::kStateRunning)) ||
                awaited->IsComplete())
                continue;
            uint32_t inner;
            Job* const* dependencies = awaited->mDependencies.GetJobs(&inner);
            if (NeedsLocked(dependencies, inner, job, depth + 1)) return true;
        }
        return false;
    }
    // A queued job may start. A worker waiting for it runs it itself: one
    // wake-up instead of two, one for an idle worker to run it and one for
    // the waiter when it completes. Else one idle worker is woken unless one
    // is already looking; with no idle worker, the waiting workers that may
    // run a job their waits need are woken.
    void WakeSearcherLocked(WakeList& wake, const Job* job) {
        if (mbShutdown) return;
        for (JobWaitRecord* helper : mHelpers)
            if (job && helper->worker->mWaitDepth <= JobScheduler::kMaxNestedWaits &&
                NeedsLocked(helper->awaited, helper->awaitedCount, job, 0)) {
                if (!helper->mbPoked) {
                    helper->mbPoked = true;
                    wake.Add(helper->semaphore);
                }
                return;
            }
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
        // Only waiters that would find something to run are woken.
        for (JobWaitRecord* helper : mHelpers)
            if (!helper->mbPoked && helper->worker->mWaitDepth <= JobScheduler::kMaxNestedWaits &&
                FindNeededLocked(helper->awaited, helper->awaitedCount, 0)) {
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
            if (job)
                WakeSearcherLocked(wake, job);
            else if (HasStealableLocked())
                WakeSearcherLocked(wake, nullptr);
            return;
        }
    }
    // A job of another worker's batch that may start now, taken from its
    // back; null when none.
    Job* StealBatchedLocked(const JobWorker* thief) {
        if (mFilledBatches.load(std::memory_order_relaxed) == 0) return nullptr;
        for (JobWorker* worker : mWorkers) {
            if (worker == thief || worker->mBatch.Empty() || !CanStartSlot(worker->mBatch.GetQueue(), 0)) continue;
            if (Job* job = worker->mBatch.TakeBack(mFilledBatches)) return job;
        }
        return nullptr;
    }
    bool HasStealableLocked() const {
        if (mFilledBatches.load(std::memory_order_relaxed) == 0) return false;
        for (const JobWorker* worker : mWorkers)
            if (!worker->mBatch.Empty() && CanStartSlot(worker->mBatch.GetQueue(), 0)) return true;
        return false;
    }
    // Puts the jobs of the worker's batch back into their queue.
    void ReturnBatchLocked(JobWorker* worker) {
        bool returned = false;
        while (Job* job = worker->mBatch.TakeBack(mFilledBatches)) {
            QueueLocked(job);
            returned = true;
        }
        if (returned) mChanges.fetch_add(1, std::memory_order_relaxed);
    }
    void ReturnAllBatchesLocked() {
        if (mFilledBatches.load(std::memory_order_relaxed) == 0) return;
        for (JobWorker* worker : mWorkers) ReturnBatchLocked(worker);
    }
    // Behind a queue long enough that every slot of it has many jobs to come,
    // a worker takes a batch of them: the jobs after the one it starts.
    void FillBatchLocked(JobWorker* worker, int heap) {
        if (heap >= JobScheduler::kQueueCount || worker->mpWait || !worker->mBatch.Empty()) return;
        const size_t share = mHeaps[heap].Size() / (2 * (size_t(mLimit[heap]) + 1));
        const uint32_t wanted = share < JobBatch::kCapacity ? uint32_t(share) : JobBatch::kCapacity;
        if (wanted < 2) return;
        // The jobs were last written by their submitters: the lock is not
        // held while each of their lines comes here one after another.
        Job* jobs[JobBatch::kCapacity];
        const uint32_t count =
            mHeaps[heap].TakeRunFront(jobs, wanted, kBitsMask, Job::kStateCancelled | Job::kStateSkip);
        if (count > 0) worker->mBatch.Fill(heap, jobs, count, mFilledBatches);
    }
    // The next job for a free worker (counted and marked running), or null;
    // a better parked waiter takes the slot instead. The worker's own batch
    // comes first, then the queues, then other workers' batches.
    Job* TakeWorkLocked(JobWorker* worker, WakeList& wake) {
        DrainInboxLocked();
        if (!worker->mpWait && !worker->mBatch.Empty() && CanStartSlot(worker->mBatch.GetQueue(), 0))
            if (Job* job = worker->mBatch.TakeFront(mFilledBatches)) {
                StartLocked(job);
                return job;
            }
        for (;;) {
            int heap = -1;
            size_t at = 0;
            Job* job = BestJobLocked(&heap);
            JobWaitRecord* waiter = BestWaiterLocked(&at);
            if (waiter && (!job || !CompareJob(job, waiter->job))) {
                ResumeWaiterLocked(at, wake);
                continue;
            }
            if (job) {
                mHeaps[heap].Pop();
                FillBatchLocked(worker, heap);
            } else {
                job = StealBatchedLocked(worker);
                if (!job) return nullptr;
            }
            StartLocked(job);
            // More work that could start now: let another worker look.
            if (Job* more = BestJobLocked(&heap))
                WakeSearcherLocked(wake, more);
            else if (HasStealableLocked())
                WakeSearcherLocked(wake, nullptr);
            return job;
        }
    }

    // A queued job that may start now under every rule among the jobs or
    // what they need first (their stored dependencies), null when none.
    Job* FindNeededLocked(Job* const* jobs, uint32_t count, int depth) const {
        for (uint32_t i = 0; i < count; ++i) {
            Job* job = jobs[i];
            if (job->mState & Job::kStateQueued) {
                if (IsQueuedLocked(job) && CanStart(job)) return job;
                continue;
            }
            if (depth >= kNeedDepth || (job->mState & Job::kStateRunning) || job->IsComplete()) continue;
            uint32_t inner;
            Job* const* dependencies = job->mDependencies.GetJobs(&inner);
            if (Job* found = FindNeededLocked(dependencies, inner, depth + 1)) return found;
        }
        return nullptr;
    }
    // A queued job that the waiting worker's wait needs (one it awaits or
    // one they need first) and that it may start under every rule, taken
    // out of its queue and counted; null when none. Running what its own
    // wait needs keeps a worker busy and cannot block it on unrelated work,
    // and when every worker waits, the jobs they need still run.
    Job* StealAwaitedLocked(JobWorker* worker, Job* const* jobs, uint32_t count) {
        if (mbShutdown || worker->mWaitDepth > JobScheduler::kMaxNestedWaits) return nullptr;
        DrainInboxLocked();
        Job* job = FindNeededLocked(jobs, count, 0);
        if (!job || !mHeaps[HeapOf(job)].Remove(job)) return nullptr;
        StartLocked(job);
        return job;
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

    // Whether one of the job's waiter nodes belongs to the counter.
    static bool CountsDown(const Job* job, const JobCompletionCounter* counter) {
        const uintptr_t list = job->mCompletion.load(std::memory_order_acquire);
        for (const JobWaiterNode* node = reinterpret_cast<const JobWaiterNode*>(list & ~uintptr_t(3)); node;
             node = node->next)
            if (node->counter == counter) return true;
        return false;
    }

    // Runs jobs handed to this worker until none is left for it. The first
    // job is already counted and marked running. With endLocked the lock is
    // held on return and wake still holds whom to wake after it.
    //
    // Batched jobs of one counter (jobs combined into one handle) would
    // each count it down, and with several workers the counter's line would
    // move between processors at every job. A worker holds its countdowns
    // back while the job it runs next counts down the same counter: that
    // counter cannot reach zero before that job has completed anyway, so
    // nobody waits for what is held back. Held countdowns are counted down
    // before any other job runs, before any wait and before the lock is
    // taken.
    void RunJobs(JobWorker* worker, Job* job, bool endLocked, WakeList& wake);
    // Gives the worker's slot back, runs awaited jobs it may start, and takes
    // a slot again once they completed.
    int32_t WaitAsWorker(const JobHandleBase& handle, JobWorker* worker);

    // Runs a job that the worker executes on the worker itself, in the job's
    // own slot (the worker's, when the queue is the same; else the worker
    // keeps its own until it waits): no other worker is woken for it and the
    // waiter never sleeps. False, with the job left
    // untouched, when it may not start here now. True once it ran; a job that
    // asked to run again is queued and still to be waited for.
    bool ExecuteAsWorker(JobWorker* worker, Job* job);
    // Queues a job that the calling worker is about to wait for; the waiter
    // runs it itself once its slot is free, unless another worker is first.
    void QueueForWaiter(Job* job);
    // The slot a thread set aside is counted again; when it is taken, the
    // thread parks until a dispatcher hands it over. Under the lock.
    void TakeSlotBackLocked(Job* job, int32_t queue, uint32_t bits, WakeList& wake);

    // Threads outside the workers that run a job themselves hold its slot.
    void ReleaseInlineSlot(InlineSlot* slot);
    void TakeInlineSlotBack(InlineSlot* slot);
    // Runs the job on this thread in the slot; a counted slot is given back after.
    void RunOnThisThread(Job* job, InlineSlot& slot, bool counted);
    // True when the job needs the slot this thread already holds and ran in it.
    bool RunInHeldSlot(Job* job);
};

// Links a node into every job; false when this thread's own decrement
// brought the counter to 0 (no callback will come).
bool RegisterWaiters(JobCompletionCounter* counter, JobWaiterNode* nodes, Job* const* jobs, uint32_t count);
// count waiter nodes from the engine heap, null when it is out of memory.
JobWaiterNode* AllocNodes(uint32_t count);
