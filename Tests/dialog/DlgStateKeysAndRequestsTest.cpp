// A dialog object's state keys, and the queue of requests a running dialog's
// node instances post.

#include "GameEngine/dialog/DlgRequestQueue.h"
#include "GameEngine/dialog/DlgStatePropKeyOwner.h"

#include "GameEngine/core/String.h"
#include "GameEngine/core/Thread.h"
#include "GameEngine/properties/PropertySet.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

// Checks how a dialog object's state is filed in a shared PropertySet, and in which order a
// dialog's posted requests come out. The key tests register an identifier with a slot name, then
// use the resulting symbol to write, look up and remove entries. The queue tests post requests and
// empty the queue through Front and PopFront, so one expected list covers both the order and each
// entry's kind and priority.
constexpr int32_t kVisDiedOff = DlgStatePropKeyOwner::eSlotVisDiedOff;

TEST(DlgStatePropKeyOwner, KeysAreTheIdentifierContinuedOverTheSlotName) {
    DlgStatePropKeyOwner node;
    DlgStatePropKeyOwner other;
    node.Register(DlgObjID(Symbol("greeting")), kVisDiedOff, String("vis died off"));
    other.Register(DlgObjID(Symbol("farewell")), kVisDiedOff, String("vis died off"));
    // The identifier's hash continued over the name is the hash of the two
    // texts written one after the other.
    EXPECT_EQ(node.GetKey(kVisDiedOff), Symbol("greetingvis died off"));
    // Slot and slot name are equal here; the identifier alone keeps two objects' entries apart in
    // one set.
    EXPECT_NE(node.GetKey(kVisDiedOff), other.GetKey(kVisDiedOff));

    // The first registration wins, whatever the later name.
    node.Register(DlgObjID(Symbol("greeting")), kVisDiedOff, String("something else"));
    // Another identifier does not replace the key either: it stays built from "greeting", not
    // "renamed".
    node.Register(DlgObjID(Symbol("renamed")), kVisDiedOff, String("vis died off"));
    EXPECT_EQ(node.GetKey(kVisDiedOff), Symbol("greetingvis died off"));

    // Never registered: the empty symbol.
    EXPECT_EQ(node.GetKey(DlgStatePropKeyOwner::eSlotFinished), Symbol());
}

TEST(DlgStatePropKeyOwner, RemovingKeysForgetsOnlyTheObjectsState) {
    Thread::Initialize();
    const DlgObjID id(Symbol("sequence"));
    DlgStatePropKeyOwner sequence;
    sequence.Register(id, DlgStatePropKeyOwner::eSlotCurElemIndex, String("cur elem index"));
    sequence.Register(id, kVisDiedOff, String("vis died off"));
    PropertySet state;
    state.SetKeyValue<int32_t>(sequence.GetKey(DlgStatePropKeyOwner::eSlotCurElemIndex), 3);
    state.SetKeyBool(sequence.GetKey(kVisDiedOff), true);
    // A key the owner never registered, to show that removal goes key by key and does not clear
    // the set.
    state.SetKeyBool(Symbol("someone else's"), true);

    // With no slot registered there is nothing to remove, so the other owner's entries must
    // survive the call.
    DlgStatePropKeyOwner unregistered;
    unregistered.RemoveKeysFrom(state);
    EXPECT_TRUE(state.ExistKey(sequence.GetKey(kVisDiedOff), false));

    sequence.RemoveKeysFrom(state);
    EXPECT_FALSE(state.ExistKey(sequence.GetKey(DlgStatePropKeyOwner::eSlotCurElemIndex), false));
    EXPECT_FALSE(state.ExistKey(sequence.GetKey(kVisDiedOff), false));
    EXPECT_TRUE(state.ExistKey(Symbol("someone else's"), false));
    // The map stays: the keys are only names.
    EXPECT_EQ(sequence.GetKey(kVisDiedOff), Symbol("sequencevis died off"));
}

// Empties the caller's queue, so a test that still needs its queue passes a copy. Kind and
// priority are copied out before PopFront, because front points at the entry being removed. A null
// Front ends the loop.
std::vector<std::pair<int32_t, int32_t>> Drain(DlgRequestQueue& queue) {
    std::vector<std::pair<int32_t, int32_t>> order;
    while (const DlgRequest* front = queue.Front()) {
        order.emplace_back(front->mKind, front->mPriority);
        queue.PopFront();
    }
    return order;
}

TEST(DlgRequestQueue, FrontIsTheHighestPriorityPostedFirst) {
    DlgRequestQueue queue;
    EXPECT_EQ(queue.Front(), nullptr);
    EXPECT_FALSE(queue.PopFront());
    // Priorities go in as 500, 1000, 500, 2000, 1000 and come out as 2000, 1000, 1000, 500, 500.
    // The jump precedes the return because it was posted earlier, and the two equal stops are both
    // kept.
    queue.Post(DlgRequest::eJumpToNode, DlgRequest::ePriorityJump);
    queue.Post(DlgRequest::eStop, DlgRequest::ePriorityStop);
    queue.Post(DlgRequest::eReturn, DlgRequest::ePriorityJump);
    queue.Post(DlgRequest::eStopAfterCurrentNode, DlgRequest::ePriorityStopAfterCurrentNode);
    queue.Post(DlgRequest::eStop, DlgRequest::ePriorityStop);
    const std::vector<std::pair<int32_t, int32_t>> expected = {
        {DlgRequest::eStopAfterCurrentNode, 2000}, {DlgRequest::eStop, 1000}, {DlgRequest::eStop, 1000},
        {DlgRequest::eJumpToNode, 500}, {DlgRequest::eReturn, 500}};
    EXPECT_EQ(Drain(queue), expected);
    EXPECT_TRUE(queue.IsEmpty());
}

TEST(DlgRequestQueue, CopiesKeepKindsAndPrioritiesButNoPayloads) {
    Thread::Initialize();
    DlgRequestQueue queue;
    DlgRequest& jump = queue.Post(DlgRequest::eJumpToNode, DlgRequest::ePriorityJump);
    queue.Post(DlgRequest::eStop, DlgRequest::ePriorityStop);
    // Later posts leave the entry where the poster fills it.
    jump.mPayload.SetKeyValue<int32_t>(Symbol("jump to node id"), 7);
    // The stop (1000) is ahead of the jump (500), so an empty payload here shows the write reached
    // the jump's own entry.
    EXPECT_TRUE(queue.Front()->mPayload.GetKeyMap().empty());

    DlgRequestQueue snapshot;
    // This entry must be gone after the assignment: the count is 2, not 3.
    snapshot.Post(DlgRequest::eReturn, DlgRequest::ePriorityJump);
    snapshot = queue;
    ASSERT_EQ(snapshot.GetCount(), 2);
    const DlgRequestQueue copy(queue);
    for (const DlgRequestQueue* made : {static_cast<const DlgRequestQueue*>(&snapshot), &copy}) {
        // Draining a further copy leaves snapshot whole for the payload check below.
        DlgRequestQueue drained(*made);
        EXPECT_EQ(Drain(drained), (std::vector<std::pair<int32_t, int32_t>>{{DlgRequest::eStop, 1000},
                                                                             {DlgRequest::eJumpToNode, 500}}));
    }
    // Removing the stop brings the jump to the front: the original still has its payload, while
    // the same entry in snapshot has none.
    queue.PopFront();
    EXPECT_TRUE(queue.Front()->mPayload.ExistKey(Symbol("jump to node id"), false));
    snapshot.PopFront();
    EXPECT_TRUE(snapshot.Front()->mPayload.GetKeyMap().empty());
    queue.Clear();
    EXPECT_EQ(queue.Front(), nullptr);
}

} // namespace
