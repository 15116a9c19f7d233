#pragma once

// Operations handed to the main thread. An MTQueuedAction is a counted
// object whose Execute runs on the main thread. Two queues hold them:
//   - the wait queue: actions posted by other threads that block until the
//     main thread has run them; strictly in order;
//   - the conditional queue: actions waiting for an MTQACondition; one whose
//     condition does not hold yet moves to the back.
// The last 64 executed actions stay in the wait queue's history, where a
// waiting thread fetches its action's result by id. Any thread may post;
// only the main thread runs actions.

#include "GameEngine/core/LinkedList.h"
#include "GameEngine/core/Ptr.h"
#include "GameEngine/core/Service.h"
#include "Platform/win32/Win32.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

class Event;
class HandleBase;
class MTQueuedActionQueue;

// Answers whether a handle still has a load in progress. Handles live above
// this layer, so their layer installs the service; with none installed no
// handle is loading.
class HandleLoadService {
public:
    static constexpr const char* kServiceName = "HandleLoadService";

    virtual bool IsLoadInProgress(const HandleBase& handle) = 0;

protected:
    ~HandleLoadService() = default;
};

class MTQACondition {
public:
    MTQACondition() = default;
    virtual ~MTQACondition() = default;
    MTQACondition(const MTQACondition&) = delete;
    MTQACondition& operator=(const MTQACondition&) = delete;

    // Asked on the main thread, outside the queue locks.
    virtual bool IsMet() = 0;


    // Each factory fills the slot with a new condition (null when the heap
    // cannot supply it).
    static void MakeAlwaysTrue(Ptr<MTQACondition>& slot);
    static void MakeTimer(Ptr<MTQACondition>& slot, float seconds);
    // The handle must outlive the condition.
    static void MakeAsyncLoadingComplete(Ptr<MTQACondition>& slot, const HandleBase* handle);
    // Holds once the handle is out of the conditional queue's set of handles in use.
    static void MakeHandleFree(Ptr<MTQACondition>& slot, const HandleBase* handle);
    static void MakeAnd(Ptr<MTQACondition>& slot, const Ptr<MTQACondition>& a, const Ptr<MTQACondition>& b);
    static void MakeOr(Ptr<MTQACondition>& slot, const Ptr<MTQACondition>& a, const Ptr<MTQACondition>& b);
    static void MakeNot(Ptr<MTQACondition>& slot, const Ptr<MTQACondition>& a);

    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;

    RefCount mRefCount;
};

inline void PtrModifyRefCount(MTQACondition* condition, int32_t delta) {
    AdjustRefCountDestroyAtZero(condition, condition->mRefCount, delta);
}

class AlwaysTrueCondition : public MTQACondition {
public:
    bool IsMet() override { return true; }
};

// Holds from the first check at least the given seconds after construction.
class TimerCondition : public MTQACondition {
public:
    explicit TimerCondition(float seconds);
    bool IsMet() override;

    float mSeconds;
    int64_t mStartCounter;
};

class AsyncLoadingOfHandleComplete : public MTQACondition {
public:
    explicit AsyncLoadingOfHandleComplete(const HandleBase* handle) : mpHandle(handle) {}
    bool IsMet() override;

    const HandleBase* mpHandle;
};

class HandleFreeCondition : public MTQACondition {
public:
    HandleFreeCondition(const HandleBase* handle, MTQueuedActionQueue* queue) : mpHandle(handle), mpQueue(queue) {}
    bool IsMet() override;

    const HandleBase* mpHandle;
    MTQueuedActionQueue* mpQueue;
};

// The second is asked only when the first holds.
class ANDCondition : public MTQACondition {
public:
    ANDCondition(const Ptr<MTQACondition>& a, const Ptr<MTQACondition>& b) : mA(a), mB(b) {}
    bool IsMet() override;

    Ptr<MTQACondition> mA;
    Ptr<MTQACondition> mB;
};

// The second is asked only when the first does not hold.
class ORCondition : public MTQACondition {
public:
    ORCondition(const Ptr<MTQACondition>& a, const Ptr<MTQACondition>& b) : mA(a), mB(b) {}
    bool IsMet() override;

    Ptr<MTQACondition> mA;
    Ptr<MTQACondition> mB;
};

class NOTCondition : public MTQACondition {
public:
    explicit NOTCondition(const Ptr<MTQACondition>& a) : mA(a) {}
    bool IsMet() override;

    Ptr<MTQACondition> mA;
};

class MTQueuedAction : public ListNode<MTQueuedAction> {
public:
    static constexpr int32_t kUnpostedId = -999;
    static constexpr uint32_t kSkipRunCount = 64;

    MTQueuedAction() = default;
    virtual ~MTQueuedAction() = default;
    MTQueuedAction(const MTQueuedAction&) = delete;
    MTQueuedAction& operator=(const MTQueuedAction&) = delete;

    virtual void Execute() = 0;
    // The action's result record; null for actions without one.
    virtual void* GetResult() { return nullptr; }

    bool IsDone() const { return mbDone.load(std::memory_order_acquire); }

    // QueueWhen with an always-true condition.
    static void Queue(const Ptr<MTQueuedAction>& action);
    // On the main thread with a condition that holds now: runs the action
    // at once (no history record). Otherwise attaches the condition and
    // posts the action to the conditional queue.
    static void QueueWhen(const Ptr<MTQueuedAction>& action, const Ptr<MTQACondition>& condition);
    // Posts to the wait queue and blocks until the main thread has run the
    // action; returns its id. Callers on the main thread do the work directly
    // instead: this would never return there.
    static int32_t PostAndWaitOnMain(const Ptr<MTQueuedAction>& action);
    // The result record of the executed action with that id while it is in
    // the wait queue's history; null otherwise. The record belongs to the
    // action: copy it before the history can drop it.
    static void* GetCompletedResult(int32_t id);
    // Main thread: run up to n actions.
    static void RunWaitQueue(uint32_t n);
    static void RunConditionalQueue(uint32_t n);
    // Main thread: runs up to 64 actions of the wait queue. Elsewhere: posts
    // a skip and waits for it, so everything posted before has run.
    static void EnsureSkip();

    // Calls Execute, marks the action done, records it in its queue's
    // history when it was posted, and wakes its waiter.
    void Run();

    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;

    RefCount mRefCount;
    MTQueuedActionQueue* mpQueue = nullptr;
    Ptr<MTQACondition> mCondition;
    int32_t mId = kUnpostedId;
    std::atomic<bool> mbDone{false};
    // The waiting poster's own event, set once the action has run.
    Event* mpDoneEvent = nullptr;
};

inline void PtrModifyRefCount(MTQueuedAction* action, int32_t delta) {
    AdjustRefCountDestroyAtZero(action, action->mRefCount, delta);
}

// Does nothing; waiting for it waits for everything posted before it.
class EnsureSkipAction : public MTQueuedAction {
public:
    void Execute() override {}
};

class MTQueuedActionQueue {
public:
    static constexpr uint32_t kHistorySize = 64;

    // Makes the action counter and both queues once; they live until the
    // process ends. The accessors make them on first use too.
    static void Initialize();
    // Empties the pending actions and the history of both queues.
    static void ClearAll();
    static MTQueuedActionQueue* GetWaitQueue();
    static MTQueuedActionQueue* GetConditionalQueue();

    explicit MTQueuedActionQueue(bool requeueAtBack);
    ~MTQueuedActionQueue();
    MTQueuedActionQueue(const MTQueuedActionQueue&) = delete;
    MTQueuedActionQueue& operator=(const MTQueuedActionQueue&) = delete;

    // Gives the action the next id and appends it.
    void Post(const Ptr<MTQueuedAction>& action);
    // Posts, then blocks until the action has run; returns its id.
    int32_t PostAndWait(const Ptr<MTQueuedAction>& action);
    // Main thread: takes up to n actions. A first action whose condition
    // does not hold stops the call: the wait queue keeps it at the front, the
    // conditional queue moves it to the back with a fresh id.
    void RunPending(uint32_t n);
    void Clear();

    uint32_t GetPendingCount();
    int32_t GetLastExecutedId();
    void* FindCompletedResult(int32_t id);

    // The set of handles in use, by address.
    void AddHandle(const HandleBase* handle);
    // Removes the handle and wakes every thread waiting for a handle.
    void ReleaseHandle(const HandleBase* handle);
    bool IsHandleInUse(const HandleBase* handle);
    // Blocks until the handle is not in the set.
    void WaitForHandleFree(const HandleBase* handle);

private:
    friend class MTQueuedAction;
    struct HandleEntry;
    struct HandleWaiter;

    void RecordExecuted(MTQueuedAction* action);

    LinkedList<MTQueuedAction> mPending;   // each entry holds one reference
    Ptr<MTQueuedAction> mHistory[kHistorySize];
    uint32_t mHistoryCount = 0;
    uint32_t mHistoryNext = 0;             // slot written next
    int32_t mLastExecutedId = -1;
    const bool mbRequeueAtBack;
    Win32::CriticalSection mPendingLock{0};
    Win32::CriticalSection mHistoryLock{0};
    Win32::CriticalSection mHandleLock{0};
    HandleEntry* mpHandles = nullptr;
    HandleWaiter* mpHandleWaiters = nullptr;
};
