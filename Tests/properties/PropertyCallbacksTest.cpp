// Key callbacks, change notification, the pending queue and its flush.

#include "PropertyTestSupport.h"

#include "GameEngine/containers/Set.h"
#include "GameEngine/core/BlockPool.h"
#include "GameEngine/core/FunctionBase.h"
#include "GameEngine/core/String.h"
#include "GameEngine/meta/MetaIntrinsics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <map>
#include <functional>
#include <random>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace PropertyCallbacksTest {

using Log = std::vector<std::string>;

// Three keys are enough for these tests: Volume usually carries the change under test, while Speed
// and Title stand for a second key, a key nobody watches or a key that is absent.
const Symbol kVolume("Volume");
const Symbol kSpeed("Speed");
const Symbol kTitle("Title");

// "label=value": an int32 value in decimal, a String in quotes, "none"
// without a value, "?" for another type.
std::string Entry(const char* label, const void* value, MetaClassDescription* type) {
    std::string text = std::string(label) + "=";
    // The null test comes before the type is looked at, so an absent value gives "none" whatever
    // type comes with it, and nothing is dereferenced.
    if (!value)
        return text + "none";
    // Types are told apart by the address of their description, so an exact type is needed: a bool
    // or float value ends up as "?".
    if (type == GetMetaClassDescription<int32_t>())
        return text + std::to_string(*static_cast<const int32_t*>(value));
    if (type == GetMetaClassDescription<String>())
        return text + "\"" + static_cast<const String*>(value)->c_str() + "\"";
    return text + "?";
}

// A callback that runs a test's action. Equal to another probe of the same
// target and id.
class Probe final : public FunctionBase {
public:
    using Action = std::function<void(const void* value, MetaClassDescription* type)>;

    // The action may be null. Such a probe serves as a search pattern for HasKeyCallback and
    // RemoveKeyCallback and is built on the stack.
    Probe(void* target, int id, Action action) : mpTarget(target), mId(id), mAction(std::move(action)) {}

    // The action takes no part in the comparison, since a std::function cannot be compared. So
    // Probe(&a, 1, nullptr) finds the callback that Watch registered with &a and 1. A null pointer
    // or another kind of callback makes the dynamic_cast yield null, and the answer is false.
    bool Equals(const FunctionBase* other) const override {
        const auto* same = dynamic_cast<const Probe*>(other);
        return same && same->mpTarget == mpTarget && same->mId == mId;
    }
    // Only an identity: the probe does not read through this address, so tests can pass the
    // address of any local int to tell callbacks apart by target.
    void* GetTarget() const override { return mpTarget; }

    using FunctionBase::Call;
    // Overriding one Call would hide the base's other overloads of that name, hence the using
    // declaration before it.
    void Call(void* value, MetaClassDescription* type) override {
        // Calling an empty std::function throws, so a probe without an action does nothing here.
        if (mAction)
            mAction(value, type);
    }

private:
    void* mpTarget;
    int mId;
    Action mAction;
};

// Needs a non-null address of an int32 and checks neither. Actions that may see other types log
// through Entry instead.
int32_t IntOf(const void* value) { return *static_cast<const int32_t*>(value); }

// DestroySet is made public because actions kept in a case table call it through a
// PropertyCallbacks pointer, and a derived test class may not reach a protected member that way.
class PropertyCallbacks : public PropertyTest::PropertyFixture {
public:
    using PropertyTest::PropertyFixture::DestroySet;

protected:
    void TearDown() override {
        PropertyTest::PropertyFixture::TearDown();
        // The switch is static and outlives the sets of a test.
        // UnchangedWritesSwitchFollowsThePreferenceKey ends with it on; without this reset, equal
        // writes would notify in the tests that run after it.
        PropertySet::SetUnchangedWritesNotify(false);
    }

    // Logs every value the key's callbacks are given, under `label`.
    void Watch(PropertySet* set, Symbol key, const char* label, void* target = nullptr, int id = 0) {
        // Without a target the probe is bound to the set itself with id 0, so a second default
        // Watch on the same key would be equal to the first. Tests that need two distinct
        // callbacks pass a target or an id. The label is kept as a bare pointer and has to outlive
        // the callback, as a string literal does.
        set->AddKeyCallback(key, new Probe(target ? target : set, id, [this, label](const void* v, MetaClassDescription* t) {
                                mLog.push_back(Entry(label, v, t));
                            }));
    }
    void AddAction(PropertySet* set, Symbol key, Probe::Action action, void* target = nullptr, int id = 0) {
        // The action runs as late as the flush, so locals it captures by reference must live until
        // the callback is gone or can no longer be called. Tests that loop over cases destroy the
        // set or clear its callbacks at the end of each round for that reason.
        set->AddKeyCallback(key, new Probe(target ? target : set, id, std::move(action)));
    }

    // `child` gets `parent` as its last parent.
    void Inherit(PropertySet* child, PropertySet* parent) {
        // ASSERT_TRUE needs a function returning void and leaves only this helper on failure; the
        // calling test goes on. NewChildOf returns a pointer, so it leaves the check to this
        // function.
        ASSERT_TRUE(child->AddParent(parent->GetHandle(), PropertySet::eAddParent_CheckDuplicateChild));
    }
    // A new set whose only parent is `parent`.
    PropertySet* NewChildOf(PropertySet* parent) {
        PropertySet* child = NewSet();
        Inherit(child, parent);
        return child;
    }
    Log TakeLog() {
        Log taken;
        // The swap empties mLog while handing its lines over, so each expectation sees just the
        // calls made since the previous TakeLog.
        taken.swap(mLog);
        return taken;
    }

    // One log serves all the sets of a test, so the order of its lines also shows the order of
    // delivery between sets.
    Log mLog;
};

// ---- Registration ------------------------------------------------------------------

TEST_F(PropertyCallbacks, RecordsLiveWhileTheyHoldCallbacks) {
    BlockPool* const pool = BlockPool::FindByName("KeyCallbacks");
    ASSERT_NE(pool, nullptr);
    // The pool is found by name and may hold blocks from elsewhere, so the test compares with the
    // use measured here and not with zero.
    const uint32_t usedBefore = pool->GetUsedBytes();
    PropertySet* set = NewSet();
    int a = 0, b = 0;
    Watch(set, kVolume, "a", &a, 1);
    Watch(set, kVolume, "b", &b, 1);
    Watch(set, kSpeed, "a", &a, 1);
    // Three callbacks on two keys take two blocks: a record belongs to a key, and the second
    // callback on Volume joins the record of the first.
    EXPECT_EQ(pool->GetUsedBytes(), usedBefore + 2 * pool->GetBlockSize());

    // These patterns are not added to a set. The last one shares its target with patternA and
    // differs only in its id, which is enough to match nothing.
    const Probe patternA(&a, 1, nullptr), patternB(&b, 1, nullptr), unknown(&a, 2, nullptr);
    // A null pattern asks whether the key has any callback at all.
    EXPECT_TRUE(set->HasKeyCallback(kVolume, nullptr));
    EXPECT_TRUE(set->HasKeyCallback(kVolume, &patternB));
    EXPECT_FALSE(set->HasKeyCallback(kVolume, &unknown));
    EXPECT_FALSE(set->HasKeyCallback(kTitle, nullptr));
    EXPECT_FALSE(set->RemoveKeyCallback(kVolume, &unknown));
    EXPECT_FALSE(set->RemoveKeyCallback(kTitle, &patternA));

    // Volume's record survives while "b" is still in it and goes with the last callback. That
    // leaves one block, the record of Speed, above the starting level.
    EXPECT_TRUE(set->RemoveKeyCallback(kVolume, &patternA));
    EXPECT_TRUE(set->HasKeyCallback(kVolume, nullptr));
    EXPECT_TRUE(set->RemoveKeyCallback(kVolume, &patternB));
    EXPECT_FALSE(set->HasKeyCallback(kVolume, nullptr));
    EXPECT_EQ(pool->GetUsedBytes(), usedBefore + pool->GetBlockSize());

    set->ClearKeyCallbacks();
    EXPECT_FALSE(set->HasKeyCallback(kSpeed, nullptr));
    EXPECT_EQ(pool->GetUsedBytes(), usedBefore);
}

// Each case registers four callbacks in three records: the target on Volume and Speed, the other
// on Speed and Title. An empty Symbol stands for every key.
TEST_F(PropertyCallbacks, RemoveCallbacksOfOneTargetForOneKeyOrEveryKey) {
    struct Case {
        const char* name;
        Symbol key;
        // The expected result of RemoveCallbacksOf: whether it took anything away.
        bool removed;
        bool volumeLeft;   // the target's callback on Volume
        bool speedLeft;    // the target's callback on Speed
    };
    const Case cases[] = {
        {"one key", kVolume, true, false, true},
        {"every key", Symbol(), true, false, false},
        {"a key the target does not follow", kTitle, false, true, true},
    };
    BlockPool* const pool = BlockPool::FindByName("KeyCallbacks");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const uint32_t usedBefore = pool->GetUsedBytes();
        PropertySet* set = NewSet();
        int target = 0, other = 0;
        Watch(set, kVolume, "t", &target);
        Watch(set, kSpeed, "t", &target);
        Watch(set, kSpeed, "o", &other);
        Watch(set, kTitle, "o", &other);
        EXPECT_EQ(set->RemoveCallbacksOf(&target, c.key), c.removed);
        // Id 0 is the default that Watch used above, so these patterns match its probes.
        const Probe mine(&target, 0, nullptr), theirs(&other, 0, nullptr);
        EXPECT_EQ(set->HasKeyCallback(kVolume, &mine), c.volumeLeft);
        EXPECT_EQ(set->HasKeyCallback(kSpeed, &mine), c.speedLeft);
        EXPECT_TRUE(set->HasKeyCallback(kSpeed, &theirs));
        EXPECT_TRUE(set->HasKeyCallback(kTitle, &theirs));
        // The Volume record went with its only callback.
        EXPECT_EQ(set->HasKeyCallback(kVolume, nullptr), c.volumeLeft);
        // Speed and Title keep their records in each case, because the other target still follows
        // both; only Volume's record depends on the case. With "every key" the target leaves Speed
        // too, yet that record stays for the other callback, giving two blocks.
        EXPECT_EQ(pool->GetUsedBytes(), usedBefore + (c.volumeLeft ? 3 : 2) * pool->GetBlockSize());
        DestroySet(set);
        EXPECT_EQ(pool->GetUsedBytes(), usedBefore);
    }
}

// ---- Deferred delivery -------------------------------------------------------------

TEST_F(PropertyCallbacks, ChangesWaitForTheFlushAndArriveOnce) {
    PropertySet* set = NewSet();
    Watch(set, kVolume, "volume");
    // The flush counter is static and keeps running from test to test, so only its growth is
    // checked.
    const uint32_t flushes = PropertySet::GetFlushCount();

    set->SetKeyValue<int32_t>(kVolume, 1);
    set->SetKeyValue<int32_t>(kVolume, 2);
    set->SetKeyValue<int32_t>(kVolume, 3);
    set->SetKeyValue<int32_t>(kSpeed, 9);   // nobody follows it
    EXPECT_TRUE(mLog.empty());
    // The queue holds sets, not changes: three writes to one set make one entry. The callback
    // later gets the value held at the flush, so 1 and 2 are not delivered.
    EXPECT_EQ(PropertySet::GetPendingQueueLength(), 1u);
    EXPECT_TRUE(set->GetChangeState() & PropertySet::eChange_Queued);

    PropertySet::ProcessPendingCallbacks();
    EXPECT_EQ(TakeLog(), Log({"volume=3"}));
    EXPECT_EQ(PropertySet::GetPendingQueueLength(), 0u);
    EXPECT_EQ(set->GetChangeState(), 0u);
    EXPECT_EQ(PropertySet::GetFlushCount(), flushes + 1);

    // A flush that finds an empty queue calls nobody but still counts, which is why the counter
    // has grown by two.
    PropertySet::ProcessPendingCallbacks();
    EXPECT_TRUE(mLog.empty());
    EXPECT_EQ(PropertySet::GetFlushCount(), flushes + 2);
}

TEST_F(PropertyCallbacks, AddedAndRemovedKeysNotifyButMissingKeysAreNeverDelivered) {
    PropertySet* set = NewSet();
    Watch(set, kVolume, "volume");
    set->SetKeyValue<int32_t>(kVolume, 4);
    PropertySet::ProcessPendingCallbacks();
    EXPECT_EQ(TakeLog(), Log({"volume=4"}));

    // The removal marks the callbacks pending like any other change, but at the flush Volume has
    // no value here or in a parent, so nothing is handed over and the set just leaves the queue.
    EXPECT_TRUE(set->RemoveKey(kVolume));
    EXPECT_TRUE(set->GetChangeState() & PropertySet::eChange_CallbacksPending);
    PropertySet::ProcessPendingCallbacks();
    EXPECT_TRUE(mLog.empty());
    EXPECT_EQ(PropertySet::GetPendingQueueLength(), 0u);
}

TEST_F(PropertyCallbacks, InheritedKeysNotifyWhenTheChangeIsVisible) {
    // Sets: grandparent G, parents P1 then P2 of the child C; G is P1's parent.
    struct Case {
        const char* name;
        // Only the listed sets get a value of their own; the rest must find Volume through their
        // parents, if at all.
        std::vector<std::pair<int, int32_t>> held;   // set index (0 G, 1 P1, 2 P2, 3 C) and its value
        int changed;                                 // set whose value changes
        // A change is visible to the child when the changed set is the one that supplies its
        // value. The search goes down the first parent's whole line before the second parent: with
        // G holding 7 and P2 holding 2, the child sees 7, so a change in G is delivered.
        bool called;
    };
    const Case cases[] = {
        {"only the parent holds it", {{1, 1}}, 1, true},
        {"the child holds its own", {{1, 1}, {3, 5}}, 1, false},
        {"the second parent while the first supplies it", {{1, 1}, {2, 2}}, 2, false},
        {"the second parent alone", {{2, 2}}, 2, true},
        {"the first parent over the second", {{1, 1}, {2, 2}}, 1, true},
        {"a grandparent through the first parent", {{0, 7}}, 0, true},
        {"a grandparent hidden by the first parent", {{0, 7}, {1, 1}}, 0, false},
        {"a grandparent through the first parent over the second parent", {{0, 7}, {2, 2}}, 0, true},
        {"the child's own key", {{1, 1}, {3, 5}}, 3, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PropertySet* sets[4] = {NewSet(), NewSet(), NewSet(), NewSet()};
        Inherit(sets[1], sets[0]);
        Inherit(sets[3], sets[1]);
        Inherit(sets[3], sets[2]);
        for (const auto& [index, value] : c.held)
            sets[index]->SetKeyValue<int32_t>(kVolume, value);
        // Flushing before the callback is added uses up the setup writes, so the log can only hold
        // the change made below.
        PropertySet::ProcessPendingCallbacks();
        Watch(sets[3], kVolume, "child");

        // 40 differs from each value in the table, because writing an equal value would not notify
        // while the unchanged-writes switch is off.
        sets[c.changed]->SetKeyValue<int32_t>(kVolume, 40);
        PropertySet::ProcessPendingCallbacks();
        EXPECT_EQ(TakeLog(), c.called ? Log({"child=40"}) : Log());
        // Backwards, so that the child goes before its parents and P1 before G.
        for (int i = 3; i >= 0; --i)
            DestroySet(sets[i]);
    }
}

TEST_F(PropertyCallbacks, MarkKeyModifiedDeliversTheValueFoundThroughParents) {
    PropertySet* parent = NewSet();
    PropertySet* child = NewChildOf(parent);
    parent->SetKeyValue<int32_t>(kVolume, 6);
    PropertySet::ProcessPendingCallbacks();
    Watch(child, kVolume, "child");

    // Marking a key that can be found nowhere has no effect on the delivery. For Volume no value
    // is written after the flush: the mark alone causes the call, and the 6 is looked up in the
    // parent.
    child->MarkKeyModified(kSpeed);   // no such key
    child->MarkKeyModified(kVolume);
    PropertySet::ProcessPendingCallbacks();
    EXPECT_EQ(TakeLog(), Log({"child=6"}));
}

TEST_F(PropertyCallbacks, CallCallbacksOfKeyCountsItsCallsAndNeverDeliversAMissingValue) {
    PropertySet* parent = NewSet();
    PropertySet* set = NewChildOf(parent);
    parent->SetKeyValue<int32_t>(kVolume, 3);
    set->AddKeyInfo(kTitle);   // a key without a value
    PropertySet::ProcessPendingCallbacks();
    int other = 0;
    Watch(set, kVolume, "volume");
    // The separate target keeps this probe from being equal to the one added just before it, so
    // Volume has two callbacks and the expected count is 2.
    Watch(set, kVolume, "volume again", &other);
    Watch(set, kTitle, "title");
    Watch(set, kSpeed, "speed");

    struct Case {
        const char* name;
        Symbol key;
        int32_t calls;
        Log log;
    };
    const Case cases[] = {
        {"an inherited value", kVolume, 2, {"volume=3", "volume again=3"}},
        {"a key without a value", kTitle, 0, {}},
        {"no such key", kSpeed, 0, {}},
        {"no callbacks", Symbol("Unwatched"), 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The calls are made before the function returns, without a flush. A key that exists but
        // has no value counts as zero calls, just like a key that is absent.
        EXPECT_EQ(set->CallCallbacksOfKey(c.key), c.calls);
        EXPECT_EQ(TakeLog(), c.log);
    }
}

// ---- Changes made by callbacks -----------------------------------------------------

TEST_F(PropertyCallbacks, WritesFromACallbackArriveInTheNextPassUpToTenPasses) {
    struct Case {
        const char* name;
        int32_t stopAt;   // the callback writes value + 1 while below this
        size_t calls;
    };
    const Case cases[] = {
        {"settles after three passes", 3, 3},
        {"always writes: ten passes", 1000, PropertySet::kMaxDeliveryPasses},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PropertySet* set = NewSet();
        std::vector<int32_t> seen;
        AddAction(set, kVolume, [&, set](const void* value, MetaClassDescription*) {
            seen.push_back(IntOf(value));
            // With stopAt 3 the callback sees 1 and writes 2, sees 2 and writes 3, then sees 3 and
            // stops, which makes three calls. With 1000 it would go on, and the pass limit ends
            // the delivery.
            if (IntOf(value) < c.stopAt)
                set->SetKeyValue<int32_t>(kVolume, IntOf(value) + 1);
        });
        set->SetKeyValue<int32_t>(kVolume, 1);
        // Delivers the changes of this one set directly, without a flush, and returns the number
        // of calls made.
        EXPECT_EQ(set->CallModifiedKeyCallbacks(false), int32_t(c.calls));
        ASSERT_EQ(seen.size(), c.calls);
        // The values run 1, 2, 3 and so on without a gap or a repeat: each write made by the
        // callback gets one pass of its own.
        for (size_t i = 0; i < seen.size(); ++i)
            EXPECT_EQ(seen[i], int32_t(i + 1));
        // Whatever the tenth pass left is dropped, and the set is not queued.
        EXPECT_EQ(set->GetChangeState(), 0u);
        EXPECT_EQ(PropertySet::GetPendingQueueLength(), 0u);
        DestroySet(set);
    }
}

TEST_F(PropertyCallbacks, FlushBudgetIsAHundredFiftyStepsPerSetQueuedAtTheStart) {
    for (const size_t queuedAtStart : {1u, 2u}) {
        SCOPED_TRACE(queuedAtStart);
        // Two sets whose callbacks keep changing each other's key.
        PropertySet* first = NewSet();
        PropertySet* second = NewSet();
        int32_t calls = 0;
        // The two callbacks feed each other: first gets 0 and writes 1 to second, which writes 2
        // to first, and so on. The values keep growing, so each write is a real change and the
        // exchange would not end by itself.
        AddAction(first, kVolume, [&, second](const void* value, MetaClassDescription*) {
            ++calls;
            second->SetKeyValue<int32_t>(kVolume, IntOf(value) + 1);
        });
        AddAction(second, kVolume, [&, first](const void* value, MetaClassDescription*) {
            ++calls;
            first->SetKeyValue<int32_t>(kVolume, IntOf(value) + 1);
        });
        first->SetKeyValue<int32_t>(kVolume, 0);
        if (queuedAtStart == 2)
            second->SetKeyValue<int32_t>(kVolume, 0);
        ASSERT_EQ(PropertySet::GetPendingQueueLength(), queuedAtStart);

        PropertySet::ProcessPendingCallbacks();
        // The budget is fixed by the sets queued when the flush begins; sets queued again on the
        // way do not raise it. Each step here delivers one set with one call, so calls equal
        // steps.
        EXPECT_EQ(calls, int32_t(PropertySet::kFlushStepsPerQueuedSet * queuedAtStart));
        // Only one entry is left even when both sets were queued at the start: a write to a set
        // that is already waiting joins its entry, and from then on just one of the two has a
        // change to deliver.
        EXPECT_EQ(PropertySet::GetPendingQueueLength(), 1u);

        // What is left waits for the next flush, which has its own budget.
        calls = 0;
        PropertySet::ProcessPendingCallbacks();
        // In both rounds a single set was left waiting, so the second flush has the budget of one
        // set.
        EXPECT_EQ(calls, PropertySet::kFlushStepsPerQueuedSet);
        // Both sets must go within the round: one still has a change pending, and their callbacks
        // refer to the local call counter.
        DestroySet(second);
        DestroySet(first);
        EXPECT_EQ(PropertySet::GetPendingQueueLength(), 0u);
    }
}

TEST_F(PropertyCallbacks, RemovingTheKeyInsideItsCallbackWaitsForTheCallbacksToReturn) {
    PropertySet* parent = NewSet();
    PropertySet* set = NewChildOf(parent);
    parent->SetKeyValue<int32_t>(kVolume, 100);
    set->SetKeyValue<int32_t>(kVolume, 1);
    PropertySet::ProcessPendingCallbacks();

    bool removed = false;
    AddAction(set, kVolume, [&, set](const void* value, MetaClassDescription* type) {
        mLog.push_back(Entry("remover", value, type));
        // Only the value 2 triggers the removal. The later delivery of the parent's 100 comes
        // through the same callback and must merely be logged.
        if (IntOf(value) == 2) {
            removed = set->RemoveKey(kVolume);
            // RemoveKey has already reported success, yet the key is still there, so the callback
            // that follows can be given the value 2.
            EXPECT_TRUE(set->ExistKey(kVolume, false));
        }
    });
    Watch(set, kVolume, "after");
    set->SetKeyValue<int32_t>(kVolume, 2);
    PropertySet::ProcessPendingCallbacks();
    EXPECT_TRUE(removed);
    // The false argument leaves parents out of the search. The parent still holds 100, so a search
    // that included it would find the key.
    EXPECT_FALSE(set->ExistKey(kVolume, false));
    // Both callbacks had the value; the removal then uncovered the parent's.
    EXPECT_EQ(TakeLog(), Log({"remover=2", "after=2", "remover=100", "after=100"}));
}

// The counterpart of the test before it: with no parent to supply another value, the removal
// leaves nothing to deliver, so there is no second pass. The immediate run reaches the callback
// inside the write, the deferred run in the flush.
TEST_F(PropertyCallbacks, RemovingAKeyOnlyThisSetHeldCallsNobody) {
    for (const bool immediate : {false, true}) {
        SCOPED_TRACE(immediate ? "immediate" : "deferred");
        PropertySet* set = NewSet();
        set->SetKeyValue<int32_t>(kVolume, 1);
        PropertySet::ProcessPendingCallbacks();
        if (immediate)
            set->SetFlags(PropertySet::eFlag_ImmediateCallbacks);
        AddAction(set, kVolume, [&, set](const void* value, MetaClassDescription* type) {
            mLog.push_back(Entry("remover", value, type));
            set->RemoveKey(kVolume);
        });
        set->SetKeyValue<int32_t>(kVolume, 2);
        PropertySet::ProcessPendingCallbacks();
        EXPECT_FALSE(set->ExistKey(kVolume, false));
        EXPECT_EQ(TakeLog(), Log({"remover=2"}));
        EXPECT_EQ(PropertySet::GetPendingQueueLength(), 0u);
        DestroySet(set);
    }
}

// Callbacks that take things away while a delivery runs. Records, keys and
// sets live in block pools, where ASan does not see a block used after it
// was freed; so right after each action a new set with a callback and a
// pending change takes the freed blocks over, and a delivery that still
// used the old ones would disturb it or skip what follows.
TEST_F(PropertyCallbacks, CallbacksMayRemoveCallbacksKeysAndSetsDuringDelivery) {
    // What an action may work on. The test pointer is there so that an action can destroy sets
    // through the fixture, which keeps track of them.
    struct World {
        PropertySet* parent;
        PropertySet* set;
        PropertyCallbacks* test;
    };
    // Whether the set itself holds Volume afterwards. It is left unchecked where the set has been
    // destroyed, and where the parent held the key from the start.
    enum KeyAfter { kGone, kKept, kUnchecked };
    struct Case {
        const char* name;
        bool inherited;   // the parent holds the value
        std::function<void(World&)> action;
        Log log;
        KeyAfter volumeAfter = kKept;
    };
    // Blocks of the pools that ASan does not watch: every case gives all back.
    const auto usedBlocks = [] {
        // Taken before and after each case, in a fixed order of pools, so that two snapshots can
        // be compared directly.
        std::vector<uint32_t> used;
        for (const char* pool : {"PropertySet", "KeyInfo", "KeyCallbacks"})
            used.push_back(BlockPool::FindByName(pool)->GetUsedBytes());
        return used;
    };
    // Only the addresses matter: they give each callback its own target, by which the actions
    // below pick the ones to remove.
    int second = 0, third = 0, speed = 0;
    // Each log follows one order: the callbacks of Volume as they were added, then Speed, then the
    // fresh set, which joins the queue during the flush and is served by the same flush. A line
    // absent from that row is a callback the action took away. When the value is replaced, the
    // rest of Volume's callbacks wait for the next pass, so Speed comes before "second".
    const Case cases[] = {
        {"removes itself", false,
         [](World& w) {
             // Target and id are those the acting callback is registered with below, so it removes
             // itself while it runs.
             const Probe self(w.set, 1, nullptr);
             w.set->RemoveKeyCallback(kVolume, &self);
         },
         {"first", "second=2", "third=2", "speed=2", "fresh=7"}},
        {"removes the callback after it", false,
         [&](World& w) {
             const Probe next(&second, 0, nullptr);
             w.set->RemoveKeyCallback(kVolume, &next);
         },
         {"first", "third=2", "speed=2", "fresh=7"}},
        {"removes every callback of its key", false,
         [&](World& w) {
             w.set->RemoveCallbacksOf(&second, Symbol());
             w.set->RemoveCallbacksOf(&third, Symbol());
             w.set->RemoveCallbacksOf(w.set, kVolume);
         },
         {"first", "speed=2", "fresh=7"}},
        {"removes the callbacks of the next key", false,
         [&](World& w) { w.set->RemoveCallbacksOf(&speed, kSpeed); },
         {"first", "second=2", "third=2", "fresh=7"}},
        {"clears every callback", false, [](World& w) { w.set->ClearKeyCallbacks(); }, {"first", "fresh=7"}},
        {"destroys the set", false, [](World& w) { w.test->DestroySet(w.set); }, {"first", "fresh=7"}, kUnchecked},
        {"destroys the parent that holds the key", true, [](World& w) { w.test->DestroySet(w.parent); },
         {"first", "speed=2", "fresh=7"}, kUnchecked},
        // The running key goes when its callbacks return; Speed goes at once.
        {"clears the keys of the set", false, [](World& w) { w.set->ClearKeys(false); },
         {"first", "second=2", "third=2", "fresh=7"}, kGone},
        {"replaces the value with another type", false,
         [](World& w) { w.set->SetKeyValue<String>(kVolume, String("loud")); },
         {"first", "speed=2", "first", "second=\"loud\"", "third=\"loud\"", "fresh=7"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint32_t> usedBefore = usedBlocks();
        World world{NewSet(), NewSet(), this};
        Inherit(world.set, world.parent);
        PropertySet* const holder = c.inherited ? world.parent : world.set;
        // The values 1 are flushed before any callback exists. What the log shows therefore comes
        // from the writes of 2 further down.
        holder->SetKeyValue<int32_t>(kVolume, 1);
        world.set->SetKeyValue<int32_t>(kSpeed, 1);
        PropertySet::ProcessPendingCallbacks();

        bool acted = false;
        AddAction(world.set, kVolume,
                  [&](const void*, MetaClassDescription*) {
                      mLog.push_back("first");
                      // The callback may run again, as after the change of type, where it logs
                      // "first" twice. The flag keeps the action and the fresh set to a single
                      // time.
                      if (acted)
                          return;
                      acted = true;
                      c.action(world);
                      // Created straight after the action, while the delivery is still on the
                      // stack. The line "fresh=7" in each expected log shows that the new set's
                      // callback and pending change came through the rest of the delivery intact.
                      PropertySet* fresh = NewSet();
                      Watch(fresh, kVolume, "fresh");
                      fresh->SetKeyValue<int32_t>(kVolume, 7);
                  },
                  world.set, 1);
        Watch(world.set, kVolume, "second", &second);
        Watch(world.set, kVolume, "third", &third);
        Watch(world.set, kSpeed, "speed", &speed);
        holder->SetKeyValue<int32_t>(kVolume, 2);
        world.set->SetKeyValue<int32_t>(kSpeed, 2);
        PropertySet::ProcessPendingCallbacks();
        EXPECT_EQ(TakeLog(), c.log);
        EXPECT_EQ(PropertySet::GetPendingQueueLength(), 0u);
        // Tested first because world.set may point to a destroyed set, which must not be touched.
        if (c.volumeAfter != kUnchecked) {
            EXPECT_EQ(world.set->ExistKey(kVolume, false), c.volumeAfter == kKept);
        }
        // Removes what the case left over, the fresh set included, before the pools are compared.
        // The callbacks refer to locals of this round and have to go with it.
        DestroySets();
        EXPECT_EQ(usedBlocks(), usedBefore);
    }
}

// Replacing a String gives up the old text's heap block, so "second" may not be handed the address
// from the first pass. It is passed over in that pass and gets the new title in the next one,
// which is why the log has two lines for "first" and only one for "second".
TEST_F(PropertyCallbacks, HeapValuesReplacedByAnEarlierCallbackReachTheLaterOnesNextPass) {
    PropertySet* set = NewSet();
    AddAction(set, kTitle, [&, set](const void* value, MetaClassDescription* type) {
        mLog.push_back(Entry("first", value, type));
        // True for the first title only, so the second pass does not write again and the delivery
        // settles.
        if (*static_cast<const String*>(value) == String("a rather long title that needs a heap block"))
            set->SetKeyValue<String>(kTitle, String("another long title, also kept in a heap block"));
    });
    Watch(set, kTitle, "second");
    set->SetKeyValue<String>(kTitle, String("a rather long title that needs a heap block"));
    PropertySet::ProcessPendingCallbacks();
    EXPECT_EQ(TakeLog(), Log({"first=\"a rather long title that needs a heap block\"",
                              "first=\"another long title, also kept in a heap block\"",
                              "second=\"another long title, also kept in a heap block\""}));
}

// ---- Filtered calls ----------------------------------------------------------------

TEST_F(PropertyCallbacks, CallAllCallbacksForOneTargetLeavesTheOthersPending) {
    PropertySet* set = NewSet();
    int mine = 0, theirs = 0;
    Watch(set, kVolume, "mine", &mine);
    Watch(set, kVolume, "theirs", &theirs);
    Watch(set, kSpeed, "theirs", &theirs);
    set->SetKeyValue<int32_t>(kSpeed, 1);   // Speed exists, Title does not
    PropertySet::ProcessPendingCallbacks();
    TakeLog();

    set->SetKeyValue<int32_t>(kVolume, 3);
    // Calls the target's callback at once but leaves the change pending. The flush that follows
    // therefore calls "mine" a second time with the same 3, along with "theirs".
    set->CallAllCallbacks(&mine);
    EXPECT_EQ(TakeLog(), Log({"mine=3"}));
    PropertySet::ProcessPendingCallbacks();
    EXPECT_EQ(TakeLog(), Log({"mine=3", "theirs=3"}));

    // Without a target every callback of every key present is called.
    set->CallAllCallbacks(nullptr);
    EXPECT_EQ(TakeLog(), Log({"mine=3", "theirs=3", "theirs=1"}));

    // A set of target addresses, for choosing several targets in one call. It holds one here,
    // which follows both keys, so Volume and Speed are both delivered to it.
    Set<void*, std::less<void*>> targets;
    targets.insert(&theirs);
    set->CallCallbacksOfTargets(targets);
    EXPECT_EQ(TakeLog(), Log({"theirs=3", "theirs=1"}));
    // The direct calls left nothing pending behind them, so this flush has nothing to deliver.
    PropertySet::ProcessPendingCallbacks();
    EXPECT_TRUE(mLog.empty());
}

TEST_F(PropertyCallbacks, CallAllCallbacksSkipsKeysOfSetsThatAreNotPropagated) {
    PropertySet* parent = NewSet();
    PropertySet* set = NewChildOf(parent);
    parent->SetKeyValue<int32_t>(kVolume, 1);
    set->SetKeyValue<int32_t>(kSpeed, 2);
    PropertySet::ProcessPendingCallbacks();
    Watch(set, kVolume, "volume");
    Watch(set, kSpeed, "speed");
    // Set only after the parent's value has been written and flushed. From here on the full call
    // passes over keys that come from this parent, while the set's own Speed is still delivered.
    parent->SetFlags(PropertySet::eFlag_NotPropagated);
    set->CallAllCallbacks(nullptr);
    EXPECT_EQ(TakeLog(), Log({"speed=2"}));
    // Both callbacks were added without a target and so are bound to the set itself. The filter
    // would accept both, which leaves the parent's flag as the reason Volume is missing.
    set->CallAllCallbacks(set);
    EXPECT_EQ(TakeLog(), Log({"speed=2"}));
}

// ---- Immediate sets ----------------------------------------------------------------

TEST_F(PropertyCallbacks, ImmediateSetsCallInsideTheWriteAfterNotifyingTheirChildren) {
    PropertySet* parent = NewSet();
    PropertySet* child = NewChildOf(parent);
    parent->SetFlags(PropertySet::eFlag_ImmediateCallbacks);
    std::vector<bool> childPending;
    AddAction(parent, kVolume, [&, child](const void* value, MetaClassDescription* type) {
        mLog.push_back(Entry("parent", value, type));
        // Notes the child's state while the parent's callback runs. A pending child at this moment
        // proves that the change is passed down before the parent calls its own callbacks.
        childPending.push_back(child->GetChangeState() & PropertySet::eChange_CallbacksPending);
    });
    Watch(child, kVolume, "child");

    // No flush follows, yet the child's line is in the log as well: the child does not have the
    // immediate flag, but its delivery is completed before the parent's write returns.
    parent->SetKeyValue<int32_t>(kVolume, 5);
    EXPECT_EQ(TakeLog(), Log({"parent=5", "child=5"}));
    EXPECT_EQ(childPending, std::vector<bool>({true}));
    EXPECT_EQ(PropertySet::GetPendingQueueLength(), 0u);

    // A reason with the no-immediate bit queues instead.
    PropertySet* owner = nullptr;
    PropertySet::KeyInfo* key = parent->GetKeyInfo(kVolume, &owner, PropertySet::eLookup_Local);
    ASSERT_NE(key, nullptr);
    // Sent by hand with the parent's own key record and no change of value, so the 5 delivered
    // later is the value that was already there.
    parent->NotifyKeyChanged(PropertySet::eNotify_ValueSet | PropertySet::eNotify_NoImmediate, parent, key);
    EXPECT_TRUE(mLog.empty());
    // The child was queued while the parent passed the change on.
    EXPECT_EQ(PropertySet::GetPendingQueueLength(), 2u);
    // The flush follows the queue order, and the child was queued first, so the two lines come in
    // the reverse of the order seen in the immediate write.
    PropertySet::ProcessPendingCallbacks();
    EXPECT_EQ(TakeLog(), Log({"child=5", "parent=5"}));
}

TEST_F(PropertyCallbacks, ImmediateSetWritingItsOwnKeyDoesNotCallItselfRecursively) {
    PropertySet* set = NewSet();
    set->SetFlags(PropertySet::eFlag_ImmediateCallbacks);
    int32_t depth = 0, deepest = 0, calls = 0;
    AddAction(set, kVolume, [&, set](const void* value, MetaClassDescription*) {
        ++calls;
        ++depth;
        deepest = std::max(deepest, depth);
        // If this write called the callback from within itself, depth would reach 2. Instead the
        // change waits for the next pass of the delivery already running.
        set->SetKeyValue<int32_t>(kVolume, IntOf(value) + 1);
        --depth;
    });
    set->SetKeyValue<int32_t>(kVolume, 0);
    EXPECT_EQ(deepest, 1);
    // The callback writes a new value on each call, so only the pass limit stops it; the last
    // value written is not delivered, and the set is not queued for it either.
    EXPECT_EQ(calls, PropertySet::kMaxDeliveryPasses);
    EXPECT_EQ(PropertySet::GetPendingQueueLength(), 0u);
}

TEST_F(PropertyCallbacks, ImmediateSetDestroyedByItsCallbackInsideTheWrite) {
    PropertySet* parent = NewSet();
    PropertySet* child = NewChildOf(parent);
    parent->SetFlags(PropertySet::eFlag_ImmediateCallbacks);
    AddAction(parent, kVolume, [&, parent](const void* value, MetaClassDescription* type) {
        mLog.push_back(Entry("parent", value, type));
        // The set goes away inside its own SetKeyValue. From here on the test no longer uses the
        // parent pointer, and "parent again" must not be called.
        DestroySet(parent);
    });
    Watch(parent, kVolume, "parent again");
    Watch(child, kVolume, "child");

    // The write still reports success although the set no longer exists when it returns.
    EXPECT_TRUE(parent->SetKeyValue<int32_t>(kVolume, 1));
    EXPECT_EQ(TakeLog(), Log({"parent=1"}));
    // The child had been told, but the key it inherited went with the parent.
    PropertySet::ProcessPendingCallbacks();
    EXPECT_TRUE(mLog.empty());
    EXPECT_EQ(PropertySet::GetPendingQueueLength(), 0u);
    EXPECT_TRUE(child->GetParentList().empty());
}

// Here the callback runs inside RemoveKey, so the set is destroyed in the middle of the removal,
// which must then stop without touching the set or its key again.
TEST_F(PropertyCallbacks, ImmediateSetDestroyedByItsCallbackWhileItsKeyIsRemoved) {
    PropertySet* set = NewSet();
    set->SetKeyValue<int32_t>(kVolume, 1);
    set->SetFlags(PropertySet::eFlag_ImmediateCallbacks);
    PropertySet* reused = nullptr;
    AddAction(set, kVolume, [&, set](const void*, MetaClassDescription*) {
        DestroySet(set);
        // The freed set and key blocks go straight to a new set and key.
        reused = NewSet();
        reused->SetKeyValue<int32_t>(kVolume, 99);
    });

    EXPECT_TRUE(set->RemoveKey(kVolume));
    // Shows that the callback did run during the removal; without it the checks below would have
    // no set to look at.
    ASSERT_NE(reused, nullptr);
    int32_t value = 0;
    // A removal that carried on would be working on blocks now owned by the new set and could take
    // Volume away from it, so both the key and its 99 must still be there.
    EXPECT_TRUE(reused->GetKeyValue<int32_t>(kVolume, value, 0)) << "the removal went on in the destroyed set";
    EXPECT_EQ(value, 99);
}

// ---- Modification tracking ----------------------------------------------------------

TEST_F(PropertyCallbacks, KeylessNotificationsMarkOnlyTrackingSets) {
    PropertySet* root = NewSet();
    PropertySet* tracking = NewChildOf(root);
    PropertySet* plain = NewChildOf(root);
    tracking->SetFlags(PropertySet::eFlag_TrackModifications);
    Watch(tracking, kVolume, "tracking");

    // The null key says that no particular key changed. The notification passes down from the
    // root, but there is no key to deliver, so the child with a callback on Volume is not queued.
    root->NotifyKeyChanged(PropertySet::eNotify_ParentAdded, root, nullptr);
    // Compared as a whole, not bit by bit: the modified bit is set, and the pending and queued
    // bits are not.
    EXPECT_EQ(tracking->GetChangeState(), uint32_t(PropertySet::eChange_Modified));
    EXPECT_EQ(plain->GetChangeState(), 0u);
    EXPECT_EQ(PropertySet::GetPendingQueueLength(), 0u);

    // Delivery keeps the modified bit of a tracking set.
    root->SetFlags(PropertySet::eFlag_TrackModifications);
    root->NotifyKeyChanged(PropertySet::eNotify_ParentAdded, root, nullptr);
    // Nothing is pending, so no call is made, and the delivery that clears a plain set's state
    // leaves the modified bit alone here.
    EXPECT_EQ(root->CallModifiedKeyCallbacks(true), 0);
    EXPECT_EQ(root->GetChangeState(), uint32_t(PropertySet::eChange_Modified));
    EXPECT_EQ(tracking->GetChangeState(), uint32_t(PropertySet::eChange_Modified));
    EXPECT_EQ(plain->GetChangeState(), 0u);
    EXPECT_TRUE(mLog.empty());
}

// ---- Callback objects --------------------------------------------------------------

TEST_F(PropertyCallbacks, KeyFunctionsWriteTheDeliveredValueIntoTheirKey) {
    PropertySet* source = NewSet();
    PropertySet* target = NewSet();
    // CreateKeyFunction makes a callback that writes the value it is given into a key of the set
    // it was created on. This one writes into the set whose delivery is running, which must work
    // as well as writing into another set.
    source->AddKeyCallback(kVolume, source->CreateKeyFunction(kSpeed));   // same set
    source->AddKeyCallback(kVolume, target->CreateKeyFunction(kVolume));
    source->SetKeyValue<int32_t>(kVolume, 8);
    PropertySet::ProcessPendingCallbacks();
    int32_t value = 0;
    EXPECT_TRUE(source->GetKeyValue<int32_t>(kSpeed, value, 0));
    EXPECT_EQ(value, 8);
    EXPECT_TRUE(target->GetKeyValue<int32_t>(kVolume, value, 0));
    EXPECT_EQ(value, 8);

    // A source key without a value takes the value away.
    source->RemoveKey(kVolume);
    // Removing the key and adding it again gives a key that is present but has no value.
    // CallAllCallbacks does hand that on, unlike CallCallbacksOfKey, and the target keeps its key
    // but loses the value.
    source->AddKeyInfo(kVolume);
    source->CallAllCallbacks(nullptr);
    EXPECT_TRUE(target->ExistKey(kVolume, false));
    EXPECT_EQ(target->GetKeyValueAddress(kVolume, false), nullptr);

    // Key functions are equal when both the set and the key are the same. These three are only
    // compared and not added to a set, so the test deletes them itself at the end.
    FunctionBase* const same = target->CreateKeyFunction(kVolume);
    FunctionBase* const otherKey = target->CreateKeyFunction(kSpeed);
    FunctionBase* const otherSet = source->CreateKeyFunction(kVolume);
    EXPECT_TRUE(same->Equals(same));
    EXPECT_FALSE(same->Equals(otherKey));
    EXPECT_FALSE(same->Equals(otherSet));
    // Finds the callback added near the top of the test by equality, since this is another object
    // for the same set and key.
    EXPECT_TRUE(source->RemoveKeyCallback(kVolume, same));
    // Key functions are bound to the set they write into.
    EXPECT_TRUE(source->RemoveCallbacksOf(source, kVolume));
    EXPECT_FALSE(source->HasKeyCallback(kVolume, nullptr));
    delete same;
    delete otherKey;
    delete otherSet;
}

TEST_F(PropertyCallbacks, UnchangedWritesSwitchFollowsThePreferenceKey) {
    const Symbol key("Enable Callbacks For Unchanged Key Sets");
    PropertySet* preferences = NewSet();
    preferences->SetKeyValue<bool>(key, true);
    PropertySet::ProcessPendingCallbacks();
    ASSERT_FALSE(PropertySet::GetUnchangedWritesNotify());

    // Attaching reads the value already stored: the preference was written and flushed earlier, so
    // no change is left that could turn the switch on later.
    PropertySet::AttachUnchangedWritesSwitch(*preferences);
    EXPECT_TRUE(PropertySet::GetUnchangedWritesNotify());
    preferences->SetKeyValue<bool>(key, false);
    EXPECT_TRUE(PropertySet::GetUnchangedWritesNotify());   // not before the flush
    PropertySet::ProcessPendingCallbacks();
    EXPECT_FALSE(PropertySet::GetUnchangedWritesNotify());

    // With the switch on, an equal value written again notifies.
    PropertySet* set = NewSet();
    Watch(set, kVolume, "volume");
    for (const bool on : {false, true}) {
        preferences->SetKeyValue<bool>(key, on);
        // The preference reaches the switch only through its callback, so it needs a flush of its
        // own before the writes that depend on it.
        PropertySet::ProcessPendingCallbacks();
        set->SetKeyValue<int32_t>(kVolume, 1);
        PropertySet::ProcessPendingCallbacks();
        // The first write of 1 may or may not notify, depending on the round, so its result is
        // thrown away. What counts is the second write, which finds the value 1 in place: silent
        // with the switch off, one line with it on.
        TakeLog();
        set->SetKeyValue<int32_t>(kVolume, 1);
        PropertySet::ProcessPendingCallbacks();
        EXPECT_EQ(TakeLog(), on ? Log({"volume=1"}) : Log()) << on;
    }

    PropertySet::DetachUnchangedWritesSwitch(*preferences);
    EXPECT_FALSE(preferences->HasKeyCallback(key, nullptr));
    // Detaching leaves the switch as it was, which is on. This change no longer reaches it.
    preferences->SetKeyValue<bool>(key, false);
    PropertySet::ProcessPendingCallbacks();
    EXPECT_TRUE(PropertySet::GetUnchangedWritesNotify());
}

TEST_F(PropertyCallbacks, DetachingScriptCallbacksClearsTheFlagAndTellsTheScriptLayer) {
    // Records the set whose script callbacks were detached.
    struct Detacher final : PropertyScriptService {
        void DetachScriptCallbacks(PropertySet* set) override { mpDetached = set; }
        void ReleaseScriptObject(HandleObjectInfo*) override {}
        PropertySet* mpDetached = nullptr;
    } script;
    PropertySet* set = NewSet();
    set->SetFlags(PropertySet::eFlag_ScriptKeyCallbacks);
    // Called before a script service is installed: the flag is cleared all the same.
    set->DetachScriptKeyCallbacks();
    EXPECT_FALSE(set->HasFlags(PropertySet::eFlag_ScriptKeyCallbacks));

    // Installed for the rest of the test. The service object is declared earlier and so outlives
    // this guard. The flag is already clear at the second call, and the service is told
    // nevertheless.
    const ScopedService<PropertyScriptService> installed(script);
    set->DetachScriptKeyCallbacks();
    EXPECT_EQ(script.mpDetached, set);
}

// ---- Destruction -------------------------------------------------------------------

TEST_F(PropertyCallbacks, DestroyedSetsLeaveTheQueue) {
    PropertySet* first = NewSet();
    PropertySet* second = NewSet();
    Watch(first, kVolume, "first");
    Watch(second, kVolume, "second");
    first->SetKeyValue<int32_t>(kVolume, 1);
    second->SetKeyValue<int32_t>(kVolume, 2);
    ASSERT_EQ(PropertySet::GetPendingQueueLength(), 2u);
    // The first set is destroyed while it waits in the queue. It has to take its entry with it, or
    // the flush would reach a set that is gone; the entry of the second set stays.
    DestroySet(first);
    EXPECT_EQ(PropertySet::GetPendingQueueLength(), 1u);
    PropertySet::ProcessPendingCallbacks();
    EXPECT_EQ(TakeLog(), Log({"second=2"}));
}

// Writes of bools, int32s, floats and doubles (NaNs of two payloads, -0 and
// 0 among them) in random order to an immediate set and to a queued set,
// with the unchanged-writes switch flipped now and then, against a model
// that keeps each key's type and bytes: a write is delivered, once, exactly
// when the type or the bytes change (or the switch is on), the value handed
// over has the written bytes, and the key holds them afterwards; with three
// keys and with one.
TEST_F(PropertyCallbacks, PlainWritesNotifyExactlyWhenTheBytesChange) {
    // The null type of a new entry matches no written type, so the first write of a key counts as
    // a change, even one whose bytes are all zero.
    struct Written {
        MetaClassDescription* type = nullptr;
        uint64_t bits = 0;
    };
    // Copies the value's bytes over a zeroed 64-bit number, so values shorter than eight bytes are
    // padded with zeros, and a type larger than that must not be passed. The expected bits below
    // agree with this on a little-endian machine.
    const auto bitsOf = [](const void* value, MetaClassDescription* type) {
        uint64_t bits = 0;
        std::memcpy(&bits, value, type->mClassSize);
        return bits;
    };
    const Symbol keys[] = {kVolume, kSpeed, kTitle};
    // Values for which == and a comparison of bytes disagree: 0 and -0 are equal but differ in the
    // sign bit, while a NaN is unequal to itself although its bytes are the same. The bytes
    // decide.
    const float floats[] = {0.0f, -0.0f, 1.0f, std::bit_cast<float>(0x7fc00000u), std::bit_cast<float>(0x7fc00001u)};
    const double doubles[] = {0.0, -0.0, 2.5, std::bit_cast<double>(0x7ff8000000000001ull)};
    // A set with one key (one callback record) takes the lone-record delivery.
    for (const auto& [bImmediate, keyCount] : {std::pair{true, 3u}, {false, 3u}, {true, 1u}, {false, 1u}}) {
        SCOPED_TRACE(bImmediate ? "immediate" : "queued");
        SCOPED_TRACE(keyCount);
        const std::span<const Symbol> used(keys, keyCount);
        PropertySet* const set = NewSet();
        if (bImmediate)
            set->SetFlags(PropertySet::eFlag_ImmediateCallbacks);
        std::vector<std::string> delivered;
        for (const Symbol& key : used)
            AddAction(set, key, [&delivered, &bitsOf, key](const void* value, MetaClassDescription* type) {
                // A line is the key's CRC modulo 1000, a colon and the bits in decimal, the same
                // form the model writes below.
                delivered.push_back(std::to_string(key.GetCRC() % 1000) + ":" + std::to_string(bitsOf(value, type)));
            });
        std::map<uint64_t, Written> model;
        std::vector<std::string> expected;
        // The fixed seed gives each run of the test the same writes, so a failure can be repeated.
        std::mt19937 random(7);
        for (int i = 0; i < 3000; ++i) {
            const Symbol key = used[random() % keyCount];
            if (random() % 50 == 0)
                PropertySet::SetUnchangedWritesNotify(!PropertySet::GetUnchangedWritesNotify());
            Written write;
            // Null until the key has been written once. The fifth choice below needs a stored
            // value, so it is drawn only when this is set.
            const PropertySet::KeyInfo* const before = set->GetKeyInfo(key, nullptr, PropertySet::eLookup_Local);
            switch (random() % (before ? 5 : 4)) {
            case 4: {
                // The key's own value, written from its storage.
                MetaClassDescription* const type = before->mValue.GetType();
                const void* const own = before->mValue.GetValueAddress();
                // The bits are read before the write, because source and destination are the same
                // storage. Type and bytes stay equal, so this write is delivered only while the
                // switch is on.
                write = {type, bitsOf(own, type)};
                set->SetKeyValue(key, own, type, true);
                break;
            }
            case 0: {
                const bool value = random() % 2;
                write = {GetMetaClassDescription<bool>(), uint64_t(value)};
                set->SetKeyValue<bool>(key, value);
                break;
            }
            case 1: {
                const int32_t value = int32_t(random() % 3) - 1;
                // The cast to uint32_t comes first so that -1 becomes 4294967295 with zeros above
                // it, as bitsOf gives it; widening the signed value directly would fill the upper
                // half with ones.
                write = {GetMetaClassDescription<int32_t>(), uint64_t(uint32_t(value))};
                set->SetKeyValue<int32_t>(key, value);
                break;
            }
            case 2: {
                const float value = floats[random() % std::size(floats)];
                write = {GetMetaClassDescription<float>(), std::bit_cast<uint32_t>(value)};
                set->SetKeyValue<float>(key, value);
                break;
            }
            default: {
                const double value = doubles[random() % std::size(doubles)];
                write = {GetMetaClassDescription<double>(), std::bit_cast<uint64_t>(value)};
                set->SetKeyValue<double>(key, value);
                break;
            }
            }
            Written& held = model[key.GetCRC()];
            // The switch counts as it stands at the moment of the write, which holds for the
            // queued set too, although its delivery comes later.
            if (held.type != write.type || held.bits != write.bits || PropertySet::GetUnchangedWritesNotify()) {
                held = write;
                expected.push_back(std::to_string(key.GetCRC() % 1000) + ":" + std::to_string(write.bits));
            }
            if (!bImmediate && random() % 4 == 0) {
                // The flush delivers each changed key once, in record order, with its latest value.
                PropertySet::ProcessPendingCallbacks();
                std::vector<std::string> flushed;
                for (const Symbol& watched : used) {
                    std::string last;
                    const std::string prefix = std::to_string(watched.GetCRC() % 1000) + ":";
                    // Collapses the lines gathered since the last flush to one for each changed
                    // key, with the model's current bits. Volume written as 1 and then 2, and
                    // Speed as 3, give Volume:2 and Speed:3. The order is that of the used keys,
                    // in which the callbacks were added.
                    for (const std::string& line : expected)
                        if (line.rfind(prefix, 0) == 0)
                            last = prefix + std::to_string(model[watched.GetCRC()].bits);
                    if (!last.empty())
                        flushed.push_back(last);
                }
                expected = std::move(flushed);
                EXPECT_EQ(expected, delivered) << i;
                expected.clear();
                delivered.clear();
            }
            // Looked up afresh after each write, since the key may have been created or have
            // changed its type, and compared whether or not the write was delivered.
            const PropertySet::KeyInfo* const info = set->GetKeyInfo(key, nullptr, PropertySet::eLookup_Local);
            ASSERT_NE(nullptr, info);
            ASSERT_EQ(write.type, info->mValue.GetType());
            ASSERT_EQ(write.bits, bitsOf(info->mValue.GetValueAddress(), write.type)) << i;
        }
        // An immediate set delivers inside each write, so the whole run can be compared here as
        // one sequence. A queued set is compared at its flushes.
        if (bImmediate)
            EXPECT_EQ(expected, delivered);
        // The set lives on until the fixture ends, but its callbacks refer to locals of this
        // round, so they have to go now, along with whatever is still pending for them.
        set->ClearKeyCallbacks();
        PropertySet::SetUnchangedWritesNotify(false);
    }
}

// Immediate sets written through SetKeyValue (whose delivery takes the
// written record) and through the record's own plain store against the same
// writes through GetKeyInfo and SetValue (whose delivery looks the key up),
// over random scripts: callbacks that log, write keys again, remove keys and
// callbacks, add callbacks, write a child and destroy the set, with int32
// and String values so that types change; keys gain their first callback
// between writes and the set tracks its changes. All must call the same
// callbacks in the same order with the same values, leave the same keys and
// mark the set changed alike.
TEST_F(PropertyCallbacks, WritesThroughTheWrittenRecordMatchTheLookedUpDelivery) {
    const Symbol keys[] = {kVolume, kSpeed, kTitle};
    // The three ways to write: SetKeyValue, a looked-up or created record with SetValue, and the
    // set's own record with SetOwnPlainValue where that applies.
    enum class Write { kOwn, kLookedUp, kPlainRecord };
    // Runs one random script and returns what happened. The callbacks draw from the same generator
    // as the main loop, so one call too many, too few or in another order shifts all later draws,
    // and the logs of two modes soon differ.
    const auto run = [&](uint32_t seed, Write mode) {
        std::mt19937 random(seed);
        Log log;
        PropertySet* set = NewSet();
        set->SetFlags(PropertySet::eFlag_ImmediateCallbacks);
        if (random() % 2)
            set->SetFlags(PropertySet::eFlag_TrackModifications);
        PropertySet* const child = random() % 2 ? NewChildOf(set) : nullptr;
        if (child && random() % 2)
            child->SetFlags(PropertySet::eFlag_ImmediateCallbacks);
        const auto write = [&](PropertySet* target, Symbol key) {
            // The random draws are made before the mode is looked at, so each mode uses up the
            // same number of them and the scripts stay in step.
            const bool bText = random() % 4 == 0;
            const int32_t number = int32_t(random() % 4);
            const String text(std::to_string(number).c_str());
            const void* const value = bText ? static_cast<const void*>(&text) : &number;
            MetaClassDescription* const type =
                bText ? GetMetaClassDescription<String>() : GetMetaClassDescription<int32_t>();
            if (mode == Write::kOwn) {
                target->SetKeyValue(key, value, type, true);
                return;
            }
            PropertySet* owner = nullptr;
            if (mode == Write::kPlainRecord) {
                // A caller holding the set's own record of the value's type.
                PropertySet::KeyInfo* const own = target->GetKeyInfo(key, &owner, PropertySet::eLookup_Local);
                // The plain store needs an existing record, owned by this set, that already holds
                // the same type, with plain bytes. A missing key, a change of type or a String
                // goes the looked-up way below.
                if (own && owner == target && own->mValue.GetType() == type && type->IsPlainBytes()) {
                    own->SetOwnPlainValue(owner, value, type);
                    return;
                }
            }
            if (PropertySet::KeyInfo* const info = target->GetKeyInfo(key, &owner, PropertySet::eLookup_FindOrCreate))
                info->SetValue(owner, value, type);
        };
        int nextId = 0;
        // A std::function, because the callback adds further callbacks through this name. The
        // running id makes each probe unequal to the earlier ones on the same set.
        std::function<void(Symbol)> addCallback = [&](Symbol key) {
            const int id = nextId++;
            AddAction(
                set, key,
                [&, id, key](const void* value, MetaClassDescription* type) {
                    log.push_back(std::to_string(id) + ":" + Entry(key.GetCRC() % 2 ? "a" : "b", value, type));
                    switch (random() % 10) {
                    case 0:
                    case 1: write(set, keys[random() % 3]); break;
                    case 2: set->RemoveKey(keys[random() % 3]); break;
                    case 3:
                        // Limits the callbacks to twelve per run; otherwise callbacks that add
                        // callbacks could multiply without end.
                        if (nextId < 12)
                            addCallback(keys[random() % 3]);
                        break;
                    case 4: {
                        // The running callback has taken an id itself, so nextId is at least 1 and
                        // the modulo is defined. The pattern may match nothing, or the very
                        // callback that is running.
                        const Probe pattern(set, int(random() % nextId), nullptr);
                        set->RemoveKeyCallback(keys[random() % 3], &pattern);
                        break;
                    }
                    case 5:
                        if (child)
                            write(child, keys[random() % 3]);
                        break;
                    case 6:
                        // An extra draw makes destruction rare, about one call in eighty, so that
                        // most scripts get some way before they lose the set.
                        if (random() % 8 == 0) {
                            log.push_back("destroyed");
                            DestroySet(set);
                            // The null pointer tells the main loop that the set is gone. It is set
                            // right after the destruction, and the callback does nothing more with
                            // the set.
                            set = nullptr;
                        }
                        break;
                    default: break;
                    }
                },
                set, id);
        };
        // Half the sets start with the callbacks of one key only, some
        // with none.
        const bool bOneKey = random() % 2;
        // From none to four callbacks at the start. A set without any gains its first one later,
        // between writes.
        const int initial = int(random() % 5);
        for (int i = 0; i < initial; ++i)
            addCallback(bOneKey ? kVolume : keys[random() % 3]);
        if (child)
            Watch(child, kVolume, "child");
        for (int step = 0; step < 150 && set; ++step) {
            if (random() % 25 == 0 && nextId < 12)
                addCallback(keys[random() % 3]);
            // Clears the modified bit, so that the state logged after the write tells of this
            // write alone.
            set->ClearModified();
            write(set, keys[random() % 3]);
            // A callback may have destroyed the set during the write, so this is checked before
            // the state is read.
            if (!set)
                break;
            log.push_back(set->GetChangeState() & PropertySet::eChange_Modified ? "modified" : "unmodified");
            if (random() % 3 == 0)
                PropertySet::ProcessPendingCallbacks();
            for (const Symbol& key : keys) {
                // Logs each key's own value after the step, so a difference in what is stored
                // shows up even when the same callbacks were called.
                const PropertySet::KeyInfo* const info = set->GetKeyInfo(key, nullptr, PropertySet::eLookup_Local);
                log.push_back(info ? Entry("held", info->mValue.GetValueAddress(), info->mValue.GetType()) : "absent");
            }
        }
        // Delivers what the child may still have waiting. Its callback writes to the fixture's
        // log, whose lines are added after those of the script, so the child's calls are compared
        // in their own order.
        PropertySet::ProcessPendingCallbacks();
        for (const std::string& line : TakeLog())
            log.push_back(line);
        // Destroyed before returning, because the callbacks refer to locals of this run.
        if (set)
            DestroySet(set);
        if (child)
            DestroySet(child);
        return log;
    };
    size_t calls = 0;
    for (uint32_t seed = 1; seed <= 60; ++seed) {
        const Log own = run(seed, Write::kOwn);
        const Log lookedUp = run(seed, Write::kLookedUp);
        // Stops at the first seed that differs, as the seed alone is enough to run the same script
        // again.
        ASSERT_EQ(own, lookedUp) << "seed " << seed;
        ASSERT_EQ(run(seed, Write::kPlainRecord), lookedUp) << "seed " << seed;
        calls += own.size();
    }
    // Guards against scripts that end too soon to prove much. What is summed are log lines: a step
    // that the set survives adds at least four, one for the modified state and one for each of the
    // three keys, so the bound leaves room for runs cut short.
    EXPECT_GT(calls, 60u * 150u);
}

} // namespace PropertyCallbacksTest
