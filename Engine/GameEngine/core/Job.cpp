/*
 * Counts references to jobs and packs one job, or a shared block of them, into a single handle
 * word. The word's low bits tell the cases apart: copying a handle adds a reference to the job or
 * to the block, and a block holds one reference per job entry until its last handle goes. Queries
 * reach the jobs through GetJobs, which hides the difference, and Combine flattens many handles
 * into one.
 */
#include "GameEngine/core/Job.h"

#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/core/FrameTimer.h"

Job::Job(int32_t queue, int32_t priority, uint64_t sequence, uint32_t flags)
    : Job(queue, priority, FrameTimer::GetGameTime(), sequence, flags) {}

Job::Job(int32_t queue, int32_t priority, float deadline, uint64_t sequence, uint32_t flags)
    : mFlags(flags), mQueue(queue), mPriority(priority), mDeadline(deadline), mSequence(sequence) {}

Job::~Job() = default;

void Job::AddRefs(uint32_t count) {
    if (IsStatic()) return;
    mRefCount.fetch_add(count, std::memory_order_relaxed);
}

void Job::ReleaseRefs(uint32_t count) {
    if (IsStatic()) return;
    // fetch_sub returns the value before the subtraction, so equality means that these were the
    // last. A new job starts at 0x10001: Release leaves 0x10000 and the job lives, and
    // ReleaseRefs(0x10000) then deletes it.
    if (mRefCount.fetch_sub(count, std::memory_order_acq_rel) == count) delete this;
}

void* Job::operator new(size_t size) noexcept {
    return EngineHeap::Alloc(static_cast<uint32_t>(size), 16);
}

void Job::operator delete(void* block) noexcept {
    EngineHeap::Free(block);
}

Job* GenericJob::Run(JobWorker* worker) {
    mpFunction(mpUserData, worker);
    mResult = eJobResult_Success;
    return nullptr;
}

StaticJob::StaticJob(int32_t result) : Job(1, 0, 0, kFlagStatic) {
    mResult = result;
    // Stored after the result, so a thread whose acquire load in IsComplete sees the 1 also sees
    // the result.
    mCompletion.store(1, std::memory_order_release);
}

// ---- JobHandleBase ---------------------------------------------------------

JobHandleBase::JobHandleBase(Job* job) : mWord(job ? reinterpret_cast<uintptr_t>(job) : kEmpty) {}

JobHandleBase::JobHandleBase(const JobHandleBase& other) : mWord(kEmpty) {
    Assign(other);
}

JobHandleBase& JobHandleBase::operator=(JobHandleBase&& other) noexcept {
    if (this != &other) {
        Release();
        mWord = other.mWord;
        other.mWord = kEmpty;
    }
    return *this;
}

void JobHandleBase::Assign(const JobHandleBase& other) {
    if (this == &other) return;
    const uintptr_t word = other.mWord;
    // If this handle held the last reference to the same job, releasing first would delete it.
    if (word > 3) {
        if (word & kBlockTag)
            other.GetBlock()->refCount.fetch_add(1, std::memory_order_relaxed);
        else
            reinterpret_cast<Job*>(word)->AddRef();
    }
    Release();
    mWord = word;
}

void JobHandleBase::Release() {
    const uintptr_t word = mWord;
    // Emptied before the count drops, so a destructor that runs from here and reaches this handle
    // finds nothing left to release.
    mWord = kEmpty;
    if (word <= 3) return;
    if (word & kBlockTag) {
        Block* block = reinterpret_cast<Block*>(word & ~uintptr_t(3));
        if (block->refCount.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            for (uint32_t i = 0; i < block->count; ++i) block->jobs[i]->Release();
            block->~Block();
            EngineHeap::Free(block);
        }
    } else {
        reinterpret_cast<Job*>(word)->Release();
    }
}

Job* const* JobHandleBase::GetJobs(uint32_t* count) const {
    if (mWord <= 3) {
        *count = 0;
        return nullptr;
    }
    if (mWord & kBlockTag) {
        *count = GetBlock()->count;
        return GetBlock()->jobs;
    }
    *count = 1;
    // The word is itself the array of one, so the pointer is good only while this handle lives and
    // keeps its value.
    return reinterpret_cast<Job* const*>(&mWord);
}

uint32_t JobHandleBase::GetJobCount() const {
    uint32_t count;
    GetJobs(&count);
    return count;
}

void* JobHandleBase::GetSingleOutput() const {
    uint32_t count;
    Job* const* jobs = GetJobs(&count);
    return count == 1 ? jobs[0]->GetOutput() : nullptr;
}

bool JobHandleBase::IsComplete() const {
    uint32_t count;
    Job* const* jobs = GetJobs(&count);
    for (uint32_t i = 0; i < count; ++i)
        if (!jobs[i]->IsComplete()) return false;
    return true;
}

int32_t JobHandleBase::GetResult() const {
    uint32_t count;
    Job* const* jobs = GetJobs(&count);
    // A pending job's -1 never exceeds this 0: results -1, 2 and 1 give 2, and jobs all pending
    // give 0, the same as success.
    int32_t result = 0;
    for (uint32_t i = 0; i < count; ++i)
        if (jobs[i]->mResult > result) result = jobs[i]->mResult;
    return result;
}

JobHandleBase JobHandleBase::Combine(const JobHandleBase* handles, uint32_t count) {
    uint32_t total = 0;
    for (uint32_t i = 0; i < count; ++i) total += handles[i].GetJobCount();
    JobHandleBase result;
    if (total == 0) {
        result.mWord = 0;
        return result;
    }
    if (total == 1) {
        for (uint32_t i = 0; i < count; ++i)
            if (handles[i].GetJobCount() == 1) {
                Job* job = handles[i].GetJobs(&total)[0];
                job->AddRef();
                result.mWord = reinterpret_cast<uintptr_t>(job);
                return result;
            }
    }
    // Block already declares one slot, so the size is counted from jobs: with 8-byte pointers, 3
    // jobs take 8 + 24 = 32 bytes.
    const uint32_t bytes = static_cast<uint32_t>(offsetof(Block, jobs) + sizeof(Job*) * total);
    void* memory = EngineHeap::Alloc(bytes, 16);
    if (!memory) return result;  // empty: out of memory
    Block* block = new (memory) Block;
    block->refCount.store(1, std::memory_order_relaxed);
    block->count = total;
    uint32_t at = 0;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t n;
        Job* const* jobs = handles[i].GetJobs(&n);
        for (uint32_t k = 0; k < n; ++k) {
            jobs[k]->AddRef();
            block->jobs[at++] = jobs[k];
        }
    }
    // The 16-byte alignment asked for leaves the low bits clear for the tag.
    result.mWord = reinterpret_cast<uintptr_t>(block) | kBlockTag;
    return result;
}
