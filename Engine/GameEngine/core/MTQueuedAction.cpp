/*
 * Carries actions from posting threads to the main thread. A post stamps an action with an id,
 * adds a reference and appends it to a locked list; draining the list takes one action at a time,
 * asks its condition, then runs it or puts it back. An executed action goes into the wait queue's
 * ring of recent actions, whichever queue held it, and there its result is looked up by id. A
 * blocked poster is woken through an event on its own stack. Apart from this, each queue keeps a
 * set of handle addresses that threads can wait on.
 */
#include "GameEngine/core/MTQueuedAction.h"

#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/core/Event.h"
#include "GameEngine/core/FrameTimer.h"
#include "GameEngine/core/Thread.h"

#include <new>

namespace {

struct ActionQueues {
    // Guards nextId alone. Both queues draw from this one counter, because actions from both end
    // up in the same history and are looked up there by id.
    Win32::CriticalSection counterLock{0};
    int32_t nextId = 0;
    MTQueuedActionQueue waitQueue{false};
    MTQueuedActionQueue conditionalQueue{true};
};

// Never destroyed: threads may still post while the process ends.
ActionQueues& GetActionQueues() {
    alignas(ActionQueues) static unsigned char storage[sizeof(ActionQueues)];
    // The initialiser of a function-local static runs once even when several threads arrive
    // together, so the queues are built a single time. Placement new into the raw buffer registers
    // no destructor.
    static ActionQueues* const queues = new (storage) ActionQueues;
    return *queues;
}

// Post and RunPending call this while holding a pending lock, so the order of locks is pending
// first, counter second. Taking them the other way round elsewhere could deadlock.
int32_t TakeNextId() {
    ActionQueues& queues = GetActionQueues();
    Win32::ScopedLock guard(queues.counterLock);
    const int32_t id = queues.nextId;
    // Ids stay non-negative; -1 and -999 mean "none" and "not posted".
    queues.nextId = id == INT32_MAX ? 0 : id + 1;
    return id;
}

// The conditions' operator new is noexcept, so when it returns null the new expression skips the
// constructor and yields null. The slot then becomes null, and whatever it held before is replaced
// either way.
template <class Condition, class... Args>
void MakeCondition(Ptr<MTQACondition>& slot, Args&&... args) {
    slot = new Condition(static_cast<Args&&>(args)...);
}

}  // namespace

// ---- Conditions ------------------------------------------------------------

void* MTQACondition::operator new(size_t size) noexcept {
    // The heap takes a 32-bit size. Blocks from here go back through the matching operator delete,
    // to the same heap.
    return EngineHeap::Alloc(uint32_t(size));
}

void MTQACondition::operator delete(void* block) noexcept {
    EngineHeap::Free(block);
}

void MTQACondition::MakeAlwaysTrue(Ptr<MTQACondition>& slot) {
    MakeCondition<AlwaysTrueCondition>(slot);
}

void MTQACondition::MakeTimer(Ptr<MTQACondition>& slot, float seconds) {
    MakeCondition<TimerCondition>(slot, seconds);
}

void MTQACondition::MakeAsyncLoadingComplete(Ptr<MTQACondition>& slot, const HandleBase* handle) {
    MakeCondition<AsyncLoadingOfHandleComplete>(slot, handle);
}

void MTQACondition::MakeHandleFree(Ptr<MTQACondition>& slot, const HandleBase* handle) {
    // The handle is looked up in the conditional queue's own set. Handles added to the wait
    // queue's set have no effect on this condition.
    MakeCondition<HandleFreeCondition>(slot, handle, MTQueuedActionQueue::GetConditionalQueue());
}

void MTQACondition::MakeAnd(Ptr<MTQACondition>& slot, const Ptr<MTQACondition>& a, const Ptr<MTQACondition>& b) {
    MakeCondition<ANDCondition>(slot, a, b);
}

void MTQACondition::MakeOr(Ptr<MTQACondition>& slot, const Ptr<MTQACondition>& a, const Ptr<MTQACondition>& b) {
    MakeCondition<ORCondition>(slot, a, b);
}

void MTQACondition::MakeNot(Ptr<MTQACondition>& slot, const Ptr<MTQACondition>& a) {
    MakeCondition<NOTCondition>(slot, a);
}

TimerCondition::TimerCondition(float seconds) : mSeconds(seconds), mStartCounter(0) {
    // The clock starts at construction, not when the action is posted, so time spent before
    // posting counts too.
    Win32::QueryPerformanceCounter(&mStartCounter);
}

bool TimerCondition::IsMet() {
    int64_t now = 0;
    Win32::QueryPerformanceCounter(&now);
    // The tick difference is taken in integers before converting, which keeps precision when the
    // counter is large. With ticks of 0.0000001 s, a 0.5 s timer holds from a difference of
    // 5,000,000 ticks; zero or negative seconds hold at the first check.
    return double(now - mStartCounter) * GetSecondsPerCounterTick() >= double(mSeconds);
}

bool AsyncLoadingOfHandleComplete::IsMet() {
    HandleLoadService* const handles = Service<HandleLoadService>::Get();
    // With no service or no handle there is nothing to wait for, so the condition holds.
    return !handles || !mpHandle || !handles->IsLoadInProgress(*mpHandle);
}

bool HandleFreeCondition::IsMet() {
    return !mpQueue || !mpQueue->IsHandleInUse(mpHandle);
}

// A missing operand (the heap could not supply it) never holds.
bool ANDCondition::IsMet() {
    return mA && mA->IsMet() && mB && mB->IsMet();
}

bool ORCondition::IsMet() {
    return (mA && mA->IsMet()) || (mB && mB->IsMet());
}

bool NOTCondition::IsMet() {
    // A missing operand counts as not holding, so its negation holds.
    return !(mA && mA->IsMet());
}

// ---- Actions ---------------------------------------------------------------

void* MTQueuedAction::operator new(size_t size) noexcept {
    return EngineHeap::Alloc(uint32_t(size));
}

void MTQueuedAction::operator delete(void* block) noexcept {
    EngineHeap::Free(block);
}

void MTQueuedAction::Run() {
    Execute();
    // An action run straight from QueueWhen without ever being posted has no id to be found by, so
    // it is only marked done. A posted one is marked done inside RecordExecuted, under the history
    // lock.
    if (mId == kUnpostedId || !mpQueue) {
        mbDone.store(true, std::memory_order_release);
        return;
    }
    mpQueue->RecordExecuted(this);
}

void MTQueuedAction::Queue(const Ptr<MTQueuedAction>& action) {
    Ptr<MTQACondition> always;
    MTQACondition::MakeAlwaysTrue(always);
    // If the heap could not supply the condition, the action is posted with a null one, which
    // RunPending treats as holding.
    QueueWhen(action, always);
}

void MTQueuedAction::QueueWhen(const Ptr<MTQueuedAction>& action, const Ptr<MTQACondition>& condition) {
    if (!action)
        return;
    // The condition is asked here only on the main thread, as IsMet expects. An action run this
    // way goes ahead of those already pending in the conditional queue.
    if (Thread::IsMainThread() && condition && condition->IsMet()) {
        action->Run();
        return;
    }
    action->mCondition = condition;
    MTQueuedActionQueue::GetConditionalQueue()->Post(action);
}

int32_t MTQueuedAction::PostAndWaitOnMain(const Ptr<MTQueuedAction>& action) {
    return MTQueuedActionQueue::GetWaitQueue()->PostAndWait(action);
}

void* MTQueuedAction::GetCompletedResult(int32_t id) {
    return MTQueuedActionQueue::GetWaitQueue()->FindCompletedResult(id);
}

void MTQueuedAction::RunWaitQueue(uint32_t n) {
    MTQueuedActionQueue::GetWaitQueue()->RunPending(n);
}

void MTQueuedAction::RunConditionalQueue(uint32_t n) {
    MTQueuedActionQueue::GetConditionalQueue()->RunPending(n);
}

void MTQueuedAction::EnsureSkip() {
    if (Thread::IsMainThread()) {
        RunWaitQueue(kSkipRunCount);
        return;
    }
    Ptr<MTQueuedAction> skip(new EnsureSkipAction);
    if (skip)
        PostAndWaitOnMain(skip);
}

// ---- Queues ----------------------------------------------------------------

struct MTQueuedActionQueue::HandleEntry {
    // The queue only compares this address; it never reads the handle through it.
    const HandleBase* handle;
    HandleEntry* next;
};

// A thread in WaitForHandleFree, woken through its own event.
struct MTQueuedActionQueue::HandleWaiter {
    Event* event;
    HandleWaiter* next;
};

void MTQueuedActionQueue::Initialize() {
    GetActionQueues();
}

void MTQueuedActionQueue::ClearAll() {
    GetWaitQueue()->Clear();
    GetConditionalQueue()->Clear();
}

MTQueuedActionQueue* MTQueuedActionQueue::GetWaitQueue() {
    return &GetActionQueues().waitQueue;
}

MTQueuedActionQueue* MTQueuedActionQueue::GetConditionalQueue() {
    return &GetActionQueues().conditionalQueue;
}

MTQueuedActionQueue::MTQueuedActionQueue(bool requeueAtBack) : mbRequeueAtBack(requeueAtBack) {}

MTQueuedActionQueue::~MTQueuedActionQueue() {
    Clear();
    // Entries are raw heap blocks without destructors, so unlinking and freeing them is enough.
    while (HandleEntry* const entry = mpHandles) {
        mpHandles = entry->next;
        EngineHeap::Free(entry);
    }
}

void MTQueuedActionQueue::Post(const Ptr<MTQueuedAction>& action) {
    if (!action)
        return;
    // Every action is recorded in the wait queue's history once it has run.
    action->mpQueue = GetWaitQueue();
    Win32::ScopedLock guard(mPendingLock);
    // Taking the id under the pending lock keeps ids in the same order as the list, up to the
    // counter's wrap, even when several threads post at once.
    action->mId = TakeNextId();
    PtrModifyRefCount(action.Get(), 1);   // held by the queue
    mPending.PushBack(action.Get());
}

int32_t MTQueuedActionQueue::PostAndWait(const Ptr<MTQueuedAction>& action) {
    if (!action)
        return MTQueuedAction::kUnpostedId;
    if (Thread::IsMainThread()) {
        // Nobody else would run it: run the queue up to it here, in order.
        Post(action);
        // Actions posted earlier run first, one per turn. If the front action's condition does not
        // hold yet, RunPending returns without running it, and the loop yields and tries again.
        while (!action->IsDone()) {
            RunPending(1);
            if (!action->IsDone())
                Thread::Sleep(0);
        }
        return action->mId;
    }
    // One event per waiter: a shared wake-up count could be taken by
    // another waiter and leave this one asleep after its action ran.
    Event done(false);
    // Must be set before Post: once posted, the action may run at any moment, and RecordExecuted
    // would find no event to set.
    action->mpDoneEvent = &done;
    Post(action);
    const int32_t id = action->mId;
    while (!action->IsDone())
        done.Wait();
    {
        // The event is set under the history lock; once the lock is ours,
        // setting it is over and the event may go.
        Win32::ScopedLock guard(action->mpQueue->mHistoryLock);
    }
    return id;
}

void MTQueuedActionQueue::RecordExecuted(MTQueuedAction* action) {
    Win32::ScopedLock guard(mHistoryLock);
    // Overwriting a slot drops the history's reference to the action recorded 64 executions
    // earlier, which destroys it if nobody else holds one.
    mHistory[mHistoryNext] = action;
    // The ring wraps: after slot 63 comes slot 0.
    mHistoryNext = (mHistoryNext + 1) % kHistorySize;
    if (mHistoryCount < kHistorySize)
        ++mHistoryCount;
    mLastExecutedId = action->mId;
    // Stored after the history entry, so a thread that sees the action done can also find it by
    // id. The release pairs with the acquire in IsDone and makes everything Execute wrote visible
    // to that thread.
    action->mbDone.store(true, std::memory_order_release);
    if (Event* const event = action->mpDoneEvent) {
        action->mpDoneEvent = nullptr;
        event->Set();
    }
}

void MTQueuedActionQueue::RunPending(uint32_t n) {
    uint32_t taken = 0;
    while (taken < n) {
        MTQueuedAction* action;
        {
            Win32::ScopedLock guard(mPendingLock);
            action = mPending.GetHead();
            if (!action)
                return;
            mPending.Remove(action);
        }
        ++taken;
        // Take our own reference before giving up the queue's. In the other order the count could
        // reach zero and destroy the action before it runs.
        Ptr<MTQueuedAction> held(action);
        PtrModifyRefCount(action, -1);   // the queue's reference, now in held

        MTQACondition* const condition = action->mCondition.Get();
        // No queue lock is held while the condition is asked or the action runs, so other threads
        // can go on posting.
        if (condition && !condition->IsMet()) {
            Win32::ScopedLock guard(mPendingLock);
            if (mbRequeueAtBack) {
                // With A (not holding), B and C pending, the list becomes B, C, A and the call
                // ends; B gets its turn in the next call. The new id keeps ids rising along the
                // list, so an id read before this no longer finds the action.
                action->mId = TakeNextId();
                mPending.PushBack(action);
            } else {
                mPending.PushFront(action);
            }
            // Restores the queue's reference before the lock is released and before held lets go
            // of its own.
            PtrModifyRefCount(action, 1);
            return;
        }
        action->Run();
        Thread::Sleep(0);
    }
}

void MTQueuedActionQueue::Clear() {
    {
        Win32::ScopedLock guard(mPendingLock);
        while (MTQueuedAction* const action = mPending.GetHead()) {
            // Unlink first: dropping the reference may destroy the action, and its links with it.
            mPending.Remove(action);
            PtrModifyRefCount(action, -1);
        }
    }
    Win32::ScopedLock guard(mHistoryLock);
    for (Ptr<MTQueuedAction>& entry : mHistory)
        entry = nullptr;
    // mLastExecutedId is left alone, so it still names the last action run before the clear.
    mHistoryCount = 0;
    mHistoryNext = 0;
}

uint32_t MTQueuedActionQueue::GetPendingCount() {
    Win32::ScopedLock guard(mPendingLock);
    return mPending.GetCount();
}

int32_t MTQueuedActionQueue::GetLastExecutedId() {
    Win32::ScopedLock guard(mHistoryLock);
    return mLastExecutedId;
}

void* MTQueuedActionQueue::FindCompletedResult(int32_t id) {
    Ptr<MTQueuedAction> found;
    {
        Win32::ScopedLock guard(mHistoryLock);
        for (uint32_t i = 1; i <= mHistoryCount; ++i) {
            // Walks from newest to oldest. Adding kHistorySize keeps the unsigned index from going
            // below zero: with mHistoryNext 0 and i 1 it gives 63, the slot written last.
            const Ptr<MTQueuedAction>& entry = mHistory[(mHistoryNext + kHistorySize - i) % kHistorySize];
            if (entry && entry->mId == id) {
                // The extra reference keeps the action alive after the lock is released, even if
                // its slot is overwritten before GetResult is called.
                found = entry;
                break;
            }
        }
    }
    if (!found || !found->IsDone())
        return nullptr;
    return found->GetResult();
}

void MTQueuedActionQueue::AddHandle(const HandleBase* handle) {
    Win32::ScopedLock guard(mHandleLock);
    for (HandleEntry* entry = mpHandles; entry; entry = entry->next) {
        // A handle has at most one entry however often it is added, so a single ReleaseHandle
        // takes it out.
        if (entry->handle == handle)
            return;
    }
    HandleEntry* const entry = static_cast<HandleEntry*>(EngineHeap::Alloc(sizeof(HandleEntry)));
    if (!entry)
        return;
    entry->handle = handle;
    entry->next = mpHandles;
    mpHandles = entry;
}

void MTQueuedActionQueue::ReleaseHandle(const HandleBase* handle) {
    Win32::ScopedLock guard(mHandleLock);
    // Walking by the address of the link lets the first entry be removed in the same way as a
    // later one.
    for (HandleEntry** link = &mpHandles; *link; link = &(*link)->next) {
        if ((*link)->handle == handle) {
            HandleEntry* const entry = *link;
            *link = entry->next;
            EngineHeap::Free(entry);
            break;
        }
    }
    // Every waiter re-checks its own handle; none is left asleep.
    while (HandleWaiter* const waiter = mpHandleWaiters) {
        // The node lives on the waiting thread's stack. It stays valid here because that thread
        // needs this lock before it can return.
        mpHandleWaiters = waiter->next;
        waiter->event->Set();
    }
}

bool MTQueuedActionQueue::IsHandleInUse(const HandleBase* handle) {
    Win32::ScopedLock guard(mHandleLock);
    for (HandleEntry* entry = mpHandles; entry; entry = entry->next) {
        if (entry->handle == handle)
            return true;
    }
    return false;
}

void MTQueuedActionQueue::WaitForHandleFree(const HandleBase* handle) {
    Event released(false);
    HandleWaiter waiter{&released, nullptr};
    for (;;) {
        {
            Win32::ScopedLock guard(mHandleLock);
            bool inUse = false;
            for (HandleEntry* entry = mpHandles; entry && !inUse; entry = entry->next)
                inUse = entry->handle == handle;
            if (!inUse)
                return;   // the lock was taken after any Set of our event
            // The releaser unlinks the node before setting the event.
            released.Reset();
            // The check and the linking share one lock, so a release cannot slip between them
            // unnoticed. If it comes after the unlock but before Wait, the event is already set
            // and Wait returns at once. The node is linked again each round because ReleaseHandle
            // empties the whole list.
            waiter.next = mpHandleWaiters;
            mpHandleWaiters = &waiter;
        }
        released.Wait();
    }
}
