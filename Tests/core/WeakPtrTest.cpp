/*
 * Checks weak references that reach their object through one shared slot taken from a pool. The
 * slot outlives the object while references remain, and goes back to the pool once the object is
 * dead and the last reference gone. Most tests record the pool's used bytes first and compare at
 * the end, so a leaked slot shows as a difference. The earlier tests run on one thread; the last
 * three set several threads on the same object or slot. The byte checks need a pool that nothing
 * else uses meanwhile.
 */
#include "GameEngine/core/WeakPtr.h"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <random>
#include <thread>
#include <vector>

namespace {

struct Agent : WeakPointerID {
    int mId = 0;
};

// WeakPointerID not the first base: reading converts back to the whole object.
struct Named {
    virtual ~Named() = default;
    int mName = 3;
};
struct Camera : Named, WeakPointerID {};

// Clears its weak references before its own teardown.
struct Dialog : WeakPointerID {
    // The base destructor runs only after this body, so without the explicit clear mpSelf would
    // still read a half-destroyed dialog here. Both pointers must be set before the delete,
    // because the body dereferences them unchecked.
    ~Dialog() override {
        ClearWeakPointers();
        *mpSeenByWeak = mpSelf->Get() != nullptr;
    }
    WeakPtr<Dialog>* mpSelf = nullptr;
    bool* mpSeenByWeak = nullptr;
};

uint32_t SlotBytesInUse() {
    return WeakPointerSlot::GetPool()->GetUsedBytes();
}

// One live slot raises the used bytes by exactly this much, which lets the tests count slots.
uint32_t SlotSize() {
    return uint32_t(WeakPointerSlot::GetPool()->GetBlockSize());
}

// A short delay the optimiser cannot remove.
void BusyWait(int steps) {
    volatile int spin = 0;
    while (spin < steps)
        spin = spin + 1;
}

TEST(WeakPtr, ReadsNullAfterDeathAndFreesSlotWithLastReference) {
    const uint32_t baseline = SlotBytesInUse();
    Agent* agent = new Agent;
    WeakPtr<Agent> first(agent);
    WeakPtr<Agent> second(first);
    EXPECT_EQ(first.Get(), agent);
    EXPECT_EQ(first.GetSlot(), second.GetSlot());
    // The count covers weak references only; the living object is not part of it.
    EXPECT_EQ(first.GetSlotCount(), 2u);
    EXPECT_EQ(SlotBytesInUse(), baseline + SlotSize());

    delete agent;
    EXPECT_EQ(first.Get(), nullptr);
    EXPECT_EQ(second.Get(), nullptr);
    // The dead object's slot must stay, since both references still read their null through it.
    EXPECT_EQ(SlotBytesInUse(), baseline + SlotSize());

    first.Release();
    EXPECT_EQ(first.GetSlot(), nullptr);
    EXPECT_EQ(SlotBytesInUse(), baseline + SlotSize());
    // The object is already dead, so dropping the last reference is what frees the slot.
    second = nullptr;
    EXPECT_EQ(SlotBytesInUse(), baseline);
}

TEST(WeakPtr, ObjectFreesSlotWhenNoWeakReferenceRemains) {
    const uint32_t baseline = SlotBytesInUse();
    Agent* agent = new Agent;
    { WeakPtr<Agent> weak(agent); }
    // The slot stays with the living object and is reused by the next reference.
    WeakPointerSlot* const slot = agent->GetWeakPointerSlot();
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(SlotBytesInUse(), baseline + SlotSize());
    WeakPtr<Agent> again(agent);
    EXPECT_EQ(again.GetSlot(), slot);
    again.Release();
    delete agent;
    // The reverse order of the test above: the count was already zero, so the object's death frees
    // the slot.
    EXPECT_EQ(SlotBytesInUse(), baseline);
}

TEST(WeakPtr, EmptyReferencesTakeNoSlot) {
    const uint32_t baseline = SlotBytesInUse();
    Agent agent;
    WeakPtr<Agent> empty;
    WeakPtr<Agent> fromNull(static_cast<Agent*>(nullptr));
    WeakPtr<Agent> copy(empty);
    copy = fromNull;
    EXPECT_EQ(empty.Get(), nullptr);
    EXPECT_EQ(copy.GetSlot(), nullptr);
    // A slot is made when the first reference is taken, not when the object is constructed.
    EXPECT_EQ(agent.GetWeakPointerSlot(), nullptr);
    EXPECT_EQ(SlotBytesInUse(), baseline);
}

TEST(WeakPtr, AssignmentKeepsCountsRight) {
    const uint32_t baseline = SlotBytesInUse();
    {
        Agent a, b;
        WeakPtr<Agent> weak(&a);
        // Three ways to assign what weak already holds: the same object, itself by copy and itself
        // by move. Each must leave the count at 1; a move that blindly emptied its source would
        // leave weak null.
        weak = &a;
        WeakPtr<Agent>& alias = weak;
        weak = alias;
        weak = std::move(alias);
        EXPECT_EQ(weak.Get(), &a);
        EXPECT_EQ(weak.GetSlotCount(), 1u);

        WeakPtr<Agent> other(&b);
        weak = other;
        EXPECT_EQ(weak.Get(), &b);
        EXPECT_EQ(other.GetSlotCount(), 2u);
        // No reference to a is left, but a still lives and keeps its slot, so the count can be
        // read here.
        EXPECT_EQ(a.GetWeakPointerSlot()->count, 0u);

        WeakPtr<Agent> moved(std::move(weak));
        EXPECT_EQ(weak.GetSlot(), nullptr);
        // A move hands over its reference instead of adding one: other and moved make 2, not 3.
        EXPECT_EQ(moved.GetSlotCount(), 2u);
        weak = &a;
        // Here moved drops its reference to b, leaving other alone on that slot with a count of 1,
        // and takes over the one to a.
        moved = std::move(weak);
        EXPECT_EQ(moved.Get(), &a);
        EXPECT_EQ(other.GetSlotCount(), 1u);
    }
    EXPECT_EQ(SlotBytesInUse(), baseline);
}

TEST(WeakPtr, ReadingConvertsToTheWholeObject) {
    Camera* camera = new Camera;
    WeakPtr<Camera> weak(camera);
    EXPECT_EQ(weak.Get(), camera);
    EXPECT_EQ(weak->mName, 3);
    delete camera;
    EXPECT_EQ(weak.Get(), nullptr);
}

TEST(WeakPtr, DerivedDestructorCanClearReferencesFirst) {
    Dialog* dialog = new Dialog;
    WeakPtr<Dialog> weak(dialog);
    // Starts true, so a false afterwards proves that the destructor wrote it.
    bool seenByWeak = true;
    dialog->mpSelf = &weak;
    dialog->mpSeenByWeak = &seenByWeak;
    delete dialog;
    EXPECT_FALSE(seenByWeak);
    EXPECT_EQ(weak.Get(), nullptr);
}

TEST(WeakPtr, FirstReferencesTakenTogetherShareOneSlot) {
    constexpr int kThreads = 8;
    const uint32_t baseline = SlotBytesInUse();
    for (int round = 0; round < 50; ++round) {
        Agent* agent = new Agent;
        std::vector<WeakPtr<Agent>> taken(kThreads);
        // Holds all threads until the last has arrived, so that they compete to create the agent's
        // first slot.
        std::latch start(kThreads);
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&, t] {
                start.arrive_and_wait();
                // Each thread writes only its own element, so the vector itself needs no lock.
                taken[t] = agent;
            });
        for (std::thread& thread : threads)
            thread.join();
        for (const WeakPtr<Agent>& weak : taken)
            ASSERT_EQ(weak.GetSlot(), agent->GetWeakPointerSlot());
        // An increment lost between threads would leave this below 8.
        EXPECT_EQ(taken[0].GetSlotCount(), uint32_t(kThreads));
        delete agent;
        taken.clear();
        ASSERT_EQ(SlotBytesInUse(), baseline);
    }
}

// Object death on one thread against copies, reads and the last releases on
// others: every reader sees the object or null, null stays null, and the slot
// is freed exactly once whichever side finishes last.
TEST(WeakPtr, DeathOnOneThreadRacesWeakReferencesOnOthers) {
    constexpr int kReaders = 4;
    constexpr int kRounds = 300;
    const uint32_t baseline = SlotBytesInUse();
    // The fixed seed repeats the same delays on each run, though the threads' interleaving still
    // varies.
    std::mt19937 random(1234);
    for (int round = 0; round < kRounds; ++round) {
        Agent* agent = new Agent;
        // Kept for its address alone: the readers compare it after the agent may be gone, but
        // never dereference it.
        const WeakPointerID* const living = agent;
        std::vector<WeakPtr<Agent>> held(kReaders);
        {
            // Gone at the end of this block, so only the four held references keep the slot once
            // the agent dies.
            const WeakPtr<Agent> origin(agent);
            for (WeakPtr<Agent>& weak : held)
                weak = origin;
        }
        const int deathAfter = int(random() % 64);
        std::vector<int> releaseAfter(kReaders);
        for (int& r : releaseAfter)
            r = int(random() % 64);
        std::atomic<bool> failed{false};
        // The readers and the deleting thread all wait here, five arrivals in total.
        std::latch start(kReaders + 1);
        std::vector<std::thread> threads;
        for (int t = 0; t < kReaders; ++t) {
            threads.emplace_back([&, t] {
                start.arrive_and_wait();
                bool seenNull = false;
                for (int i = 0; i < 64; ++i) {
                    // From this pass on held[t] has no slot, which turns off the checks below for
                    // this reader; the copies are then copies of an empty reference.
                    if (i == releaseAfter[t])
                        held[t].Release();
                    // These two raise and drop the shared count on every pass, while the other
                    // readers do the same and the agent dies.
                    WeakPtr<Agent> copy(held[t]);
                    WeakPtr<Agent> second;
                    second = copy;
                    // The untyped read: converting a pointer to an object
                    // that is dying on another thread is the caller's fault.
                    const WeakPointerID* const read = second.GetObject();
                    if (held[t].GetSlot() && read != living && read != nullptr)
                        failed = true;
                    // Once a reader has seen null, a later read that finds the object again is a
                    // failure.
                    if (held[t].GetSlot() && seenNull && read != nullptr)
                        failed = true;
                    seenNull = seenNull || (held[t].GetSlot() && read == nullptr);
                }
                held[t].Release();
            });
        }
        threads.emplace_back([&] {
            start.arrive_and_wait();
            // The delay runs from 0 to 63 * 50 = 3150 steps, so the death falls at different
            // points of the readers' loops.
            BusyWait(deathAfter * 50);
            delete agent;
        });
        for (std::thread& thread : threads)
            thread.join();
        ASSERT_FALSE(failed);
        ASSERT_EQ(SlotBytesInUse(), baseline) << "round " << round;
    }
}

// The object's death and the release of its last weak reference at the same
// moment, many times over: exactly one side gives the slot back.
TEST(WeakPtr, DeathAndLastReleaseAtOnceFreeTheSlotOnce) {
    constexpr int kRounds = 100000;
    const uint32_t baseline = SlotBytesInUse();
    Agent* agent = nullptr;
    WeakPtr<Agent> weak;
    // Hands each round over: the main thread sets agent and weak, then stores r with release
    // order, and both sides wait for r with acquire order. That ordering lets agent and weak be
    // plain variables.
    std::atomic<int> round{0};
    // Grows by two per round and is never reset, so round r is over when it reaches 2 * r.
    std::atomic<int> finished{0};
    auto side = [&](bool kills) {
        for (int r = 1; r <= kRounds; ++r) {
            while (round.load(std::memory_order_acquire) != r)
                std::this_thread::yield();
            // The delays shift which side goes first: round 1 gives 7 % 5 = 2 steps to the killer
            // and 3 to the releaser, round 2 gives 4 and 1, and every fifth round gives both 0.
            BusyWait((r * (kills ? 7 : 3)) % 5);
            if (kills)
                delete agent;
            else
                weak.Release();
            finished.fetch_add(1, std::memory_order_acq_rel);
        }
    };
    std::thread killer(side, true);
    std::thread releaser(side, false);
    bool balanced = true;
    for (int r = 1; r <= kRounds && balanced; ++r) {
        agent = new Agent;
        weak = agent;
        round.store(r, std::memory_order_release);
        while (finished.load(std::memory_order_acquire) != 2 * r)
            std::this_thread::yield();
        // Both sides have finished this round and wait for the next, so nothing touches the pool
        // during the read.
        balanced = SlotBytesInUse() == baseline;
    }
    // Both threads loop up to kRounds whatever the result, so joining them now would wait forever.
    // Each remaining round still needs a new agent, or the killer would delete the same one twice.
    if (!balanced) {
        // Let both sides run out their rounds.
        for (int r = round.load() + 1; r <= kRounds; ++r) {
            agent = new Agent;
            weak = agent;
            round.store(r, std::memory_order_release);
            while (finished.load(std::memory_order_acquire) != 2 * r)
                std::this_thread::yield();
        }
    }
    killer.join();
    releaser.join();
    EXPECT_TRUE(balanced);
}

} // namespace
