#include "GameEngine/core/CallbackList.h"

#include "GameEngine/core/FunctionBase.h"
#include "GameEngine/core/IndexedCallbackList.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

// What the probes saw: calls in order, and destructor runs per probe id.
struct Log {
    std::vector<int> calls;
    std::map<int, int> destroyed;
    std::vector<std::pair<void*, void*>> secondArguments;
};

// A listener that records its calls and may act on the list when called.
// A probe without a log is only a key to look nodes up with.
class Probe : public FunctionBase {
public:
    using Action = std::function<void(Probe& self)>;

    Probe(Log* log, int id, void* target = nullptr, Action action = {})
        : mpLog(log), mId(id), mpTarget(target), mAction(std::move(action)) {}
    ~Probe() override {
        if (mpLog)
            ++mpLog->destroyed[mId];
    }

    bool Equals(const FunctionBase* other) const override {
        const auto* probe = dynamic_cast<const Probe*>(other);
        return probe && probe->mId == mId;
    }
    void* GetTarget() const override { return mpTarget; }

    using FunctionBase::Call;
    void Call(void*, MetaClassDescription*) override { Record(); }
    void Call(void* value1, MetaClassDescription*, void* value2, MetaClassDescription*) override {
        mpLog->secondArguments.emplace_back(value1, value2);
        Record();
    }

    int GetId() const { return mId; }
    void SetAction(Action action) { mAction = std::move(action); }

private:
    void Record() {
        mpLog->calls.push_back(mId);
        if (mAction)
            mAction(*this);
    }

    Log* mpLog;
    int mId;
    void* mpTarget;
    Action mAction;
};

// A probe that gives a hash, shared by every fifth id as unequal callables
// may share one.
class HashedProbe : public Probe {
public:
    using Probe::Probe;
    size_t GetHash() const override { return size_t(GetId() % 5); }
};

using Ids = std::vector<int>;

// Ids of the nodes in ring order from the head.
Ids OrderFrom(const FunctionBase* tail) {
    Ids ids;
    if (tail) {
        const FunctionBase* node = tail;
        do {
            node = node->mpNext;
            ids.push_back(static_cast<const Probe*>(node)->GetId());
        } while (node != tail);
    }
    return ids;
}

class CallbackListTest : public ::testing::Test {
protected:
    Probe* AddProbe(int id, void* target = nullptr, Probe::Action action = {}) {
        auto* probe = new Probe(&log, id, target, std::move(action));
        EXPECT_TRUE(list.Add(probe));
        return probe;
    }
    // Ids of the nodes in ring order from the head.
    std::vector<int> Order() const { return OrderFrom(list.GetTail()); }
    uint32_t CallOnce() {
        log.calls.clear();
        return list.Call(nullptr, nullptr);
    }
    // Every probe created was destroyed exactly once.
    void ExpectEachDestroyedOnce(int probeCount) {
        for (int id = 1; id <= probeCount; ++id)
            EXPECT_EQ(log.destroyed[id], 1) << "probe " << id;
    }

    Log log;
    CallbackList list;
};

TEST_F(CallbackListTest, EmptyListCallsNothing) {
    EXPECT_EQ(list.Call(nullptr, nullptr), 0u);
    EXPECT_EQ(list.Call2(nullptr, nullptr, nullptr, nullptr), 0u);
    EXPECT_EQ(list.Count(), 0u);
    EXPECT_TRUE(list.IsEmpty());
}

TEST_F(CallbackListTest, CallsNodesInTheOrderAdded) {
    Probe* const only = AddProbe(1);
    EXPECT_EQ(list.Count(), 1u);
    EXPECT_EQ(only->mpNext, only);

    AddProbe(2);
    AddProbe(3);
    EXPECT_EQ(list.Count(), 3u);
    EXPECT_EQ(CallOnce(), 3u);
    EXPECT_EQ(log.calls, (Ids{1, 2, 3}));

    int a = 0, b = 0;
    log.calls.clear();
    EXPECT_EQ(list.Call2(&a, nullptr, &b, nullptr), 3u);
    EXPECT_EQ(log.calls, (Ids{1, 2, 3}));
    ASSERT_EQ(log.secondArguments.size(), 3u);
    EXPECT_EQ(log.secondArguments[2].first, &a);
    EXPECT_EQ(log.secondArguments[2].second, &b);
}

TEST_F(CallbackListTest, AddRefusesNullAndLinkedNodes) {
    Probe* const linked = AddProbe(1);
    EXPECT_FALSE(list.Add(nullptr));
    EXPECT_FALSE(list.Add(linked));
    CallbackList other;
    EXPECT_FALSE(other.Add(linked));
    EXPECT_EQ(list.Count(), 1u);
    EXPECT_EQ(other.Count(), 0u);
}

TEST_F(CallbackListTest, RemoveTakesTheFirstEqualNodeAndFixesTheTail) {
    AddProbe(1);
    AddProbe(2);
    AddProbe(3);
    const Probe probe3(nullptr, 3), probe9(nullptr, 9), probe1(nullptr, 1);

    EXPECT_FALSE(list.Remove(&probe9));
    EXPECT_FALSE(list.Remove(nullptr));
    EXPECT_TRUE(list.Remove(&probe3));
    EXPECT_EQ(log.destroyed[3], 1);
    EXPECT_EQ(Order(), (Ids{1, 2}));
    EXPECT_EQ(static_cast<Probe*>(list.GetTail())->GetId(), 2);

    AddProbe(4);
    EXPECT_EQ(Order(), (Ids{1, 2, 4}));
    EXPECT_TRUE(list.Remove(&probe1));
    EXPECT_EQ(Order(), (Ids{2, 4}));

    EXPECT_TRUE(list.Contains(list.GetTail()));
    EXPECT_FALSE(list.Contains(&probe1));

    list.Clear();
    EXPECT_TRUE(list.IsEmpty());
    EXPECT_EQ(CallOnce(), 0u);
}

TEST_F(CallbackListTest, RemovingTheOnlyNodeEmptiesTheList) {
    AddProbe(1);
    const Probe probe1(nullptr, 1);
    EXPECT_TRUE(list.Contains(&probe1));
    EXPECT_TRUE(list.Remove(&probe1));
    EXPECT_TRUE(list.IsEmpty());
    EXPECT_EQ(list.GetTail(), nullptr);
    EXPECT_EQ(log.destroyed[1], 1);
}

TEST_F(CallbackListTest, RemoveAllForTargetKeepsTheOthersInOrder) {
    int owner = 0;
    AddProbe(1, &owner);
    AddProbe(2);
    AddProbe(3, &owner);
    AddProbe(4);
    AddProbe(5, &owner);

    // Plain-function nodes have no target and are never dropped with one.
    EXPECT_EQ(list.RemoveAllForTarget(nullptr), 0u);
    EXPECT_EQ(list.RemoveAllForTarget(&owner), 3u);
    EXPECT_EQ(Order(), (Ids{2, 4}));
    EXPECT_EQ(static_cast<Probe*>(list.GetTail())->GetId(), 4);
    EXPECT_EQ(log.destroyed[1] + log.destroyed[3] + log.destroyed[5], 3);
    EXPECT_EQ(list.RemoveAllForTarget(&owner), 0u);
}

// An indexed list searched once past its first nodes keeps an index; from
// then on adds, removals by value (the first equal node, in any order),
// removals by target and removals during a call leave the rest in the
// order a plain list of ids keeps. Hashed and unhashed kinds are tried.
TEST(IndexedCallbackList, RemovesInAnyOrderAndKeepsTheRestInOrder) {
    for (const bool hashed : {true, false}) {
        SCOPED_TRACE(hashed ? "hashed" : "no hash");
        Log log;
        IndexedCallbackList list;
        int targets[3];
        std::vector<std::pair<int, void*>> model;   // (id, target) in list order
        std::mt19937 random(11);
        int created = 0;
        const auto add = [&](int id) {
            void* const target = &targets[random() % 3];
            Probe* const probe = hashed ? new HashedProbe(&log, id, target) : new Probe(&log, id, target);
            ASSERT_TRUE(list.Add(probe));
            model.emplace_back(id, target);
            ++created;
        };
        // A key of the same kind, so that it gives the same hash.
        const auto keyOf = [hashed](int id) -> std::unique_ptr<Probe> {
            return hashed ? std::make_unique<HashedProbe>(nullptr, id) : std::make_unique<Probe>(nullptr, id);
        };
        const auto modelIds = [&] {
            Ids ids;
            for (const auto& entry : model)
                ids.push_back(entry.first);
            return ids;
        };
        // Ids repeat: the second of each pair is an equal node further on.
        for (int i = 0; i < 60; ++i)
            add(i % 40);
        // Removals by value of present and absent ids, adds that keep the
        // list long, and now and then a removal by target.
        for (int step = 0; step < 600; ++step) {
            SCOPED_TRACE(step);
            const unsigned op = random() % 20;
            if (model.size() < 30 || op < 6) {
                add(int(random() % 50));
            } else if (op < 19) {
                const int id = op < 16 ? model[random() % model.size()].first : int(50 + random() % 10);
                const std::unique_ptr<Probe> key = keyOf(id);
                const auto found =
                    std::find_if(model.begin(), model.end(), [id](const auto& e) { return e.first == id; });
                EXPECT_EQ(list.Contains(key.get()), found != model.end());
                EXPECT_EQ(list.Remove(key.get()), found != model.end());
                if (found != model.end())
                    model.erase(found);
            } else {
                void* const target = &targets[random() % 3];
                const auto kept = std::remove_if(model.begin(), model.end(),
                                                 [target](const auto& e) { return e.second == target; });
                const uint32_t removed = uint32_t(model.end() - kept);
                model.erase(kept, model.end());
                EXPECT_EQ(list.RemoveAllForTarget(target), removed);
            }
            ASSERT_EQ(OrderFrom(list.GetTail()), modelIds());
        }
        // A listener that removes the node after it and one long behind
        // it: the first is not called, and the rest run in order.
        for (int i = 0; i < 20; ++i)
            add(100 + i);
        Probe* const remover = static_cast<Probe*>(list.GetTail());
        add(200);
        add(201);
        remover->SetAction([&list, &keyOf](Probe&) {
            EXPECT_TRUE(list.Remove(keyOf(200).get()));
            EXPECT_TRUE(list.Remove(keyOf(105).get()));
        });
        Ids expected = modelIds();
        const auto everyTarget = [](void*, void*) { return true; };
        const auto noValue = [](void*, void** value, MetaClassDescription** type) {
            *value = nullptr;
            *type = nullptr;
            return true;
        };
        list.CallForTargets(everyTarget, nullptr, noValue, nullptr, nullptr);
        expected.erase(std::find(expected.begin(), expected.end(), 200));
        EXPECT_EQ(log.calls, expected);
        expected.erase(std::find(expected.begin(), expected.end(), 105));
        EXPECT_EQ(OrderFrom(list.GetTail()), expected);
        list.Clear();
        int destroyed = 0;
        for (const auto& entry : log.destroyed)
            destroyed += entry.second;
        EXPECT_EQ(destroyed, created);
        // Cleared, the list starts again and works as before.
        add(1);
        add(2);
        EXPECT_TRUE(list.Remove(keyOf(1).get()));
        EXPECT_EQ(OrderFrom(list.GetTail()), Ids{2});
    }
}

TEST_F(CallbackListTest, ClearAndDestructorDeleteEveryNodeOnce) {
    AddProbe(1);
    AddProbe(2);
    list.Clear();
    AddProbe(3);
    {
        CallbackList scoped;
        for (int id = 4; id <= 6; ++id)
            scoped.Add(new Probe(&log, id));
    }
    list.Clear();
    list.Clear();
    ExpectEachDestroyedOnce(6);
}

// Listeners changing the list during a call: what this call and the next
// one reach, with every removed node deleted once.
struct RemovalCase {
    const char* name;
    int actor;                          // listener that acts, on its first call
    std::function<void(CallbackList&, Log&)> act;
    Ids firstCall;
    Ids secondCall;
};

TEST_F(CallbackListTest, ListenersMayRemoveNodesWhileBeingCalled) {
    const auto remove = [](std::vector<int> ids) {
        return [ids](CallbackList& list, Log&) {
            for (int id : ids) {
                const Probe key(nullptr, id);
                EXPECT_TRUE(list.Remove(&key)) << id;
            }
        };
    };
    const RemovalCase cases[] = {
        {"self in the middle", 2, remove({2}), {1, 2, 3, 4}, {1, 3, 4}},
        {"self at the tail", 4, remove({4}), {1, 2, 3, 4}, {1, 2, 3}},
        {"self at the head", 1, remove({1}), {1, 2, 3, 4}, {2, 3, 4}},
        {"the next node", 2, remove({3}), {1, 2, 4}, {1, 2, 4}},
        {"an earlier node", 3, remove({1}), {1, 2, 3, 4}, {2, 3, 4}},
        {"the tail from the head", 1, remove({4}), {1, 2, 3}, {1, 2, 3}},
        {"the tail from just before it", 3, remove({4}), {1, 2, 3}, {1, 2, 3}},
        {"self and every later node", 2, remove({2, 3, 4}), {1, 2}, {1}},
        {"everything", 2, [](CallbackList& list, Log&) { list.Clear(); }, {1, 2}, {}},
        {"by target", 1, [](CallbackList& list, Log&) { list.RemoveAllForTarget(&list); }, {1, 2, 4}, {1, 2, 4}},
    };
    for (const RemovalCase& test : cases) {
        SCOPED_TRACE(test.name);
        Log caseLog;
        CallbackList caseList;
        bool acted = false;
        int destroyedDuringCall = -1;
        for (int id = 1; id <= 4; ++id) {
            // Probe 3 is the one registered for a target.
            void* const target = id == 3 ? &caseList : nullptr;
            Probe::Action action;
            if (id == test.actor) {
                action = [&](Probe&) {
                    if (acted)
                        return;
                    acted = true;
                    test.act(caseList, caseLog);
                };
            } else if (id == 4 || (test.actor == 4 && id == 3)) {
                action = [&](Probe&) {
                    if (destroyedDuringCall < 0) {
                        destroyedDuringCall = 0;
                        for (int removed = 1; removed <= 4; ++removed)
                            destroyedDuringCall += caseLog.destroyed[removed];
                    }
                };
            }
            caseList.Add(new Probe(&caseLog, id, target, action));
        }

        caseList.Call(nullptr, nullptr);
        EXPECT_EQ(caseLog.calls, test.firstCall);
        if (destroyedDuringCall >= 0) {
            EXPECT_EQ(destroyedDuringCall, 0) << "a removed node was deleted under the walk";
        }
        caseLog.calls.clear();
        caseList.Call(nullptr, nullptr);
        EXPECT_EQ(caseLog.calls, test.secondCall);

        for (int id = 1; id <= 4; ++id) {
            const bool kept = std::find(test.secondCall.begin(), test.secondCall.end(), id) != test.secondCall.end();
            EXPECT_EQ(caseLog.destroyed[id], kept ? 0 : 1) << "probe " << id;
        }
        caseList.Clear();
        for (int id = 1; id <= 4; ++id)
            EXPECT_EQ(caseLog.destroyed[id], 1) << "probe " << id;
    }
}

TEST_F(CallbackListTest, NodeAddedDuringACallRunsInTheSamePassUnlessTheTailAddedIt) {
    bool added = false;
    AddProbe(1);
    AddProbe(2, nullptr, [&](Probe&) {
        if (!added) {
            added = true;
            AddProbe(10);
        }
    });
    AddProbe(3);
    EXPECT_EQ(CallOnce(), 4u);
    EXPECT_EQ(log.calls, (Ids{1, 2, 3, 10}));

    bool tailAdded = false;
    AddProbe(4, nullptr, [&](Probe&) {
        if (!tailAdded) {
            tailAdded = true;
            AddProbe(11);
        }
    });
    EXPECT_EQ(CallOnce(), 5u);
    EXPECT_EQ(log.calls, (Ids{1, 2, 3, 10, 4}));
    EXPECT_EQ(CallOnce(), 6u);
    EXPECT_EQ(log.calls, (Ids{1, 2, 3, 10, 4, 11}));
}

TEST_F(CallbackListTest, NodeAddedAfterTheWalkRanOutIsCalled) {
    // Probe 1 removes the tail, so the walk has nothing left, then adds one.
    bool acted = false;
    AddProbe(1, nullptr, [&](Probe&) {
        if (acted)
            return;
        acted = true;
        const Probe key(nullptr, 2);
        list.Remove(&key);
        AddProbe(3);
    });
    AddProbe(2);
    EXPECT_EQ(CallOnce(), 2u);
    EXPECT_EQ(log.calls, (Ids{1, 3}));
}

TEST_F(CallbackListTest, NestedCallsKeepTheOuterWalkAndDeleteAfterTheOutermost) {
    int depth = 0;
    int destroyedAfterInner = -1;
    AddProbe(1);
    AddProbe(2, nullptr, [&](Probe&) {
        if (depth++ == 0) {
            list.Call(nullptr, nullptr);
            destroyedAfterInner = log.destroyed[3];
        }
        --depth;
    });
    AddProbe(3, nullptr, [&](Probe&) {
        // Removes itself and the node after it, once, from the inner call.
        if (depth == 1 && log.destroyed[3] == 0) {
            const Probe self(nullptr, 3), next(nullptr, 4);
            list.Remove(&self);
            list.Remove(&next);
        }
    });
    AddProbe(4);
    AddProbe(5);

    EXPECT_EQ(CallOnce(), 3u);
    // Outer: 1, 2 (inner: 1, 2, 3, 5), then 5.
    EXPECT_EQ(log.calls, (Ids{1, 2, 1, 2, 3, 5, 5}));
    EXPECT_EQ(destroyedAfterInner, 0);
    EXPECT_EQ(log.destroyed[3], 1);
    EXPECT_EQ(log.destroyed[4], 1);
    EXPECT_EQ(Order(), (Ids{1, 2, 5}));
}

TEST_F(CallbackListTest, ListenerMayDestroyTheListItIsCalledFrom) {
    Log ownLog;
    auto* doomed = new CallbackList;
    doomed->Add(new Probe(&ownLog, 1));
    doomed->Add(new Probe(&ownLog, 2, nullptr, [&](Probe&) { delete doomed; }));
    doomed->Add(new Probe(&ownLog, 3));
    EXPECT_EQ(doomed->Call(nullptr, nullptr), 2u);
    EXPECT_EQ(ownLog.calls, (Ids{1, 2}));
    for (int id = 1; id <= 3; ++id)
        EXPECT_EQ(ownLog.destroyed[id], 1) << "probe " << id;
}

struct ValueSourceState {
    int fetches = 0;
    bool available = true;
    int value = 42;
};

bool FetchValue(void* context, void** value, MetaClassDescription** type) {
    auto* state = static_cast<ValueSourceState*>(context);
    ++state->fetches;
    *value = &state->value;
    *type = nullptr;
    return state->available;
}

TEST_F(CallbackListTest, CallForTargetCallsOnlyThatTargetsNodesWithOneFetch) {
    int owner = 0, other = 0;
    AddProbe(1, &owner);
    AddProbe(2, &other);
    AddProbe(3, &owner);

    ValueSourceState source;
    bool skipped = false;
    EXPECT_EQ(list.CallForTarget(&owner, &FetchValue, &source, &skipped), 2u);
    EXPECT_EQ(log.calls, (Ids{1, 3}));
    EXPECT_EQ(source.fetches, 1);
    EXPECT_TRUE(skipped);

    log.calls.clear();
    skipped = false;
    source.fetches = 0;
    source.available = false;
    EXPECT_EQ(list.CallForTarget(&owner, &FetchValue, &source, &skipped), 0u);
    EXPECT_TRUE(log.calls.empty());
    EXPECT_EQ(source.fetches, 1);

    // A filter over a set of targets.
    log.calls.clear();
    source.available = true;
    const auto anyOf = [](void* context, void* target) {
        const auto* targets = static_cast<const std::vector<void*>*>(context);
        return std::find(targets->begin(), targets->end(), target) != targets->end();
    };
    std::vector<void*> targets{&owner, &other};
    skipped = false;
    EXPECT_EQ(list.CallForTargets(anyOf, &targets, &FetchValue, &source, &skipped), 3u);
    EXPECT_FALSE(skipped);
}

// CallAccepted against CallForTargets with a filter that ignores the target,
// on random lists whose listeners remove nodes (themselves or others) and
// add nodes while being called, and a filter that starts refusing after a
// random number of asks: the same nodes are called in the same order, with
// the same fetches, and the lists end alike.
// One list of a comparison of two ways to call it, with what its calls saw.
struct ListRun {
    Log log;
    CallbackList list;
    ValueSourceState source;
    int asks = 0;         // filter questions
    int refuseFrom = 0;   // the filter refuses from this question on
    int depth = 0;        // nested calls in progress
    bool bGiven = false;  // called through CallGiven
};

TEST_F(CallbackListTest, CallAcceptedCallsAsAnUnfilteredTargetCall) {
    std::mt19937 random(11);
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE(round);
        const int count = int(random() % 6) + 1;
        struct Plan {
            int removes = 0;   // 0: nothing; else the id removed when called
            bool adds = false;
        };
        std::vector<Plan> plans(size_t(count) + 1);
        for (int id = 1; id <= count; ++id)
            plans[size_t(id)] = {random() % 3 == 0 ? int(random() % uint32_t(count)) + 1 : 0, random() % 4 == 0};
        const int refuseFrom = random() % 3 == 0 ? int(random() % 6) : 100;
        const bool available = random() % 5 != 0;
        const auto fill = [&](ListRun& run) {
            run.refuseFrom = refuseFrom;
            run.source.available = available;
            for (int id = 1; id <= count; ++id) {
                const Plan plan = plans[size_t(id)];
                run.list.Add(new Probe(&run.log, id, nullptr, [&run, plan, id](Probe&) {
                    if (plan.removes != 0) {
                        const Probe key(nullptr, plan.removes);
                        run.list.Remove(&key);
                    }
                    if (plan.adds)
                        run.list.Add(new Probe(&run.log, 100 + id));
                }));
            }
        };
        ListRun general, accepted;
        fill(general);
        fill(accepted);
        const auto byTarget = [](void* context, void*) {
            auto& run = *static_cast<ListRun*>(context);
            return run.asks++ < run.refuseFrom;
        };
        const auto byContext = [](void* context) {
            auto& run = *static_cast<ListRun*>(context);
            return run.asks++ < run.refuseFrom;
        };
        const uint32_t generalCalls = general.list.CallForTargets(byTarget, &general, &FetchValue, &general.source, nullptr);
        const uint32_t acceptedCalls = accepted.list.CallAccepted(byContext, &accepted, &FetchValue, &accepted.source);
        EXPECT_EQ(generalCalls, acceptedCalls);
        EXPECT_EQ(general.log.calls, accepted.log.calls);
        EXPECT_EQ(general.source.fetches, accepted.source.fetches);
        EXPECT_EQ(general.asks, accepted.asks);
        EXPECT_EQ(general.log.destroyed, accepted.log.destroyed);
        EXPECT_EQ(general.list.Count(), accepted.list.Count());
    }
}

// CallGiven against CallAccepted with a source that always has the value and
// a filter that takes the first node, on random lists of one to three nodes
// (one most often, which CallGiven calls without its walk) whose calls
// remove nodes (themselves among them), add nodes and call the list again.
TEST_F(CallbackListTest, CallGivenCallsAsAcceptedWithTheFirstNodeTaken) {
    std::mt19937 random(23);
    for (int round = 0; round < 400; ++round) {
        SCOPED_TRACE(round);
        const int count = random() % 2 ? 1 : int(random() % 3) + 1;
        struct Plan {
            int removes = 0;   // 0: nothing; else the id removed when called
            bool adds = false;
            bool nests = false;
        };
        std::vector<Plan> plans(size_t(count) + 1);
        for (int id = 1; id <= count; ++id)
            plans[size_t(id)] = {random() % 3 == 0 ? int(random() % uint32_t(count)) + 1 : 0, random() % 4 == 0,
                                 random() % 4 == 0};
        const int refuseFrom = random() % 3 == 0 ? int(random() % 4) : 100;
        const auto later = [](void* context) {
            auto& run = *static_cast<ListRun*>(context);
            return run.asks++ < run.refuseFrom;
        };
        const auto call = [later](ListRun& run) -> uint32_t {
            if (run.bGiven)
                return run.list.CallGiven(&run.source.value, nullptr, later, &run);
            bool first = true;
            struct Context {
                ListRun* run;
                bool* first;
                bool (*later)(void*);
            } context{&run, &first, later};
            return run.list.CallAccepted(
                [](void* raw) {
                    auto& filter = *static_cast<Context*>(raw);
                    if (*filter.first) {
                        *filter.first = false;
                        return true;
                    }
                    return filter.later(filter.run);
                },
                &context, &FetchValue, &run.source);
        };
        const auto fill = [&](ListRun& run, bool bGiven) {
            run.bGiven = bGiven;
            run.refuseFrom = refuseFrom;
            for (int id = 1; id <= count; ++id) {
                const Plan plan = plans[size_t(id)];
                run.list.Add(new Probe(&run.log, id, nullptr, [&run, plan, id, call](Probe&) {
                    if (plan.removes != 0) {
                        const Probe key(nullptr, plan.removes);
                        run.list.Remove(&key);
                    }
                    if (plan.adds)
                        run.list.Add(new Probe(&run.log, 100 + id));
                    if (plan.nests && run.depth < 2) {
                        ++run.depth;
                        run.log.calls.push_back(-int(call(run)));
                        --run.depth;
                    }
                }));
            }
        };
        ListRun given, accepted;
        fill(given, true);
        fill(accepted, false);
        EXPECT_EQ(call(given), call(accepted));
        EXPECT_EQ(given.log.calls, accepted.log.calls);
        EXPECT_EQ(given.asks, accepted.asks);
        EXPECT_EQ(given.log.destroyed, accepted.log.destroyed);
        EXPECT_EQ(OrderFrom(given.list.GetTail()), OrderFrom(accepted.list.GetTail()));
    }
}

// Makes by name only: the node it is given, once.
class NamedMaker final : public CallbackScriptService {
public:
    FunctionBase* MakeFromName(const char* name) override {
        mName = name;
        return std::exchange(mpNode, nullptr);
    }
    FunctionBase* MakeFromState(lua_State*, int32_t) override { return nullptr; }
    FunctionBase* MakeFromStackIndex(int32_t) override { return nullptr; }

    FunctionBase* mpNode = nullptr;
    std::string mName;
};

TEST_F(CallbackListTest, ScriptFunctionsComeFromTheInstalledService) {
    EXPECT_FALSE(list.AddLuaFunction("OnChange"));

    NamedMaker maker;
    {
        const ScopedService<CallbackScriptService> installed(maker);
        EXPECT_FALSE(list.AddLuaFunction("Missing"));
        maker.mpNode = new Probe(&log, 7);
        EXPECT_TRUE(list.AddLuaFunction("OnChange"));
        EXPECT_EQ(maker.mName, "OnChange");
        EXPECT_EQ(list.Count(), 1u);
        EXPECT_FALSE(list.AddLuaFunction(nullptr, 1));
        EXPECT_FALSE(list.AddLuaFunction(int32_t(1)));
    }
    list.Clear();
    EXPECT_EQ(log.destroyed[7], 1);
}

} // namespace
