/*
 * Checks the two shared queues that hand actions over to the main thread. An action gets an id
 * when it is posted, runs when the main thread pumps its queue, and leaves a result that can be
 * looked up by that id. Conditions can hold an action back, and threads can block until an action
 * has run or a handle has been released. The test thread plays the main thread and pumps the
 * queues by hand while worker threads post or wait. The queues outlive a single test, so the
 * fixture clears them before and after each one.
 */
#include "GameEngine/core/MTQueuedAction.h"

#include "GameEngine/core/Thread.h"

#include "../support/WaitUntil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

std::atomic<int> gExecuted{0};

// Records its run and the thread it ran on; its result is a copy of its value.
class RecordingAction : public MTQueuedAction {
public:
    // The vector is optional, is not locked and is not owned: it must outlive the run of the
    // action, and actions that share one must run on the same thread.
    explicit RecordingAction(int value = 0, std::vector<int>* order = nullptr) : mValue(value), mpOrder(order) {}
    void Execute() override {
        mRanOnMain = Thread::IsMainThread();
        mResult = mValue;
        if (mpOrder)
            mpOrder->push_back(mValue);
        gExecuted.fetch_add(1);
    }
    // Points into the action itself, so the pointer is good only while the action exists.
    void* GetResult() override { return &mResult; }

    int mValue;
    // No test posts the value -1, so an action that has not run cannot pass for one that has.
    int mResult = -1;
    bool mRanOnMain = false;
    std::vector<int>* mpOrder;
};

// The queues never look inside a handle (the handle layer is above this
// one): distinct addresses stand for distinct handles.
alignas(16) const unsigned char gHandleStandIns[2][16] = {};
// Only the address counts: no HandleBase lives there, so nothing may be read or called through the
// pointer. The index must be 0 or 1.
const HandleBase* StandInHandle(int index) { return reinterpret_cast<const HandleBase*>(gHandleStandIns[index]); }

// A condition whose answer the test sets; counts how often it is asked.
class SwitchCondition : public MTQACondition {
public:
    explicit SwitchCondition(bool met) : mbMet(met) {}
    bool IsMet() override {
        ++mAsked;
        return mbMet.load();
    }
    // May be flipped from another thread than the one asking. The counter next to it is a plain
    // int, so read it only when IsMet cannot be running elsewhere.
    std::atomic<bool> mbMet;
    int mAsked = 0;
};

// Gives each test empty queues and a calling thread that counts as the main one.
class MTQueuedActionTest : public testing::Test {
protected:
    void SetUp() override {
        // The tests pump the queues themselves and expect Queue to run actions at once, so the
        // thread running the tests has to be the main thread. If it is not, Thread is restarted
        // from here.
        if (!Thread::IsMainThread()) {
            Thread::Shutdown();
            Thread::Initialize();
        }
        MTQueuedActionQueue::Initialize();
        MTQueuedActionQueue::ClearAll();
        gExecuted = 0;
    }
    // Some tests end with an action still queued, such as the one whose condition is never met; it
    // must not reach the next test.
    void TearDown() override { MTQueuedActionQueue::ClearAll(); }

    static MTQueuedActionQueue* WaitQueue() { return MTQueuedActionQueue::GetWaitQueue(); }
    static MTQueuedActionQueue* ConditionalQueue() { return MTQueuedActionQueue::GetConditionalQueue(); }
};

}  // namespace

TEST_F(MTQueuedActionTest, RunsUpToNActionsPerCall) {
    std::vector<int> order;
    for (int i = 0; i < 10; ++i)
        WaitQueue()->Post(Ptr<MTQueuedAction>(new RecordingAction(i, &order)));
    // Ten actions at up to six per call: this call runs 0 to 5, the next one the remaining 6 to 9,
    // and the calls after that find an empty queue.
    MTQueuedAction::RunWaitQueue(6);
    EXPECT_EQ(order.size(), 6u);
    MTQueuedAction::RunWaitQueue(6);
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    MTQueuedAction::RunWaitQueue(6);   // nothing pending
    MTQueuedAction::RunWaitQueue(0);
    EXPECT_EQ(WaitQueue()->GetPendingCount(), 0u);
}

// Posts 0, 1 and 2, with 0 held back. In both queues a call ends at the unmet condition, so the
// first call runs nothing. The wait queue still has 0 in front at the second call. The conditional
// queue by then holds 1, 2, 0, so the second call runs 1 and 2 before it meets 0 again.
TEST_F(MTQueuedActionTest, UnmetFirstActionBlocksWaitQueueButMovesBackInConditionalQueue) {
    struct Case {
        bool conditional;
        std::vector<int> ranFirstCall;
        std::vector<int> ranSecondCall;
    };
    const Case cases[] = {
        {false, {}, {}},        // the wait queue keeps it at the front: nothing passes
        {true, {}, {1, 2}},     // the conditional queue moves it behind the others
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.conditional ? "conditional queue" : "wait queue");
        MTQueuedActionQueue::ClearAll();
        MTQueuedActionQueue* const queue = c.conditional ? ConditionalQueue() : WaitQueue();
        std::vector<int> order;
        Ptr<MTQACondition> never(new SwitchCondition(false));
        Ptr<MTQueuedAction> blocked(new RecordingAction(0, &order));
        blocked->mCondition = never;
        queue->Post(blocked);
        // Post gives out the id, so it can be read only from here on. Comparing it later shows
        // whether the action was queued anew.
        const int32_t firstId = blocked->mId;
        queue->Post(Ptr<MTQueuedAction>(new RecordingAction(1, &order)));
        queue->Post(Ptr<MTQueuedAction>(new RecordingAction(2, &order)));

        queue->RunPending(6);
        EXPECT_EQ(order, c.ranFirstCall);
        EXPECT_EQ(blocked->mId != firstId, c.conditional);   // a fresh id only at the back
        queue->RunPending(6);
        EXPECT_EQ(order, c.ranSecondCall);
        EXPECT_FALSE(blocked->IsDone());

        // With the condition met, one call with a limit of six is enough to empty either queue, as
        // at most three actions are left.
        static_cast<SwitchCondition*>(never.Get())->mbMet = true;
        queue->RunPending(6);
        EXPECT_TRUE(blocked->IsDone());
        EXPECT_EQ(queue->GetPendingCount(), 0u);
    }
}

TEST_F(MTQueuedActionTest, QueueRunsAtOnceOnMainAndLaterFromOtherThreads) {
    Ptr<RecordingAction> direct(new RecordingAction(1));
    // The second Ptr is made from the raw pointer and shares ownership with the first, which works
    // only because the reference count belongs to the object. On the main thread the action runs
    // inside this call and never enters a queue.
    MTQueuedAction::Queue(Ptr<MTQueuedAction>(direct.Get()));
    EXPECT_TRUE(direct->IsDone());
    EXPECT_TRUE(direct->mRanOnMain);
    EXPECT_EQ(direct->mId, MTQueuedAction::kUnpostedId);   // no history record

    Ptr<RecordingAction> posted(new RecordingAction(2));
    // Joined before the checks, so the post has surely happened: an action that is not done is
    // then waiting in the queue, not merely late.
    std::thread([&] { MTQueuedAction::Queue(Ptr<MTQueuedAction>(posted.Get())); }).join();
    EXPECT_FALSE(posted->IsDone());
    EXPECT_EQ(ConditionalQueue()->GetPendingCount(), 1u);
    MTQueuedAction::RunConditionalQueue(6);
    EXPECT_TRUE(posted->IsDone());
    EXPECT_TRUE(posted->mRanOnMain);
}

TEST_F(MTQueuedActionTest, CombinedConditionsAnswerAndShortCircuit) {
    struct Case {
        const char* name;
        bool a;
        bool b;
        bool expected;
        // How often b must be asked: 0 where a alone settles the answer.
        int bAsked;
        // MakeAnd and MakeOr share this shape: the first argument receives the combined condition,
        // the other two are its parts.
        void (*make)(Ptr<MTQACondition>&, const Ptr<MTQACondition>&, const Ptr<MTQACondition>&);
    };
    const Case cases[] = {
        {"and tt", true, true, true, 1, &MTQACondition::MakeAnd},
        {"and tf", true, false, false, 1, &MTQACondition::MakeAnd},
        {"and f?", false, true, false, 0, &MTQACondition::MakeAnd},
        {"or t?", true, false, true, 0, &MTQACondition::MakeOr},
        {"or ft", false, true, true, 1, &MTQACondition::MakeOr},
        {"or ff", false, false, false, 1, &MTQACondition::MakeOr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Ptr<MTQACondition> a(new SwitchCondition(c.a));
        Ptr<MTQACondition> b(new SwitchCondition(c.b));
        Ptr<MTQACondition> combined;
        c.make(combined, a, b);
        ASSERT_TRUE(combined);
        EXPECT_EQ(combined->IsMet(), c.expected);
        EXPECT_EQ(static_cast<SwitchCondition*>(b.Get())->mAsked, c.bAsked);

        Ptr<MTQACondition> negated;
        // Asking the negation asks the combined condition again, and perhaps b with it, so the
        // count of b has to be checked before this point.
        MTQACondition::MakeNot(negated, combined);
        EXPECT_EQ(negated->IsMet(), !c.expected);
    }
}

TEST_F(MTQueuedActionTest, NotOfAlwaysTrueKeepsTheActionQueued) {
    Ptr<MTQACondition> always;
    MTQACondition::MakeAlwaysTrue(always);
    Ptr<MTQACondition> never;
    MTQACondition::MakeNot(never, always);
    Ptr<MTQueuedAction> action(new RecordingAction);
    MTQueuedAction::QueueWhen(action, never);
    // Several passes, because an unmet action must survive each of them, neither run nor dropped.
    for (int frame = 0; frame < 3; ++frame)
        MTQueuedAction::RunConditionalQueue(6);
    EXPECT_FALSE(action->IsDone());
    EXPECT_EQ(ConditionalQueue()->GetPendingCount(), 1u);
}

// The timer starts after `before`, so while less than its time has passed
// since then it must hold, and once it lets go at least its time has passed;
// a machine that stalls only shortens the first check.
TEST_F(MTQueuedActionTest, TimerHoldsOnlyAfterItsTime) {
    using Clock = std::chrono::steady_clock;
    // The same time that MakeTimer gets below as 0.2 seconds; change both together.
    constexpr auto kTime = std::chrono::milliseconds(200);
    const Clock::time_point before = Clock::now();
    Ptr<MTQACondition> timer;
    MTQACondition::MakeTimer(timer, 0.2f);
    Ptr<MTQueuedAction> action(new RecordingAction);
    MTQueuedAction::QueueWhen(action, timer);
    EXPECT_FALSE(action->IsDone());
    MTQueuedAction::RunConditionalQueue(6);
    if (Clock::now() - before < kTime)
        EXPECT_FALSE(action->IsDone());
    // Nothing runs a conditional action unless the queue is pumped, so the predicate pumps it on
    // every try.
    EXPECT_TRUE(WaitUntil([&] {
        MTQueuedAction::RunConditionalQueue(6);
        return action->IsDone();
    }));
    EXPECT_GE(Clock::now() - before, kTime);

    // A timer of zero seconds must be met the first time it is asked.
    Ptr<MTQACondition> zero;
    MTQACondition::MakeTimer(zero, 0.0f);
    EXPECT_TRUE(zero->IsMet());
}

TEST_F(MTQueuedActionTest, LoadingConditionAsksTheInstalledQuery) {
    const HandleBase* const loading = StandInHandle(0);
    const HandleBase* const loaded = StandInHandle(1);
    Ptr<MTQACondition> waitLoading;
    Ptr<MTQACondition> waitLoaded;
    // Both conditions are made before a service is installed, yet must follow the one installed
    // later. They therefore have to look the service up each time they are asked, not once when
    // they are made.
    MTQACondition::MakeAsyncLoadingComplete(waitLoading, loading);
    MTQACondition::MakeAsyncLoadingComplete(waitLoaded, loaded);
    EXPECT_TRUE(waitLoading->IsMet());   // no service: nothing is loading
    struct OneLoading final : HandleLoadService {
        explicit OneLoading(const HandleBase* handle) : mpLoading(handle) {}
        bool IsLoadInProgress(const HandleBase& handle) override { return &handle == mpLoading; }
        const HandleBase* mpLoading;
    } handles(loading);
    // Declared after the service object, so it is destroyed first and the service is never left
    // installed after its object is gone.
    const ScopedService<HandleLoadService> installed(handles);
    EXPECT_FALSE(waitLoading->IsMet());
    EXPECT_TRUE(waitLoaded->IsMet());
}

TEST_F(MTQueuedActionTest, PostAndWaitReleasesEveryWaiterWithItsOwnResult) {
    constexpr int kThreads = 16;
    std::atomic<int> finished{0};
    std::atomic<int> wrongResults{0};
    std::vector<std::thread> threads;
    // The index is captured by value because the loop moves on while the threads start. Everything
    // else is shared by reference and stays alive until the join at the end. Thread i expects 100
    // + i back, so results handed to the wrong waiter are noticed.
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&, i] {
            Ptr<MTQueuedAction> action(new RecordingAction(100 + i));
            // Blocks until the main thread has run the action. The thread keeps its own Ptr, so
            // the result, which lies inside the action, is still there to be read.
            const int32_t id = MTQueuedAction::PostAndWaitOnMain(action);
            const int* const result = static_cast<int*>(MTQueuedAction::GetCompletedResult(id));
            if (!result || *result != 100 + i || !static_cast<RecordingAction*>(action.Get())->mRanOnMain)
                wrongResults.fetch_add(1);
            finished.fetch_add(1);
        });
    // All 16 actions must be queued before the single run below; one posted later would be left
    // without a run to release its thread.
    ASSERT_TRUE(WaitUntil([&] { return WaitQueue()->GetPendingCount() == kThreads; }));
    // Exactly one run for all of them: no later action may be needed to
    // wake a waiter.
    MTQueuedAction::RunWaitQueue(kThreads);
    // Kept in a variable, so that a waiter which never wakes becomes a failed expectation and can
    // be freed before the join.
    const bool allReleased = WaitUntil([&] { return finished.load() == kThreads; });
    EXPECT_TRUE(allReleased);
    if (!allReleased) {   // unblock the stragglers before joining
        for (int i = 0; i < kThreads; ++i)
            WaitQueue()->Post(Ptr<MTQueuedAction>(new EnsureSkipAction));
        MTQueuedAction::RunWaitQueue(kThreads);
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(wrongResults.load(), 0);
}

TEST_F(MTQueuedActionTest, HistoryKeepsTheLast64Results) {
    Ptr<MTQueuedAction> first(new RecordingAction(7));
    WaitQueue()->Post(first);
    const int32_t firstId = first->mId;
    EXPECT_EQ(MTQueuedAction::GetCompletedResult(firstId), nullptr);   // not run yet
    MTQueuedAction::RunWaitQueue(1);
    ASSERT_NE(MTQueuedAction::GetCompletedResult(firstId), nullptr);
    EXPECT_EQ(*static_cast<int*>(MTQueuedAction::GetCompletedResult(firstId)), 7);
    EXPECT_EQ(WaitQueue()->GetLastExecutedId(), firstId);

    // With the first action these make 64 results, so the first is the oldest one still held. The
    // 65th, posted below, pushes it out.
    for (int i = 0; i < 63; ++i)
        WaitQueue()->Post(Ptr<MTQueuedAction>(new RecordingAction(i)));
    MTQueuedAction::RunWaitQueue(63);
    EXPECT_NE(MTQueuedAction::GetCompletedResult(firstId), nullptr);   // 64 held
    WaitQueue()->Post(Ptr<MTQueuedAction>(new RecordingAction(99)));
    MTQueuedAction::RunWaitQueue(1);
    EXPECT_EQ(MTQueuedAction::GetCompletedResult(firstId), nullptr);
    // An id that belongs to no action posted here must give null, not some other entry.
    EXPECT_EQ(MTQueuedAction::GetCompletedResult(-5), nullptr);
}

TEST_F(MTQueuedActionTest, EnsureSkipReturnsAfterEverythingPostedBefore) {
    Ptr<RecordingAction> before(new RecordingAction(1));
    std::atomic<bool> returned{false};
    std::thread worker([&] {
        WaitQueue()->Post(Ptr<MTQueuedAction>(before.Get()));
        MTQueuedAction::EnsureSkip();
        returned = true;
    });
    // The two pending entries are the action and the one that EnsureSkip posted behind it. Running
    // just one of them must leave the worker blocked.
    ASSERT_TRUE(WaitUntil([&] { return WaitQueue()->GetPendingCount() == 2; }));
    EXPECT_FALSE(returned.load());
    MTQueuedAction::RunWaitQueue(1);
    // Gives a worker that was woken too early time to show it. A short pause can only miss such an
    // error; it cannot report a false one.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(returned.load());
    EXPECT_TRUE(before->IsDone());
    // This call queues behind the worker's entry, so running up to its own end also releases the
    // worker, and the join cannot hang.
    MTQueuedAction::EnsureSkip();   // on the main thread: runs the queue
    worker.join();
    EXPECT_TRUE(returned.load());
}

TEST_F(MTQueuedActionTest, PostAndWaitOnTheMainThreadRunsTheQueueUpToTheAction) {
    std::vector<int> order;
    WaitQueue()->Post(Ptr<MTQueuedAction>(new RecordingAction(1, &order)));
    Ptr<MTQueuedAction> action(new RecordingAction(2, &order));
    // The main thread is the one that pumps the queue, so sleeping here would wait forever. The
    // call runs the queue itself instead, and action 1, posted earlier, has to go first.
    const int32_t id = MTQueuedAction::PostAndWaitOnMain(action);
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    EXPECT_EQ(*static_cast<int*>(MTQueuedAction::GetCompletedResult(id)), 2);
}

TEST_F(MTQueuedActionTest, HandleReleaseWakesEveryWaiterOfThatHandle) {
    const HandleBase* const first = StandInHandle(0);
    const HandleBase* const second = StandInHandle(1);
    MTQueuedActionQueue* const queue = ConditionalQueue();
    // Both handles are marked as in use before any thread waits, because waiting for a free handle
    // returns at once.
    queue->AddHandle(first);
    queue->AddHandle(second);
    Ptr<MTQACondition> secondFree;
    MTQACondition::MakeHandleFree(secondFree, second);
    EXPECT_FALSE(secondFree->IsMet());

    std::atomic<int> firstFreed{0};
    std::atomic<int> secondFreed{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 12; ++i)
        waiters.emplace_back([&, i] {
            // Odd threads wait for the second handle and even ones for the first, six each.
            const HandleBase* const handle = i % 2 ? second : first;
            queue->WaitForHandleFree(handle);
            (i % 2 ? secondFreed : firstFreed).fetch_add(1);
        });
    // Lets the waiters block before the release. One that comes late finds the handle free and is
    // still counted, so the pause affects only what gets exercised, not the outcome.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    queue->ReleaseHandle(second);
    EXPECT_TRUE(WaitUntil([&] { return secondFreed.load() == 6; }));
    EXPECT_TRUE(secondFree->IsMet());
    // Time for a waiter of the first handle that was woken by the wrong release to show up in the
    // count.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(firstFreed.load(), 0);
    EXPECT_TRUE(queue->IsHandleInUse(first));
    queue->ReleaseHandle(first);
    EXPECT_TRUE(WaitUntil([&] { return firstFreed.load() == 6; }));
    for (std::thread& waiter : waiters)
        waiter.join();
    queue->WaitForHandleFree(first);   // free already: returns at once
}
