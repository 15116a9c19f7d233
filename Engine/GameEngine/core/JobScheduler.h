#pragma once

// Runs jobs on worker threads by queue, priority, deadline and sequence.
//
// Queue 0 and queue 2 run one job at a time, queue 1 one per processor. Light
// jobs run in queue 1's slots and also count against the light limit (two per
// processor, so with one queue-1 slot per processor it never binds); device
// jobs run on workers only up to the device limit (0 at start: the rendering
// thread runs them). Jobs may depend on other jobs and may be waited for from
// any thread. A thread that waits gives its slot back; a waiting worker runs
// the queued jobs its wait needs (those it awaits and, through their stored
// dependencies, those they need first) itself when their slots are free
// under every rule, and is the one woken when such a job may start. Behind
// a long queue, workers take batches of its jobs and steal from each other's.

#include "GameEngine/core/Job.h"
#include "GameEngine/core/Service.h"

#include <cstdint>

// Who counts as the rendering thread, which runs device jobs while it waits
// when the device limit is 0; the renderer installs it. Not installed: no
// thread does.
class RenderingThreadService {
public:
    static constexpr const char* kServiceName = "RenderingThreadService";

    virtual bool IsRenderingThread() = 0;

protected:
    ~RenderingThreadService() = default;
};

class JobSchedulerState;

class JobScheduler {
public:
    static constexpr int kQueueCount = 3;
    static constexpr int kWorkersPerGroup = 5;
    static constexpr uint32_t kWorkerStackSize = 131072;
    static constexpr int32_t kWorkerScratchSize = 405504;
    static constexpr int32_t kWorkerThreadKind = -1;
    // Threads that find the scheduler lock taken sleep at once instead of
    // spinning. Spinning waiters win the lock from the worker that just left
    // it and would have taken it again, so with many workers every job's
    // bookkeeping moved between processors: empty jobs cost three times as
    // much with eight workers as with one. Sleeping waiters leave the lock
    // to whoever holds it warm.
    static constexpr uint32_t kLockSpinCount = 0;
    static constexpr uint32_t kLightJobsPerGroup = 2;
    // How deep a worker may nest running awaited jobs inside its own waits;
    // deeper waits sleep until another worker has run them.
    static constexpr int kMaxNestedWaits = 8;

    // Makes the single scheduler when there is none. processorCount 0 asks
    // the platform. False when it cannot be made.
    static bool Initialize(uint32_t processorCount = 0);
    // Stops and joins the workers (outside the lock) and destroys the
    // scheduler. Queued jobs that never ran complete with "not run".
    static void Shutdown();
    // Null before Initialize and after Shutdown.
    static JobScheduler* Get();

    // The caller keeps its own reference. True only when startAllowed is
    // false and the caller must run the job now (its slot is counted).
    bool Submit(Job* job, bool startAllowed = true);
    // The new job as a handle holding the creator's reference; empty when
    // the heap cannot supply it.
    JobHandleBase SubmitGenericJob(JobFunction function, void* userData, int32_t queue, int32_t priority,
                                   float deadline, uint64_t sequence, uint32_t flags);
    JobHandleBase SubmitGenericJobAfter(const JobHandleBase& dependencies, JobFunction function, void* userData,
                                        int32_t queue, int32_t priority, float deadline, uint64_t sequence,
                                        uint32_t flags);
    // Completes with "not run", without calling the function, unless every
    // dependency succeeded.
    JobHandleBase SubmitGenericJobIfSucceeded(const JobHandleBase& dependencies, JobFunction function,
                                              void* userData, int32_t queue, int32_t priority, float deadline,
                                              uint64_t sequence, uint32_t flags);
    void SubmitWithDependencies(Job* job, const JobHandleBase& dependencies, bool storeDependencies);
    void SubmitIfDependenciesSucceed(Job* job, const JobHandleBase& dependencies, bool storeDependencies);
    // Runs the callback once when every job of the handle completed. When that
    // is at once, the callback's return value is returned; else null.
    Job* AddCompletionCallback(const JobHandleBase& handle, JobCompletionCallback callback, void* userData);

    // Highest result of the handle's jobs (0 when empty). worker is the
    // calling worker inside a job, null on other threads.
    int32_t Wait(const JobHandleBase& handle, JobWorker* worker);
    // Runs the job to completion and returns its result. With no worker given,
    // a job of the slot the calling thread already holds runs at once in it.
    int32_t Execute(Job* job, JobWorker* worker);
    // True when it stopped because no device job was queued; 0 runs all.
    bool RunDeviceJobs(uint32_t count);
    // Clamped to 1..group count.
    void SetDeviceJobLimit(uint32_t limit);
    void RaisePriority(const JobHandleBase& handle, int32_t priority, float deadline);
    // Nesting; the first pause parks the queue's workers before returning.
    void PauseQueue(int32_t queue);
    void ResumeQueue(int32_t queue);
    void Cancel(const JobHandleBase& handle);
    // A handle to a job already completed with the result (0..3).
    JobHandleBase GetCompletedJob(int32_t result);
    // Result "not run", then completes the job (which never ran).
    void CompleteUnrun(Job* job);
    // Completes a job; inline mode returns the job to run next (the better of
    // candidate and any job released), else submits what is released.
    Job* Complete(Job* job, Job* candidate, bool inlineMode);

    uint32_t GetGroupCount() const;
    int32_t GetQueueLimit(int32_t queue) const;
    uint32_t GetLightJobLimit() const;
    uint32_t GetDeviceJobLimit() const;
    // Worker threads that were really started.
    uint32_t GetStartedWorkerCount() const;
    // Thread name of worker k of group g ("JobSched0a"...); empty when absent.
    const char* GetWorkerName(uint32_t group, uint32_t worker) const;

    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;

private:
    JobScheduler();
    ~JobScheduler();
    JobScheduler(const JobScheduler&) = delete;
    JobScheduler& operator=(const JobScheduler&) = delete;
    bool Construct(uint32_t processorCount);
    // A job whose queue is not 0..2 fails without running.
    void Refuse(Job* job);
    // Complete; a worker running its batch (holder) may hold back the
    // countdown of the job's only counter (see JobSchedulerState::RunJobs).
    Job* CompleteAs(Job* job, Job* candidate, bool inlineMode, JobWorker* holder);
    // Counts down what the worker held back; returns the job that the
    // counter's callback released, if that completed it.
    Job* CountDownHeld(JobWorker* worker);

    friend class JobSchedulerState;
    JobSchedulerState* mpState = nullptr;
};

// The engine's scheduler, null before start-up and after shutdown.
JobScheduler* GetJobScheduler();
