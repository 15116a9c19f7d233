#pragma once

// Jobs run by the job scheduler, and the one-word handles that name them.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>

class Job;
class JobWorker;

// Result codes of a job.
enum JobResult : int32_t {
    eJobResult_Pending = -1,
    eJobResult_Success = 0,
    eJobResult_NotRun = 1,
    eJobResult_Failed = 2,
    eJobResult_OutOfMemory = 3,
};

// Called once when all jobs of a counter have completed, with the result of
// the job that completed last; may hand back a job to run next.
using JobCompletionCallback = Job* (*)(void* userData, int32_t result);

struct JobWaiterNode;

struct JobCompletionCounter {
    std::atomic<int32_t> remaining{0};
    // Highest result seen so far, so that one failed job among many decides.
    std::atomic<int32_t> worstResult{0};
    JobCompletionCallback callback = nullptr;
    void* userData = nullptr;
    JobWaiterNode* nodes = nullptr;  // allocated node block, null when embedded
    bool mbAllocated = false;        // counter itself came from the engine heap
};

struct JobWaiterNode {
    JobCompletionCounter* counter = nullptr;
    JobWaiterNode* next = nullptr;
};

// One word: 0..3 no job, a Job pointer (low bits 0), or a block of jobs
// tagged with 2. Holds one reference on every job it names.
class JobHandleBase {
public:
    static constexpr uintptr_t kEmpty = 1;
    static constexpr uintptr_t kBlockTag = 2;

    JobHandleBase() = default;
    // Takes over one reference the caller already holds (null gives empty).
    explicit JobHandleBase(Job* job);
    JobHandleBase(const JobHandleBase& other);
    JobHandleBase(JobHandleBase&& other) noexcept : mWord(other.mWord) { other.mWord = kEmpty; }
    JobHandleBase& operator=(const JobHandleBase& other) { Assign(other); return *this; }
    JobHandleBase& operator=(JobHandleBase&& other) noexcept;
    ~JobHandleBase() { Release(); }

    // Takes the new references before dropping the old.
    void Assign(const JobHandleBase& other);
    void Release();

    bool IsEmpty() const { return mWord <= 3; }
    // Pointer to the job pointers and their count; a single job is its own list.
    Job* const* GetJobs(uint32_t* count) const;
    uint32_t GetJobCount() const;
    // Output of the one job, null unless the handle names exactly one.
    void* GetSingleOutput() const;
    bool IsComplete() const;
    // Highest result of the jobs, starting from 0.
    int32_t GetResult() const;

    // One handle naming all jobs of the handles (the empty handle is 0).
    static JobHandleBase Combine(const JobHandleBase* handles, uint32_t count);

    uintptr_t GetWord() const { return mWord; }

private:
    struct Block {
        std::atomic<int32_t> refCount;
        uint32_t count;
        Job* jobs[1];
    };
    Block* GetBlock() const { return reinterpret_cast<Block*>(mWord & ~uintptr_t(3)); }

    uintptr_t mWord = kEmpty;
};

template <typename T>
class JobHandle : public JobHandleBase {
public:
    JobHandle() = default;
    explicit JobHandle(Job* job) : JobHandleBase(job) {}
    JobHandle(const JobHandleBase& other) : JobHandleBase(other) {}
    T* GetOutput() const { return static_cast<T*>(GetSingleOutput()); }
};

class Job {
public:
    // mFlags
    static constexpr uint32_t kFlagLight = 1u << 0;
    static constexpr uint32_t kFlagDevice = 1u << 1;
    static constexpr uint32_t kFlagKeepDependencies = 1u << 2;
    static constexpr uint32_t kFlagStoreDependencies = 1u << 3;
    static constexpr uint32_t kFlagStatic = 1u << 4;
    static constexpr uint32_t kFlagDependsOnDevice = 1u << 5;

    // mState (changed under the scheduler lock)
    static constexpr uint32_t kStateCancelled = 1u << 2;
    static constexpr uint32_t kStateQueued = 1u << 3;
    static constexpr uint32_t kStateRunning = 1u << 4;
    // A dependency did not succeed: complete with "not run" instead of running.
    static constexpr uint32_t kStateSkip = 1u << 5;

    static constexpr uint32_t kRefMask = 0xFFFF;
    static constexpr uint32_t kHoldUnit = 0x10000;

    // Deadline is the current game clock.
    Job(int32_t queue, int32_t priority, uint64_t sequence, uint32_t flags);
    Job(int32_t queue, int32_t priority, float deadline, uint64_t sequence, uint32_t flags);
    virtual ~Job();
    Job(const Job&) = delete;
    Job& operator=(const Job&) = delete;

    // Null: finished. This job: run again later. Another job: finished, and
    // that job is the continuation to run next.
    virtual Job* Run(JobWorker* worker) = 0;
    virtual void* GetOutput() { return nullptr; }

    void AddRef() { AddRefs(1); }
    void Release() { ReleaseRefs(1); }
    void AddRefs(uint32_t count);
    void ReleaseRefs(uint32_t count);

    bool IsComplete() const { return (mCompletion.load(std::memory_order_acquire) & 3) != 0; }
    bool IsStatic() const { return (mFlags & kFlagStatic) != 0; }

    // Jobs live in the engine heap.
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;
    // Placement form for jobs built in storage the caller owns.
    static void* operator new(size_t, void* where) noexcept { return where; }
    static void operator delete(void*, void*) noexcept {}

    int32_t mHeapIndex = -1;
    int32_t mResult = eJobResult_Pending;
    uint32_t mFlags = 0;
    JobHandleBase mDependencies;
    int32_t mQueue = 1;
    int32_t mPriority = 0;
    float mDeadline = 0.0f;
    uint64_t mSequence = 0;
    std::atomic<uint32_t> mRefCount{1 + kHoldUnit};
    uint32_t mState = 0;
    std::atomic<uintptr_t> mCompletion{0};
    JobWaiterNode mWaiterNode;
    JobCompletionCounter mCounter;
    // Link in the scheduler's list of jobs submitted but not yet queued.
    Job* mpNextSubmitted = nullptr;
};

// The keys jobs run in order of: higher priority, then earlier deadline,
// then smaller sequence.
struct JobOrder {
    int32_t priority;
    float deadline;
    uint64_t sequence;

    static JobOrder Of(const Job* job) { return {job->mPriority, job->mDeadline, job->mSequence}; }
    bool Before(const JobOrder& other) const {
        if (priority != other.priority) return priority > other.priority;
        if (deadline != other.deadline) return deadline < other.deadline;
        return sequence < other.sequence;
    }
};

// True when a runs before b.
inline bool CompareJob(const Job* a, const Job* b) { return JobOrder::Of(a).Before(JobOrder::Of(b)); }

using JobFunction = void (*)(void* userData, JobWorker* worker);

// Calls a plain function, then succeeds.
class GenericJob : public Job {
public:
    GenericJob(JobFunction function, void* userData, int32_t queue, int32_t priority, float deadline,
               uint64_t sequence, uint32_t flags)
        : Job(queue, priority, deadline, sequence, flags), mpFunction(function), mpUserData(userData) {}
    Job* Run(JobWorker* worker) override;

private:
    JobFunction mpFunction;
    void* mpUserData;
};

// Already completed with a fixed result; never counted.
class StaticJob : public Job {
public:
    explicit StaticJob(int32_t result);
    Job* Run(JobWorker*) override { return nullptr; }
};
