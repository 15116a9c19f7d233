/*
 * Checks the waiting primitives from the bottom up: a counting Semaphore, a manual-reset Event, an
 * EventBlock that addresses a fixed set of events by index, and the EventPool that hands out block
 * and slot pairs as handles. Waits without a timeout appear where a signal is certain to come or
 * where the call must return at once, so a broken rule there shows as a hang. The pool is one
 * shared static object, so its tests start it afresh and shut it down afterwards.
 */
#include "GameEngine/core/Event.h"
#include "GameEngine/core/EventPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// Short enough to keep the suite quick; the tests only check outcomes.
constexpr uint32_t kShortTimeoutMs = 20;

// Starts one waiter more than there are units, so that a release letting everybody through would
// be noticed.
TEST(Semaphore, ReleaseOfThreeLetsThreeWaitersThrough) {
    Semaphore semaphore(0);
    std::atomic<int> passed{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 4; ++i) {
        waiters.emplace_back([&] {
            semaphore.Wait();
            ++passed;
        });
    }
    semaphore.Release(3);
    // Three of the four waiters get a unit; the fourth is let go afterwards.
    while (passed.load() < 3)
        std::this_thread::yield();
    // A waiter counts itself only after its Wait returns, so a count of three means that all three
    // units are gone.
    EXPECT_FALSE(semaphore.TryWait());
    // Without this unit the fourth waiter would stay blocked and the joins below would never
    // finish.
    semaphore.Release(1);
    for (std::thread& waiter : waiters)
        waiter.join();
    EXPECT_EQ(passed.load(), 4);
    EXPECT_FALSE(semaphore.TryWait());
}

// Follows the count: 1 falls to 0 with the first TryWait, Release(2) makes it 2, and the TimedWait
// and Wait take one each. The plain Wait therefore finds a unit and does not block.
TEST(Semaphore, WaitsTimeOutWithoutUnits) {
    Semaphore semaphore(1);
    EXPECT_TRUE(semaphore.TryWait());
    EXPECT_FALSE(semaphore.TryWait());
    EXPECT_FALSE(semaphore.TimedWait(kShortTimeoutMs));
    semaphore.Release(2);
    EXPECT_TRUE(semaphore.TimedWait(kShortTimeoutMs));
    semaphore.Wait();
    EXPECT_FALSE(semaphore.TryWait());
}

TEST(Event, ManualResetStaysSignalledUntilReset) {
    Event event(false);
    EXPECT_FALSE(event.IsSignalled());
    EXPECT_FALSE(event.TimedWait(kShortTimeoutMs));

    event.Set();
    // A timeout of 0 only polls. A successful wait must not use up the signal, or the Wait below
    // would block forever.
    EXPECT_TRUE(event.TimedWait(0));
    EXPECT_TRUE(event.IsSignalled());
    event.Wait();
    EXPECT_TRUE(event.IsSignalled());

    event.Reset();
    EXPECT_FALSE(event.IsSignalled());
    // The constructor argument is the initial state.
    EXPECT_TRUE(Event(true).IsSignalled());
}

// Either order of the two threads works: if Set runs first, the signal stays and Wait returns at
// once.
TEST(Event, SetFromAnotherThreadWakesWaiter) {
    Event event(false);
    std::thread setter([&] { event.Set(); });
    event.Wait();
    setter.join();
    EXPECT_TRUE(event.IsSignalled());
}

// Each index reaches its own event and no other; an index outside the block
// names none, which answers "signalled" so that nobody waits on it.
TEST(EventBlock, EachIndexReachesItsOwnEventOnly) {
    EventBlock block;
    for (int index = 0; index < EventBlock::kEventCount; ++index) {
        EXPECT_FALSE(block.IsSignalled(index)) << index << ": made not signalled";
        block.Set(index);
        // Looks at the whole block after each Set, so a signal landing on a neighbouring event
        // would be caught.
        for (int other = 0; other < EventBlock::kEventCount; ++other)
            EXPECT_EQ(block.IsSignalled(other), other == index) << index << " set, " << other << " tested";
        EXPECT_TRUE(block.TimedWait(index, 0)) << index;
        block.Wait(index);
        // Needed for the next round, which expects only its own index to be signalled.
        block.Reset(index);
        EXPECT_FALSE(block.IsSignalled(index)) << index << ": reset";
    }
    struct OutsideCase {
        int index;
    };
    // Just below the range, just past its end, and far outside.
    const OutsideCase outside[] = {{-1}, {EventBlock::kEventCount}, {1000}};
    for (const OutsideCase& c : outside) {
        block.Set(c.index);
        block.Reset(c.index);
        // Must return at once, since nothing could ever signal an event that does not exist.
        block.Wait(c.index);
        EXPECT_TRUE(block.IsSignalled(c.index)) << c.index;
        EXPECT_TRUE(block.TimedWait(c.index, kShortTimeoutMs)) << c.index;
    }
    // Shows that the outside indices were not wrapped or clamped onto a real event.
    for (int index = 0; index < EventBlock::kEventCount; ++index)
        EXPECT_FALSE(block.IsSignalled(index)) << index << ": untouched by indices outside";
}

// Event 2 is signalled on purpose: a wait on 5 must not be satisfied by another index.
TEST(EventBlock, TimedWaitOnAnUnsignalledEventEndsFalse) {
    EventBlock block;
    block.Set(2);
    EXPECT_FALSE(block.TimedWait(5, kShortTimeoutMs));
    EXPECT_FALSE(block.TimedWait(5, 0));
}

TEST(EventBlock, SetFromAnotherThreadWakesTheWaiterOfThatIndex) {
    EventBlock block;
    std::thread setter([&] { block.Set(6); });
    block.Wait(6);
    setter.join();
    EXPECT_TRUE(block.IsSignalled(6));
    EXPECT_FALSE(block.IsSignalled(5));
}

class EventPoolTest : public testing::Test {
protected:
    void SetUp() override {
        // Shut down first, because blocks left from earlier use would change the indices the tests
        // expect.
        EventPool::Shutdown();   // a fresh pool: block indices start at 0
        EventPool::Initialize();
        ASSERT_TRUE(EventPool::IsInitialized());
    }
    void TearDown() override { EventPool::Shutdown(); }
};

// A block holds eight events and its slots are handed out in order, so the ninth handle opens
// block 1 at slot 0.
TEST_F(EventPoolTest, NineAcquisitionsMakeTwoBlocks) {
    std::vector<EventHandle> handles;
    for (int i = 0; i < 9; ++i)
        handles.push_back(EventPool::Acquire());
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(handles[i].block, 0) << i;
        EXPECT_EQ(handles[i].slot, i) << i;
    }
    EXPECT_EQ(handles[8].block, 1);
    EXPECT_EQ(handles[8].slot, 0);
    EXPECT_EQ(EventPool::GetBlockCount(), 2);
    for (EventHandle& handle : handles)
        EventPool::Release(handle);
}

TEST_F(EventPoolTest, SignalResetAndWaitReachTheEvent) {
    EventHandle handle = EventPool::Acquire();
    ASSERT_TRUE(handle.IsValid());
    EXPECT_FALSE(EventPool::IsSignalled(handle));
    EXPECT_FALSE(EventPool::TimedWait(handle, kShortTimeoutMs));

    // The thread gets a copy of the handle; a handle only names the event, so the copy signals the
    // same one.
    std::thread signaller([handle] { EventPool::Signal(handle); });
    EventPool::Wait(handle);
    signaller.join();
    EXPECT_TRUE(EventPool::TimedWait(handle, 0));
    EXPECT_TRUE(EventPool::IsSignalled(handle));

    EventPool::Reset(handle);
    EXPECT_FALSE(EventPool::IsSignalled(handle));
    EventPool::Release(handle);
}

TEST_F(EventPoolTest, ReleasedHandleComesBackNotSignalled) {
    EventHandle first = EventPool::Acquire();
    EventPool::Signal(first);
    // Release empties the handle passed to it, so the block and slot must be copied beforehand.
    const EventHandle before = first;
    EventPool::Release(first);
    EXPECT_FALSE(first.IsValid());
    EXPECT_EQ(first.block, EventHandle::kEmpty);
    EXPECT_EQ(first.slot, EventHandle::kEmpty);

    EventHandle again = EventPool::Acquire();
    EXPECT_EQ(again.block, before.block);
    EXPECT_EQ(again.slot, before.slot);
    // The event was signalled when released; a new owner must not inherit that signal.
    EXPECT_FALSE(EventPool::IsSignalled(again));
    EventPool::Release(again);
}

TEST_F(EventPoolTest, DoubleReleaseOnlyEmptiesTheHandle) {
    EventHandle a = EventPool::Acquire();
    EventHandle b = EventPool::Acquire();
    const EventHandle staleCopy = a;
    EventPool::Release(a);
    // The handle is already empty here, so this call has nothing to give back.
    EventPool::Release(a);
    EXPECT_FALSE(a.IsValid());

    // A stale copy released again must not put the slot on the free list twice.
    EventHandle stale = staleCopy;
    EventPool::Release(stale);
    EXPECT_FALSE(stale.IsValid());

    // If the slot had been listed twice, c and d would now both name it. Comparing d with b also
    // shows that a slot still in use is not given out.
    EventHandle c = EventPool::Acquire();
    EventHandle d = EventPool::Acquire();
    EXPECT_FALSE(c.block == d.block && c.slot == d.slot);
    EXPECT_FALSE(d.block == b.block && d.slot == b.slot);
    for (EventHandle* handle : {&b, &c, &d})
        EventPool::Release(*handle);
}

TEST_F(EventPoolTest, HandleWithoutBlockIsHarmless) {
    const EventHandle missing{5, 3};     // block 5 was never made
    const EventHandle empty;
    for (const EventHandle& handle : {missing, empty}) {
        EventPool::Signal(handle);
        EventPool::Reset(handle);
        // Returns at once; a wait on an event that does not exist could never end.
        EventPool::Wait(handle);
        EXPECT_TRUE(EventPool::TimedWait(handle, kShortTimeoutMs));
        EXPECT_TRUE(EventPool::IsSignalled(handle));
    }
}

TEST_F(EventPoolTest, BlockPastTheTableIsRefused) {
    std::vector<EventHandle> handles;
    const int capacity = EventPool::kMaxBlocks * EventPool::kEventsPerBlock;
    for (int i = 0; i < capacity; ++i) {
        handles.push_back(EventPool::Acquire());
        // Stops at the first failure, since the checks below need a completely full pool.
        ASSERT_TRUE(handles.back().IsValid()) << i;
    }
    EXPECT_EQ(handles.back().block, EventPool::kMaxBlocks - 1);
    EXPECT_EQ(handles.back().slot, EventPool::kEventsPerBlock - 1);

    // With every slot taken, a new block would be needed beyond the table, so the answer is an
    // empty handle and the block count stays put.
    EventHandle refused = EventPool::Acquire();
    EXPECT_FALSE(refused.IsValid());
    EXPECT_EQ(refused.block, EventHandle::kEmpty);
    EXPECT_EQ(refused.slot, EventHandle::kEmpty);
    EXPECT_EQ(EventPool::GetBlockCount(), EventPool::kMaxBlocks);

    // A freed slot is handed out again; the pool keeps working.
    EventHandle freed = handles[100];
    EventPool::Release(handles[100]);
    EventHandle reused = EventPool::Acquire();
    EXPECT_EQ(reused.block, freed.block);
    EXPECT_EQ(reused.slot, freed.slot);
    // Put back in the list so that the final loop releases this slot too.
    handles[100] = reused;
    for (EventHandle& handle : handles)
        EventPool::Release(handle);
}

// Does not use the fixture, whose SetUp would create the pool. Acquire must not create one by
// itself, and releasing the empty handle must be harmless.
TEST(EventPoolLifecycle, AcquireWithoutPoolGivesEmptyHandle) {
    EventPool::Shutdown();
    EXPECT_FALSE(EventPool::IsInitialized());
    EventHandle handle = EventPool::Acquire();
    EXPECT_FALSE(handle.IsValid());
    EventPool::Release(handle);
    EXPECT_EQ(EventPool::GetBlockCount(), 0);
}

} // namespace
