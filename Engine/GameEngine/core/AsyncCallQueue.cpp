/*
 * Holds back function calls until given jobs are done, then runs them on whichever thread drains
 * the chosen queue or waits for the call. PostWhenDone makes a call nobody can wait for, whose
 * entry is its own heap block; StartCall makes a counted request with the entry inside it. Job
 * completion either queues the entry or, if threads already wait on the request, wakes them to run
 * it themselves. The request's wait word decides between the two, and RunEntry makes sure a call
 * runs once even when a drain and a waiter both reach it.
 */
#include "GameEngine/core/AsyncCallQueue.h"

#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/core/EventPool.h"
#include "GameEngine/core/JobScheduler.h"
#include "GameEngine/core/Thread.h"
#include "Platform/win32/Win32.h"

#include <new>

struct AsyncCallQueueState {
    // Each queue has its own lock, so work on one does not hold up another.
    struct CallQueue {
        Win32::CriticalSection lock{AsyncCallQueue::kLockSpinCount};
        LinkedList<AsyncCallEntry> entries;
    };
    CallQueue queues[AsyncCallQueue::kQueueCount];
};

namespace {

std::atomic<AsyncCallQueue*> gpAsyncCallQueue{nullptr};

// Placed on a waiting thread's stack; its address is the wait word. Later
// waiters chain to earlier ones, and the completion callback wakes them all.
struct CallWaiter {
    EventHandle event;
    // Null ends the chain: the first waiter stores the empty wait word, 0, as its link.
    CallWaiter* previous = nullptr;
};

// The index goes straight into the queues array, so the public calls check it before using it.
bool IsValidQueue(int32_t queue) {
    return queue >= 0 && queue < AsyncCallQueue::kQueueCount;
}

// Runs the callback now when there is no scheduler to wait with.
void WhenJobsComplete(const JobHandleBase& jobs, JobCompletionCallback callback, void* userData) {
    // Without a scheduler the callback runs inside this call, so callers must have filled in the
    // entry and taken its reference beforehand.
    if (JobScheduler* const scheduler = JobScheduler::Get())
        scheduler->AddCompletionCallback(jobs, callback, userData);
    else
        callback(userData, jobs.GetResult());
}

}  // namespace

// Being noexcept, this makes a new-expression yield null on failure without running the
// constructor, which is why StartCall tests the result. The queue class does the same for
// Initialize.
void* AsyncCallRequest::operator new(size_t size) noexcept {
    return EngineHeap::Alloc(uint32_t(size));
}

void AsyncCallRequest::operator delete(void* block) noexcept {
    EngineHeap::Free(block);
}

void PtrModifyRefCount(AsyncCallRequest* request, int32_t delta) {
    // fetch_add gives the count before the change, so delta is added again to get the new one: 1
    // and -1 make 0, and that caller deletes the request.
    if (request->mRefCount.fetch_add(delta, std::memory_order_acq_rel) + delta == 0) {
        request->mJobs.Release();
        delete request;
    }
}

void* AsyncCallQueue::operator new(size_t size) noexcept {
    return EngineHeap::Alloc(uint32_t(size));
}

void AsyncCallQueue::operator delete(void* block) noexcept {
    EngineHeap::Free(block);
}

AsyncCallQueue::AsyncCallQueue() {
    void* const memory = EngineHeap::Alloc(sizeof(AsyncCallQueueState), alignof(AsyncCallQueueState));
    // If the allocation fails the queue has no state; Initialize sees that and deletes it, so such
    // a queue is never published.
    if (memory)
        mpState = new (memory) AsyncCallQueueState;
}

// Calls still queued are dropped, not run.
AsyncCallQueue::~AsyncCallQueue() {
    if (!mpState)
        return;
    for (AsyncCallQueueState::CallQueue& queue : mpState->queues) {
        while (AsyncCallEntry* const entry = queue.entries.GetHead()) {
            queue.entries.Remove(entry);
            // A request may outlive the queue through someone's Ptr; with its function cleared,
            // its call can no longer run.
            entry->mpFunction.store(nullptr, std::memory_order_relaxed);
            // An entry with an owner is part of the request's memory, so only its reference is
            // given up; an entry without one is a block of its own.
            if (AsyncCallRequest* const owner = entry->mpOwner)
                PtrModifyRefCount(owner, -1);
            else
                EngineHeap::Free(entry);
        }
    }
    // The state was built by placement new, so its destructor is called by hand before the memory
    // goes back to the heap.
    mpState->~AsyncCallQueueState();
    EngineHeap::Free(mpState);
}

bool AsyncCallQueue::Initialize() {
    if (gpAsyncCallQueue.load(std::memory_order_acquire))
        return true;
    EventPool::Initialize();
    AsyncCallQueue* const queue = new AsyncCallQueue;
    if (queue && !queue->mpState) {
        delete queue;
        return false;
    }
    if (!queue)
        return false;
    // Published only once complete; the release store pairs with the acquire load in Get.
    gpAsyncCallQueue.store(queue, std::memory_order_release);
    return true;
}

void AsyncCallQueue::Shutdown() {
    // The pointer is cleared before the queue is destroyed, so a job that completes later gets
    // null from Get.
    delete gpAsyncCallQueue.exchange(nullptr, std::memory_order_acq_rel);
}

AsyncCallQueue* AsyncCallQueue::Get() {
    return gpAsyncCallQueue.load(std::memory_order_acquire);
}

void AsyncCallQueue::RunEntry(AsyncCallEntry* entry) {
    // The exchange is the claim: of several threads holding the same entry, one gets the function
    // and the others get null and leave. The winner alone gives up the entry's reference or
    // memory.
    const AsyncCallFunction function = entry->mpFunction.exchange(nullptr, std::memory_order_acq_rel);
    if (!function)
        return;
    // Copied out first, because the next step may free the entry.
    void* const userData = entry->mpUserData;
    if (AsyncCallRequest* const owner = entry->mpOwner)
        PtrModifyRefCount(owner, -1);   // the queue entry's reference
    else
        EngineHeap::Free(entry);
    // Runs last and from local copies only, so the function may start a new call even when the
    // entry is already gone.
    function(userData);
}

void AsyncCallQueue::Append(AsyncCallEntry* entry) {
    // The index needs no check here: PostWhenDone registers only entries with a valid queue.
    AsyncCallQueueState::CallQueue& queue = mpState->queues[entry->mQueue];
    Win32::ScopedLock guard(queue.lock);
    queue.entries.PushBack(entry);
}

Job* AsyncCallQueue::EntryCompleted(void* entry, int32_t) {
    if (AsyncCallQueue* const self = Get())
        self->Append(static_cast<AsyncCallEntry*>(entry));
    return nullptr;
}

// Moves the wait word to "done" and acts on what it held before: 0 means nobody waits and the
// entry is queued; otherwise it is the address of the newest waiter and the chain is woken. In
// that second case the entry is not queued, since a woken waiter runs it.
Job* AsyncCallQueue::RequestCompleted(void* data, int32_t) {
    AsyncCallRequest* const request = static_cast<AsyncCallRequest*>(data);
    AsyncCallQueue* const self = Get();
    Win32::CriticalSection* lock = nullptr;
    uintptr_t word = request->mWaitWord.load(std::memory_order_acquire);
    for (;;) {
        // "Done" is published under the queue lock, so a waiter that sees
        // it and the queued flag finds the entry in the queue.
        if (word == 0 && !lock && self) {
            lock = &self->mpState->queues[request->mEntry.mQueue].lock;
            lock->Enter();
        }
        // A failed exchange reloads the word, so a waiter that registered in the meantime is seen
        // on the next round. A lock already taken is kept across rounds and not entered twice.
        if (request->mWaitWord.compare_exchange_weak(word, AsyncCallRequest::kWordDone, std::memory_order_acq_rel))
            break;
    }
    if (word == 0) {
        if (lock) {
            self->mpState->queues[request->mEntry.mQueue].entries.PushBack(&request->mEntry);
            request->mbQueued.store(true, std::memory_order_release);
            lock->Leave();
        }
        return nullptr;
    }
    // Held here only when a waiter registered between the first load and the exchange; the queue
    // is then not needed after all.
    if (lock)
        lock->Leave();
    // Read each record's link before waking it: a woken waiter's record is gone.
    CallWaiter* waiter = reinterpret_cast<CallWaiter*>(word);
    while (waiter) {
        CallWaiter* const previous = waiter->previous;
        EventPool::Signal(waiter->event);
        waiter = previous;
    }
    return nullptr;
}

// Once registered, the entry belongs to the queue, and RunEntry frees it because it has no owner.
// Registration answers null, so the caller keeps no handle to wait on.
AsyncCallEntry* AsyncCallQueue::PostWhenDone(const JobHandleBase& jobs, AsyncCallFunction function, void* userData,
                                             int32_t queue) {
    void* const memory = EngineHeap::Alloc(sizeof(AsyncCallEntry), alignof(AsyncCallEntry));
    if (!memory)
        return nullptr;
    AsyncCallEntry* const entry = new (memory) AsyncCallEntry;
    entry->mpFunction.store(function, std::memory_order_relaxed);
    entry->mpUserData = userData;
    entry->mQueue = queue;
    if (!IsValidQueue(queue))
        return entry;
    WhenJobsComplete(jobs, &AsyncCallQueue::EntryCompleted, entry);
    return nullptr;
}

// On failure nothing is registered and the slot keeps what it held.
bool AsyncCallQueue::StartCall(Ptr<AsyncCallRequest>& slot, const JobHandleBase& jobs, AsyncCallFunction function,
                               void* userData, int32_t queue) {
    if (!IsValidQueue(queue))
        return false;
    // This local reference keeps the request alive until the slot has it, even if the call is
    // completed and drained on another thread before then.
    Ptr<AsyncCallRequest> request(new AsyncCallRequest);
    if (!request)
        return false;
    request->mEntry.mpFunction.store(function, std::memory_order_relaxed);
    request->mEntry.mpUserData = userData;
    request->mEntry.mpOwner = request.Get();
    request->mEntry.mQueue = queue;
    request->mJobs = jobs;
    // The queue entry's reference is taken before the callback can run.
    PtrModifyRefCount(request.Get(), 1);
    WhenJobsComplete(jobs, &AsyncCallQueue::RequestCompleted, request.Get());
    slot = request;
    return true;
}

// Returns at once for an empty slot. Otherwise it blocks until the jobs are done, takes the entry
// out of its queue if it is there, and runs the call on this thread unless another thread has
// claimed it.
void AsyncCallQueue::WaitForCall(Ptr<AsyncCallRequest>& slot, int32_t) {
    // Our own reference: the slot may be refilled by the call we run.
    Ptr<AsyncCallRequest> request(slot);
    if (!request)
        return;
    uintptr_t word = request->mWaitWord.load(std::memory_order_acquire);
    if (word != AsyncCallRequest::kWordDone) {
        CallWaiter waiter;
        waiter.event = EventPool::Acquire();
        if (waiter.event.IsValid()) {
            bool registered = false;
            while (word != AsyncCallRequest::kWordDone) {
                // Rewritten on each attempt, since a failed exchange reloads the word. If A
                // registers and then B, the word goes from 0 to A to B, with B linking to A, and
                // completion wakes B first, then A.
                waiter.previous = reinterpret_cast<CallWaiter*>(word);
                if (request->mWaitWord.compare_exchange_weak(word, reinterpret_cast<uintptr_t>(&waiter),
                                                             std::memory_order_acq_rel)) {
                    registered = true;
                    break;
                }
            }
            // A record that was registered must stay on the stack until its signal comes. If
            // "done" was seen first, nobody knows the event and it goes back to the pool without a
            // wait.
            if (registered)
                EventPool::Wait(waiter.event);
            EventPool::Release(waiter.event);
        } else {
            // No pooled event to be had: poll.
            while (!request->IsCompleted())
                Thread::Sleep(1);
        }
    }
    {
        // The callback sets the queued flag under this lock after publishing
        // "done": taking the lock first means the flag is never read too early.
        AsyncCallQueueState::CallQueue& queue = mpState->queues[request->mEntry.mQueue];
        Win32::ScopedLock guard(queue.lock);
        if (request->mbQueued.load(std::memory_order_acquire))
            queue.entries.Remove(&request->mEntry);   // false when a drain took it already
    }
    // Each woken waiter gets here, and the claim in RunEntry lets one of them run the call.
    RunEntry(&request->mEntry);
}

void AsyncCallQueue::WaitForCallIfAny(Ptr<AsyncCallRequest>& slot, int32_t queue) {
    if (slot)
        WaitForCall(slot, queue);
}

// Runs calls until the queue is found empty, including those added while it works, so a call that
// keeps queuing others prolongs the drain.
void AsyncCallQueue::Drain(int32_t queueIndex) {
    if (!IsValidQueue(queueIndex))
        return;
    AsyncCallQueueState::CallQueue& queue = mpState->queues[queueIndex];
    for (;;) {
        AsyncCallEntry* entry;
        Ptr<AsyncCallRequest> owner;
        {
            // The lock covers only taking the entry out. The call runs after its release, so it
            // may use this same queue and does not block completions on other threads.
            Win32::ScopedLock guard(queue.lock);
            entry = queue.entries.GetHead();
            if (!entry)
                return;
            queue.entries.Remove(entry);
            // Keeps the request alive while a waiter may run it at the same time.
            owner = entry->mpOwner;
        }
        RunEntry(entry);
    }
}

uint32_t AsyncCallQueue::GetQueuedCount(int32_t queue) {
    if (!IsValidQueue(queue))
        return 0;
    // The count is exact only while the lock is held; other threads may change it before the
    // caller looks.
    Win32::ScopedLock guard(mpState->queues[queue].lock);
    return mpState->queues[queue].entries.GetCount();
}
