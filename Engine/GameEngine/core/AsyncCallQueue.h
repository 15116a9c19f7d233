#pragma once

// Hands completion calls of job-scheduler work back to the thread that owns
// the result: queue 0 is drained by the main thread, queue 1 by the render
// thread. A caller either posts a call to run after a set of jobs completes
// (PostWhenDone), or starts a request it may later wait for (StartCall); a
// thread that waits for a request runs its call itself. Either way a call
// runs exactly once.

#include "GameEngine/core/Job.h"
#include "GameEngine/core/LinkedList.h"
#include "GameEngine/core/Ptr.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

class AsyncCallRequest;
struct AsyncCallQueueState;

using AsyncCallFunction = void (*)(void* userData);

struct AsyncCallEntry : ListNode<AsyncCallEntry> {
    // Null once taken; taken by exchange, so only one thread runs it.
    std::atomic<AsyncCallFunction> mpFunction{nullptr};
    void* mpUserData = nullptr;
    // Null for a stand-alone entry, else the request that embeds it.
    AsyncCallRequest* mpOwner = nullptr;
    int32_t mQueue = -1;
};

// Counted with locked adds: the draining thread and waiting threads both
// drop references.
class AsyncCallRequest {
public:
    AsyncCallEntry mEntry;
    JobHandleBase mJobs;
    std::atomic<int32_t> mRefCount{0};
    // 0 while the jobs run, 1 once completed, else the newest waiter record.
    std::atomic<uintptr_t> mWaitWord{0};
    std::atomic<bool> mbQueued{false};

    bool IsCompleted() const { return mWaitWord.load(std::memory_order_acquire) == kWordDone; }

    static constexpr uintptr_t kWordDone = 1;

    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;
};

// The last reference releases the job handle and frees the request.
void PtrModifyRefCount(AsyncCallRequest* request, int32_t delta);

// The caller's slot for a started call: assigning from another slot takes a
// reference, releasing drops it.
using AsyncOperationPtr = Ptr<AsyncCallRequest>;

class AsyncCallQueue {
public:
    static constexpr int32_t kMainQueue = 0;
    static constexpr int32_t kRenderQueue = 1;
    static constexpr int32_t kQueueCount = 2;
    static constexpr uint32_t kLockSpinCount = 4000;

    // Makes the single object when missing (and the event pool waiters
    // use); false when the heap cannot supply it.
    static bool Initialize();
    // Entries still queued are dropped without running. Call it only once
    // no completion callback can arrive any more.
    static void Shutdown();
    static AsyncCallQueue* Get();

    // A stand-alone entry. For queue 0 or 1 it is appended to that queue
    // when every job of the handle has completed, and null is returned; for
    // any other queue the entry is returned to the caller, who runs it with
    // RunEntry. Null too when the heap cannot supply the entry.
    AsyncCallEntry* PostWhenDone(const JobHandleBase& jobs, AsyncCallFunction function, void* userData,
                                 int32_t queue);
    // Starts a request into the slot, releasing the request the slot held.
    // False (slot untouched) for a queue other than 0 or 1 or without memory.
    bool StartCall(AsyncOperationPtr& slot, const JobHandleBase& jobs, AsyncCallFunction function,
                   void* userData, int32_t queue);
    // Blocks until the request's jobs have completed and runs its call on
    // the calling thread unless a drain ran it already. Any number of
    // threads may wait for one request.
    void WaitForCall(AsyncOperationPtr& slot, int32_t queue);
    void WaitForCallIfAny(AsyncOperationPtr& slot, int32_t queue);
    // Runs every queued call of that queue on the calling thread, including
    // calls posted meanwhile.
    void Drain(int32_t queue);
    uint32_t GetQueuedCount(int32_t queue);

    // Takes the entry's call, releases its storage, then makes the call.
    static void RunEntry(AsyncCallEntry* entry);

    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;

private:
    AsyncCallQueue();
    ~AsyncCallQueue();
    AsyncCallQueue(const AsyncCallQueue&) = delete;
    AsyncCallQueue& operator=(const AsyncCallQueue&) = delete;

    static Job* EntryCompleted(void* entry, int32_t result);
    static Job* RequestCompleted(void* request, int32_t result);
    void Append(AsyncCallEntry* entry);

    AsyncCallQueueState* mpState = nullptr;
};
