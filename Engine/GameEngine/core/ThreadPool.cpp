/*
 * Runs queued work functions on a set of worker threads and owns the table of engine pools.
 * Submitting puts an item at the back of a locked queue and releases one wake-up unit for it; a
 * worker takes a unit, then either parks for a pause or runs the item at the head. Pause, Resume,
 * SetThreadCount and the start of destruction share the control lock, while the queue has its own
 * lock, so submitting does not wait for them. Destruction lets the workers drain the queue before
 * it joins them.
 */
#include "GameEngine/core/ThreadPool.h"

#include "GameEngine/core/BlockPool.h"
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/core/Thread.h"

#include <cstdio>
#include <new>

namespace {

ThreadPool* gPools[ThreadPool::kPoolTableSize] = {};

BlockPool* WorkItemPool() {
    // Looked up once, on the first use, and kept from then on, including a null result.
    static BlockPool* const pool = BlockPool::FindForSize(sizeof(WorkItem));
    return pool;
}

}  // namespace

void* ThreadPool::operator new(size_t size) noexcept {
    return EngineHeap::Alloc(uint32_t(size));
}

void ThreadPool::operator delete(void* block) noexcept {
    EngineHeap::Free(block);
}

void ThreadPool::InitializeHttpPool() {
    if (!gPools[kHttpPool])
        gPools[kHttpPool] = new ThreadPool_Default("HTTP", 0);
    if (ThreadPool* const pool = gPools[kHttpPool]) {
        // The scratch size comes first because SetThreadCount copies it into each worker's
        // parameters as it starts them. Calling this again keeps the existing pool.
        pool->SetScratchSize(kHttpScratchSize);
        pool->SetThreadCount(kHttpThreadCount, 0);
    }
}

ThreadPool* ThreadPool::GetPool(int index) {
    if (index < 0 || index >= kPoolTableSize)
        return nullptr;
    return gPools[index];
}

void ThreadPool::ShutdownPools() {
    delete gPools[kHttpPool];
    gPools[kHttpPool] = nullptr;
}

ThreadPool_Default::ThreadPool_Default(const char* name, int32_t value)
    : mName(name), mValue(value) {}

ThreadPool_Default::~ThreadPool_Default() {
    {
        Win32::ScopedLock control(mControlLock);
        // Set under the control lock, so a SetThreadCount already running finishes first and a
        // later one starts no worker. The started count is therefore final below.
        mbStopping.store(true, std::memory_order_release);
    }
    // The workers keep draining the queue meanwhile.
    while (GetQueuedCount() != 0 && GetStartedThreadCount() != 0)
        Thread::Sleep(kDrainPollMilliseconds);

    const int32_t started = GetStartedThreadCount();
    // One unit for each worker, so each one waiting wakes, finds the queue empty with the stop
    // flag set, and leaves its loop.
    if (started > 0)
        mWakeups.Release(started);
    for (int32_t i = 0; i < started; ++i) {
        mpThreads[i]->Join();
        delete mpThreads[i];
        mpThreads[i] = nullptr;
    }
    // Only left when no worker ever started.
    while (WorkItem* const item = mQueue.GetHead()) {
        mQueue.Remove(item);
        FreeItem(item);
    }
    EngineHeap::Free(mpThreads);
}

int32_t ThreadPool_Default::GetIdleThreadCount() {
    // mActive counts only workers inside a work function, so parked workers count as idle. The two
    // values are read one after the other and may be slightly out of step.
    return GetStartedThreadCount() - mActive.load(std::memory_order_acquire);
}

bool ThreadPool_Default::SetSetting(int32_t value) {
    mSetting = value;
    return true;
}

Thread* ThreadPool_Default::GetThread(int32_t index) const {
    if (index < 0 || index >= GetStartedThreadCount())
        return nullptr;
    return mpThreads[index];
}

uint32_t ThreadPool_Default::GetQueuedCount() {
    Win32::ScopedLock guard(mQueueLock);
    return mQueue.GetCount();
}

bool ThreadPool_Default::GrowThreadArray() {
    // Capacity goes 0, 4, 8, 16. If the allocation fails, the old array and capacity stay as they
    // were.
    const int32_t capacity = mThreadCapacity ? mThreadCapacity * 2 : 4;
    Thread** const threads = static_cast<Thread**>(EngineHeap::Alloc(uint32_t(sizeof(Thread*) * capacity)));
    if (!threads)
        return false;
    for (int32_t i = 0; i < mThreadCapacity; ++i)
        threads[i] = mpThreads[i];
    EngineHeap::Free(mpThreads);
    mpThreads = threads;
    mThreadCapacity = capacity;
    return true;
}

bool ThreadPool_Default::SetThreadCount(int32_t count, uint32_t threadFlags) {
    Win32::ScopedLock control(mControlLock);
    mThreadCount.store(count, std::memory_order_release);
    // One try per missing worker: a thread that cannot start is not retried
    // in a loop.
    int32_t attempts = count - GetStartedThreadCount();
    // Only adds workers: asking for 4 with 1 started makes three tries, while asking for fewer
    // than are started gives a negative number and stops none. After a failed try the next one
    // uses the same index and name.
    while (attempts-- > 0 && !mbStopping.load(std::memory_order_acquire)) {
        const int32_t index = GetStartedThreadCount();
        if (index == mThreadCapacity && !GrowThreadArray())
            break;
        char name[64];
        std::snprintf(name, sizeof(name), "ThreadPool_%s_%d", mName.c_str(), int(index));
        ThreadParams params;
        params.name = name;
        params.entry = &ThreadPool_Default::WorkerEntry;
        params.userData = this;
        params.kind = -1;
        params.flags = threadFlags;
        params.stackSize = kWorkerStackSize;
        params.scratchSize = int32_t(mScratchSize);
        Thread* const thread = Thread::Create(params);
        if (!thread)
            continue;
        // The pointer goes in before the count that makes GetThread accept this index.
        mpThreads[index] = thread;
        mStartedCount.store(index + 1, std::memory_order_release);
    }
    return true;
}

WorkItem* ThreadPool_Default::NewItem(WorkFunction function, void* userData) {
    BlockPool* const pool = WorkItemPool();
    void* const block = pool ? pool->Alloc(sizeof(WorkItem), "WorkItem") : nullptr;
    if (!block)
        return nullptr;
    WorkItem* const item = new (block) WorkItem;
    item->mpFunction = function;
    item->mpUserData = userData;
    return item;
}

void ThreadPool_Default::FreeItem(WorkItem* item) {
    // The item was built by placement new in a pool block, so its destructor is called by hand
    // before the block goes back. An item can exist only if the pool was found, so the pool needs
    // no null test here.
    item->~WorkItem();
    WorkItemPool()->Free(item);
}

// Fills the caller's own list without a lock or a wake-up; nothing runs until SubmitBatch gets the
// list.
bool ThreadPool_Default::AddToBatch(WorkItemList& list, WorkFunction function, void* userData) {
    WorkItem* const item = NewItem(function, userData);
    if (!item)
        return false;
    list.PushBack(item);
    return true;
}

bool ThreadPool_Default::Submit(WorkFunction function, void* userData) {
    WorkItem* const item = NewItem(function, userData);
    if (!item)
        return false;
    {
        Win32::ScopedLock guard(mQueueLock);
        mQueue.PushBack(item);
    }
    // Released only after the item is queued. The other way round, a worker could use up the unit
    // on an empty queue and leave the item with nothing to wake a worker for it.
    mWakeups.Release(1);
    return true;
}

void ThreadPool_Default::SubmitBatch(WorkItemList& list) {
    // Counted before the loop empties the list, since this is also the number of units to release.
    // The items keep their order, and the caller gets the list back empty.
    const uint32_t count = list.GetCount();
    if (count == 0)
        return;
    {
        Win32::ScopedLock guard(mQueueLock);
        while (WorkItem* const item = list.GetHead()) {
            list.Remove(item);
            mQueue.PushBack(item);
        }
    }
    mWakeups.Release(int32_t(count));
}

// Returns once every started worker has claimed a place to park, so work functions already running
// have finished by then; queued items stay queued. A work function must not call it, because it
// would wait for its own worker.
void ThreadPool_Default::Pause() {
    Win32::ScopedLock control(mControlLock);
    if (mPauseDepth++ != 0)
        return;
    // Only workers that really started can park; waiting for the wanted
    // count would hang when a thread failed to start.
    const int32_t workers = GetStartedThreadCount();
    mParkTarget.store(workers, std::memory_order_relaxed);
    if (workers == 0)
        return;
    mResumed.store(0, std::memory_order_relaxed);
    // Published after the target and the zeroed resume count that parking workers rely on. With 4
    // workers they claim 4, 3, 2 and 1, and the one that claimed 1 sets mParked.
    mToPark.store(workers, std::memory_order_release);
    mWakeups.Release(workers);
    mParked.Wait();
    mParked.Reset();
}

void ThreadPool_Default::Resume() {
    Win32::ScopedLock control(mControlLock);
    // Only the call that matches the outermost Pause goes on; one without a Pause does nothing.
    if (mPauseDepth == 0 || --mPauseDepth != 0)
        return;
    if (mParkTarget.load(std::memory_order_relaxed) == 0)
        return;
    // Waiting for the last worker to leave matters: it resets mResume first, so a Pause that
    // follows cannot find the event still set and let workers straight through.
    mResume.Set();
    mParked.Wait();   // set again by the last worker to leave
    mParked.Reset();
}

void ThreadPool_Default::WorkerEntry(void* pool) {
    static_cast<ThreadPool_Default*>(pool)->WorkerLoop();
}

void ThreadPool_Default::Park(bool lastToPark) {
    if (lastToPark)
        mParked.Set();
    mResume.Wait();
    // fetch_add gives the value before the addition, so with a target of 4 the last worker reads
    // 3. By then all have passed the wait, and mResume can be reset without holding one back.
    if (mResumed.fetch_add(1, std::memory_order_acq_rel) + 1 == mParkTarget.load(std::memory_order_relaxed)) {
        mResume.Reset();
        mParked.Set();
    }
}

void ThreadPool_Default::WorkerLoop() {
    for (;;) {
        mWakeups.Wait();
        // A worker woken by an item's unit may park in place of one woken by
        // a pause unit; the unit left over wakes a worker for the item later.
        int32_t toPark = mToPark.load(std::memory_order_acquire);
        // A failed exchange reloads toPark, so the loop ends with either 0 or a claimed place. On
        // success toPark keeps the value before the decrement, which is why 1 marks the last
        // worker to park.
        while (toPark > 0 && !mToPark.compare_exchange_weak(toPark, toPark - 1, std::memory_order_acq_rel)) {
        }
        if (toPark > 0) {
            Park(toPark == 1);
            continue;
        }

        WorkItem* item;
        {
            Win32::ScopedLock guard(mQueueLock);
            // The stop flag is looked at only when the queue is empty, so remaining items are run
            // before a worker leaves.
            item = mQueue.GetHead();
            if (item)
                mQueue.Remove(item);
            else if (mbStopping.load(std::memory_order_acquire))
                return;
        }
        // A unit can arrive without an item, for example one left over from a pause.
        if (!item)
            continue;
        if (item->mpFunction) {
            mActive.fetch_add(1, std::memory_order_acq_rel);
            // Called without the queue lock, so a work function can submit more work to the same
            // pool.
            item->mpFunction(item->mpUserData);
            mActive.fetch_sub(1, std::memory_order_acq_rel);
        }
        FreeItem(item);
    }
}
