#include "GameEngine/core/JobScheduler.h"

#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/core/Event.h"
#include "GameEngine/core/EventPool.h"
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

// Binary heap of jobs; every move stores the job's index in it.
class JobHeap {
public:
    bool Empty() const { return mItems.empty(); }
    size_t Size() const { return mItems.size(); }
    Job* Top() const { return mItems.empty() ? nullptr : mItems[0]; }

    void Push(Job* job) {
        mItems.push_back(job);
        job->mHeapIndex = static_cast<int32_t>(mItems.size() - 1);
        SiftUp(job->mHeapIndex);
    }
    Job* Pop() {
        Job* top = mItems[0];
        RemoveAt(0);
        return top;
    }
    void RemoveAt(int32_t index) {
        Job* removed = mItems[index];
        Job* last = mItems.back();
        mItems.pop_back();
        removed->mHeapIndex = -1;
        if (index < static_cast<int32_t>(mItems.size())) {
            Place(index, last);
            SiftDown(index);
            SiftUp(last->mHeapIndex);
        }
    }
    bool Holds(const Job* job) const {
        return job->mHeapIndex >= 0 && job->mHeapIndex < static_cast<int32_t>(mItems.size()) &&
               mItems[job->mHeapIndex] == job;
    }
    void SiftUp(int32_t index) {
        Job* job = mItems[index];
        while (index > 0) {
            const int32_t parent = (index - 1) / 2;
            if (!CompareJob(job, mItems[parent])) break;
            Place(index, mItems[parent]);
            index = parent;
        }
        Place(index, job);
    }
    void SiftDown(int32_t index) {
        const int32_t size = static_cast<int32_t>(mItems.size());
        Job* job = mItems[index];
        for (;;) {
            int32_t child = index * 2 + 1;
            if (child >= size) break;
            if (child + 1 < size && CompareJob(mItems[child + 1], mItems[child])) ++child;
            if (!CompareJob(mItems[child], job)) break;
            Place(index, mItems[child]);
            index = child;
        }
        Place(index, job);
    }

private:
    void Place(int32_t index, Job* job) {
        mItems[index] = job;
        job->mHeapIndex = index;
    }
    std::vector<Job*> mItems;
};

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
    Job* mpAssigned = nullptr;   // job handed over, counted, not yet taken
    uint32_t mBits = kNoSlot;    // slot kind of mpJob: light/device bits, or kNoSlot
    JobWaitRecord* mpWait = nullptr;
    int mWaitDepth = 0;
    bool mbIdle = false;
    char mName[32] = {};
};

// One wait of a worker inside a job; lives on the worker's stack.
struct JobWaitRecord {
    JobWorker* worker = nullptr;
    Job* job = nullptr;    // the waiting job, orders the resume
    uint32_t bits = kNoSlot;
    JobWaitRecord* outer = nullptr;
    bool mbDone = false;     // awaited jobs completed
    bool mbResumed = false;  // slot given back by a dispatcher
    bool mbParked = false;   // in the waiting list
    JobCompletionCounter counter;
    JobWaiterNode node;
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

using WakeList = std::vector<JobWorker*>;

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
    int32_t mRunning[JobScheduler::kQueueCount] = {};
    int32_t mLimit[JobScheduler::kQueueCount] = {};
    uint32_t mLightRunning = 0;
    uint32_t mLightLimit = 0;
    uint32_t mDeviceRunning = 0;
    uint32_t mDeviceLimit = 0;
    uint32_t mGroupCount = 1;
    uint32_t mStarted = 0;
    bool mbShutdown = false;
    JobHeap mHeaps[kHeapCount];
    std::vector<JobWaitRecord*> mWaiting;
    std::vector<JobWorker*> mIdle;  // back is the head
    std::vector<JobWorker*> mWorkers;
    PauseRecord mPause[JobScheduler::kQueueCount];
    StaticJob* mpStatic[4] = {};

    // ---- slot accounting (under the lock) --------------------------------
    bool CanStartBits(int32_t queue, uint32_t bits) const {
        if ((bits & Job::kFlagDevice) && mDeviceRunning >= mDeviceLimit) return false;
        if (bits & Job::kFlagLight) return mLightRunning < mLightLimit && mPause[1].depth == 0;
        return mRunning[queue] < mLimit[queue];
    }
    bool CanStart(const Job* job) const { return CanStartBits(job->mQueue, job->mFlags & kBitsMask); }
    void Count(int32_t queue, uint32_t bits, int delta) {
        if (bits & kNoSlot) return;
        if (bits & Job::kFlagDevice) mDeviceRunning += delta;
        if (bits & Job::kFlagLight)
            mLightRunning += delta;
        else
            mRunning[queue] += delta;
    }
    void StartLocked(Job* job) {
        job->mState = (job->mState & ~Job::kStateQueued) | Job::kStateRunning;
        if (job->mState & (Job::kStateCancelled | Job::kStateSkip)) return;  // no slot needed
        Count(job->mQueue, job->mFlags & kBitsMask, +1);
    }
    static uint32_t SlotBits(const Job* job) {
        return (job->mState & (Job::kStateCancelled | Job::kStateSkip)) ? kNoSlot : (job->mFlags & kBitsMask);
    }
    void PushLocked(Job* job) {
        job->mState = (job->mState & ~Job::kStateRunning) | Job::kStateQueued;
        mHeaps[HeapOf(job)].Push(job);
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
    // A waiting worker takes no unrelated jobs: one of them might wait for
    // the very job that is blocked beneath it on this stack.
    bool MayTakeJobs(const JobWorker* worker) const { return !mbShutdown && !worker->mpWait; }

    // A queued job among the awaited ones, taken out of its queue and
    // counted, for the waiting worker to run itself; null when none.
    Job* StealAwaitedLocked(JobWorker* worker, Job* const* jobs, uint32_t count) {
        if (mbShutdown || worker->mWaitDepth > JobScheduler::kMaxNestedWaits) return nullptr;
        for (uint32_t i = 0; i < count; ++i) {
            Job* job = jobs[i];
            if (!(job->mState & Job::kStateQueued)) continue;
            JobHeap& heap = mHeaps[HeapOf(job)];
            if (!heap.Holds(job)) continue;
            heap.RemoveAt(job->mHeapIndex);
            StartLocked(job);
            return job;
        }
        return nullptr;
    }

    // Fills free slots: resumes waiting workers or hands queued jobs to idle
    // workers, best first. Workers to wake are added to wake.
    void DispatchLocked(WakeList& wake) {
        for (;;) {
            Job* best = nullptr;
            int bestHeap = -1;
            for (int h = 0; h < kHeapCount; ++h) {
                Job* top = mHeaps[h].Top();
                if (top && CanStart(top) && (!best || CompareJob(top, best))) {
                    best = top;
                    bestHeap = h;
                }
            }
            size_t waiterAt = mWaiting.size();
            for (size_t i = 0; i < mWaiting.size(); ++i) {
                JobWaitRecord* w = mWaiting[i];
                if (!CanStartBits(w->job->mQueue, w->bits)) continue;
                if (waiterAt == mWaiting.size() || CompareJob(w->job, mWaiting[waiterAt]->job)) waiterAt = i;
            }
            if (waiterAt < mWaiting.size() && (!best || !CompareJob(best, mWaiting[waiterAt]->job))) {
                JobWaitRecord* w = mWaiting[waiterAt];
                mWaiting.erase(mWaiting.begin() + waiterAt);
                w->mbParked = false;
                w->mbResumed = true;
                Count(w->job->mQueue, w->bits, +1);
                wake.push_back(w->worker);
                continue;
            }
            if (!best || mIdle.empty() || mbShutdown) return;
            JobWorker* worker = mIdle.back();
            mIdle.pop_back();
            worker->mbIdle = false;
            mHeaps[bestHeap].Pop();
            StartLocked(best);
            worker->mpAssigned = best;
            wake.push_back(worker);
        }
    }

    static void Wake(WakeList& wake, JobWorker* self) {
        for (JobWorker* worker : wake)
            if (worker != self) worker->mSemaphore.Release();
        wake.clear();
    }

    // Runs jobs handed to this worker until none is left for it. The first
    // job is already counted and marked running.
    void RunJobs(JobWorker* worker, Job* job) {
        WakeList wake;
        while (job) {
            const int32_t queue = job->mQueue;
            worker->mpJob = job;
            worker->mBits = SlotBits(job);
            Job* next;
            if (job->mState & (Job::kStateCancelled | Job::kStateSkip)) {
                job->mResult = eJobResult_NotRun;
                next = mpScheduler->Complete(job, nullptr, true);
            } else {
                Job* result = job->Run(worker);
                if (result == job) {
                    mLock.Enter();
                    Count(job->mQueue, worker->mBits, -1);
                    worker->mpJob = nullptr;
                    worker->mBits = kNoSlot;
                    PushLocked(job);
                    job = TakeNextLocked(worker, wake);
                    mLock.Leave();
                    Wake(wake, worker);
                    continue;
                }
                next = mpScheduler->Complete(job, result, true);
            }
            mLock.Enter();
            Count(queue, worker->mBits, -1);  // the job itself may be gone
            worker->mpJob = nullptr;
            worker->mBits = kNoSlot;
            if (next) {
                if (mbShutdown && !(next->mState & (Job::kStateCancelled | Job::kStateSkip))) {
                    PushLocked(next);
                    next = nullptr;
                } else if ((next->mState & (Job::kStateCancelled | Job::kStateSkip)) || CanStart(next)) {
                    StartLocked(next);
                } else {
                    PushLocked(next);
                    next = nullptr;
                }
            }
            job = next ? (DispatchLocked(wake), next) : TakeNextLocked(worker, wake);
            mLock.Leave();
            Wake(wake, worker);
        }
    }

    // The worker has no job: offers itself first, dispatches, and returns a
    // job handed to it (null leaves it in the idle list or out of it).
    Job* TakeNextLocked(JobWorker* worker, WakeList& wake) {
        if (MayTakeJobs(worker)) PushIdle(worker);
        DispatchLocked(wake);
        Job* job = worker->mpAssigned;
        worker->mpAssigned = nullptr;
        return job;
    }
};

namespace {

// A worker that has just run out of work looks for a wake-up a little while
// before it parks: jobs submitted in a stream then reach a running worker and
// the submitter's release needs no system call to wake it.
constexpr int kWakeSpins = 64;

void WaitForWake(Semaphore& semaphore) {
    for (int spin = 0; spin < kWakeSpins; ++spin) {
        if (semaphore.TryWait())
            return;
        if (spin & 1)
            Win32::SwitchToThread();
        else
            Win32::YieldProcessor();
    }
    semaphore.Wait();
}

void WorkerLoop(void* userData) {
    JobWorker* worker = static_cast<JobWorker*>(userData);
    JobSchedulerState* state = worker->mpOwner;
    WakeList wake;
    for (;;) {
        WaitForWake(worker->mSemaphore);
        state->mLock.Enter();
        Job* job = worker->mpAssigned;
        worker->mpAssigned = nullptr;
        if (!job && !state->mbShutdown) job = state->TakeNextLocked(worker, wake);
        const bool stop = !job && state->mbShutdown;
        state->mLock.Leave();
        JobSchedulerState::Wake(wake, worker);
        if (job) {
            state->RunJobs(worker, job);
        } else if (stop) {
            return;
        }
    }
}

Job* ResumeWorkerCallback(void* userData, int32_t) {
    JobWaitRecord* record = static_cast<JobWaitRecord*>(userData);
    JobWorker* worker = record->worker;
    JobSchedulerState* state = worker->mpOwner;
    state->mLock.Enter();
    record->mbDone = true;
    if (worker->mpWait == record) state->RemoveIdle(worker);
    state->mLock.Leave();
    worker->mSemaphore.Release();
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
    s.mLightLimit = kLightJobsPerGroup * n;
    s.mDeviceLimit = 0;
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
    if (!startAllowed && !s.mbShutdown && s.CanStart(job)) {
        s.StartLocked(job);
        s.mLock.Leave();
        return true;
    }
    s.PushLocked(job);
    s.DispatchLocked(wake);
    s.mLock.Leave();
    JobSchedulerState::Wake(wake, nullptr);
    return false;
}

JobHandleBase JobScheduler::SubmitGenericJob(JobFunction function, void* userData, int32_t queue, int32_t priority,
                                             float deadline, uint64_t sequence, uint32_t flags) {
    GenericJob* job = new GenericJob(function, userData, queue, priority, deadline, sequence, flags);
    if (!job) return JobHandleBase();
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

int32_t JobScheduler::Wait(const JobHandleBase& handle, JobWorker* worker) {
    uint32_t count;
    Job* const* jobs = handle.GetJobs(&count);
    if (count == 0) return 0;
    if (handle.IsComplete()) return handle.GetResult();
    JobSchedulerState& s = *mpState;
    if (worker && !worker->mpJob) worker = nullptr;  // not inside a job

    if (!worker) {
        if (s.mDeviceLimit == 0 && gpIsRenderingThread && gpIsRenderingThread()) {
            for (uint32_t i = 0; i < count; ++i) {
                Job* job = jobs[i];
                if (!(job->mFlags & (Job::kFlagDevice | Job::kFlagDependsOnDevice))) continue;
                while (!job->IsComplete())
                    if (RunDeviceJobs(1)) Win32::Sleep(1);
            }
        }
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

    // From a worker: give the slot back, help while waiting, take a slot again.
    WakeList wake;
    JobWaitRecord record;
    record.worker = worker;
    record.job = worker->mpJob;
    record.bits = worker->mBits;
    record.counter.remaining.store(static_cast<int32_t>(count), std::memory_order_relaxed);
    record.counter.callback = &ResumeWorkerCallback;
    record.counter.userData = &record;
    JobWaiterNode* nodes = count == 1 ? &record.node : AllocNodes(count);
    if (!nodes) {
        while (!handle.IsComplete()) Win32::Sleep(1);
        return handle.GetResult();
    }
    s.mLock.Enter();
    s.Count(record.job->mQueue, record.bits, -1);
    record.outer = worker->mpWait;
    worker->mpWait = &record;
    ++worker->mWaitDepth;
    s.DispatchLocked(wake);
    s.mLock.Leave();
    JobSchedulerState::Wake(wake, worker);

    const bool pending = RegisterWaiters(&record.counter, nodes, jobs, count);
    s.mLock.Enter();
    if (!pending) record.mbDone = true;
    for (;;) {
        if (worker->mpAssigned) {
            Job* job = worker->mpAssigned;
            worker->mpAssigned = nullptr;
            s.mLock.Leave();
            s.RunJobs(worker, job);
            s.mLock.Enter();
            continue;
        }
        if (record.mbResumed) break;
        if (record.mbDone) {
            s.RemoveIdle(worker);
            if (!record.mbParked) {
                if (s.CanStartBits(record.job->mQueue, record.bits) && s.mWaiting.empty()) {
                    s.Count(record.job->mQueue, record.bits, +1);
                    break;
                }
                record.mbParked = true;
                s.mWaiting.push_back(&record);
                s.DispatchLocked(wake);
                continue;
            }
        } else if (Job* stolen = s.StealAwaitedLocked(worker, jobs, count)) {
            s.mLock.Leave();
            JobSchedulerState::Wake(wake, worker);
            s.RunJobs(worker, stolen);
            s.mLock.Enter();
            continue;
        }
        s.mLock.Leave();
        JobSchedulerState::Wake(wake, worker);
        worker->mSemaphore.Wait();
        s.mLock.Enter();
    }
    s.RemoveIdle(worker);
    worker->mpWait = record.outer;
    --worker->mWaitDepth;
    worker->mpJob = record.job;
    worker->mBits = record.bits;
    s.mLock.Leave();
    JobSchedulerState::Wake(wake, worker);
    if (nodes != &record.node) EngineHeap::Free(nodes);
    return handle.GetResult();
}

int32_t JobScheduler::Execute(Job* job, JobWorker* worker) {
    JobHandleBase handle(job);
    job->AddRef();
    if (worker) {
        Submit(job, true);
        Wait(handle, worker);
        return job->mResult;
    }
    if (Submit(job, false)) {
        JobSchedulerState& s = *mpState;
        const int32_t queue = job->mQueue;
        const uint32_t bits = JobSchedulerState::SlotBits(job);
        Job* result = job->Run(nullptr);
        WakeList wake;
        s.mLock.Enter();
        s.Count(queue, bits, -1);
        job->mState &= ~Job::kStateRunning;
        if (result == job) s.PushLocked(job);
        s.DispatchLocked(wake);
        s.mLock.Leave();
        JobSchedulerState::Wake(wake, nullptr);
        if (result != job) {
            Job* next = Complete(job, result, true);
            if (next) Submit(next, true);
        }
    }
    Wait(handle, nullptr);
    return job->mResult;
}

bool JobScheduler::RunDeviceJobs(uint32_t count) {
    JobSchedulerState& s = *mpState;
    uint32_t ran = 0;
    for (;;) {
        s.mLock.Enter();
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
    s.mDeviceLimit = limit;
    s.DispatchLocked(wake);
    s.mLock.Leave();
    JobSchedulerState::Wake(wake, nullptr);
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
            JobHeap& heap = s.mHeaps[HeapOf(job)];
            if (changed && heap.Holds(job)) heap.SiftUp(job->mHeapIndex);
        } else if (!job->IsComplete() && depth < 64) {
            RaiseLocked(s, job->mDependencies, priority, deadline, depth + 1);
        }
    }
}

void JobScheduler::RaisePriority(const JobHandleBase& handle, int32_t priority, float deadline) {
    JobSchedulerState& s = *mpState;
    WakeList wake;
    s.mLock.Enter();
    RaiseLocked(s, handle, priority, deadline, 0);
    s.DispatchLocked(wake);
    s.mLock.Leave();
    JobSchedulerState::Wake(wake, nullptr);
}

static void CancelLocked(JobSchedulerState& s, const JobHandleBase& handle, std::vector<Job*>& unqueued, int depth) {
    uint32_t count;
    Job* const* jobs = handle.GetJobs(&count);
    for (uint32_t i = 0; i < count; ++i) {
        Job* job = jobs[i];
        if (job->IsStatic() || (job->mState & Job::kStateRunning) || job->IsComplete()) continue;
        if (job->mState & Job::kStateQueued) {
            JobHeap& heap = s.mHeaps[HeapOf(job)];
            if (heap.Holds(job)) heap.RemoveAt(job->mHeapIndex);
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
    CancelLocked(s, handle, unqueued, 0);
    s.mLock.Leave();
    for (Job* job : unqueued) {
        job->mResult = eJobResult_NotRun;
        Complete(job, nullptr, false);
    }
}

// ---- pausing ---------------------------------------------------------------

void JobScheduler::PauseQueue(int32_t queue) {
    JobSchedulerState& s = *mpState;
    PauseRecord& record = s.mPause[queue];
    s.mLock.Enter();
    const bool first = ++record.depth == 1;
    const int32_t count = s.mLimit[queue];
    s.mLock.Leave();
    if (!first) return;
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
    JobSchedulerState& s = *mpState;
    PauseRecord& record = s.mPause[queue];
    s.mLock.Enter();
    const bool last = record.depth > 0 && --record.depth == 0;
    WakeList wake;
    if (last) s.DispatchLocked(wake);
    s.mLock.Leave();
    JobSchedulerState::Wake(wake, nullptr);
    if (!last) return;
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
    return mpState->mLightLimit;
}

uint32_t JobScheduler::GetDeviceJobLimit() const {
    return mpState->mDeviceLimit;
}

uint32_t JobScheduler::GetStartedWorkerCount() const {
    return mpState->mStarted;
}

const char* JobScheduler::GetWorkerName(uint32_t group, uint32_t worker) const {
    const uint32_t index = group * kWorkersPerGroup + worker;
    if (worker >= static_cast<uint32_t>(kWorkersPerGroup) || index >= mpState->mWorkers.size()) return "";
    return mpState->mWorkers[index]->mName;
}
