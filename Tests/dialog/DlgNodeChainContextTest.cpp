// Chain contexts: which nodes may stand in an action or a data chain, the
// criteria that accept them, and whole chains checked along their links,
// where a link that leads nowhere or goes round a loop makes the chain
// invalid instead of hanging the walk.

#include "DlgWalkFixture.h"

#include "GameEngine/dialog/DlgNodeChainContext.h"
#include "GameEngine/dialog/DlgNodeCriteria.h"

#include <gtest/gtest.h>

using namespace DialogTest;

namespace {

// Checks which nodes and chains the action, data and unspecified contexts accept, and which
// criteria each context hands out. The fixture registers the contexts before a test and clears
// them afterwards, and Context() looks them up by type in between. AddTyped makes nodes from class
// flags and a chain type, the two values the expected answers turn on. The tests go from single
// nodes to criteria and then to linked chains, which are spoilt one field at a time.
constexpr int32_t kUnspecified = DlgNode::eChainContextUnspecified;
constexpr int32_t kAction = DlgNode::eChainContextAction;
constexpr int32_t kData = DlgNode::eChainContextData;

class DlgChainContexts : public WalkFixture {
protected:
    void SetUp() override {
        WalkFixture::SetUp();
        // Context() finds only registered contexts, so this has to run before a test body asks for
        // one.
        DlgNodeChainContext::RegisterContexts();
    }
    void TearDown() override {
        DlgNodeChainContext::ClearContexts();
        WalkFixture::TearDown();
    }

    WalkNode* AddTyped(const char* id, uint32_t classFlags, int32_t chainType) {
        WalkNode* const node = Add(id, DlgNode::eTypeText, classFlags);
        node->mChainContextTypeID = chainType;
        return node;
    }
    static const DlgNodeChainContext& Context(int32_t type) {
        const DlgNodeChainContext* const context = DlgNodeChainContext::Find(type);
        EXPECT_NE(context, nullptr) << type;
        return *context;
    }
};

} // namespace

TEST_F(DlgChainContexts, NodesBelongByKindFlagOrByFlowKindOfTheirType) {
    // Flags 0x1 fit the action context alone and 0x4 the data context alone, while 0x2 and 0x8 go
    // where the node's chain type says. So 0x2 typed as data is refused by the action context, and
    // typed as action it is accepted. An unspecified type passes even with 0x10, which fits
    // neither context otherwise.
    const struct {
        uint32_t classFlags;
        int32_t chainType;
        bool bAction;   // IsNodeValid in the action context
        bool bData;
    } cases[] = {
        {0x1, kData, true, false},        // an action kind, whatever its type
        {0x2, kData, false, true},        // a flow kind goes with its type
        {0x2, kAction, true, false},
        {0x8, kAction, true, false},
        {0x4, kAction, false, true},      // a data kind
        {0x10, kAction, false, false},    // neither
        {0x10, kUnspecified, true, true}, // an unspecified node may go anywhere
    };
    int index = 0;
    for (const auto& c : cases) {
        const std::string id = "node-" + std::to_string(index++);
        SCOPED_TRACE(id);
        const DlgObjID node = AddTyped(id.c_str(), c.classFlags, c.chainType)->GetID();
        EXPECT_EQ(Context(kAction).IsNodeValid(DialogHandle(), node), c.bAction);
        EXPECT_EQ(Context(kData).IsNodeValid(DialogHandle(), node), c.bData);
        // With a null id as the other node, the answer has to be the same as for the node on its
        // own.
        EXPECT_EQ(Context(kAction).IsNodeValidB(DialogHandle(), DlgObjID::sNullID, node), c.bAction);
        EXPECT_TRUE(Context(kUnspecified).IsNodeValid(DialogHandle(), node));
    }
    // This id names no node of the dialog. Even the unspecified context, which accepts each node
    // in the table, must refuse it.
    DlgObjID unknown;
    unknown.mID = Symbol("nowhere");
    EXPECT_FALSE(Context(kAction).IsNodeValid(DialogHandle(), unknown));
    EXPECT_FALSE(Context(kUnspecified).IsNodeValid(DialogHandle(), unknown));
    EXPECT_FALSE(Context(kAction).IsNodeValid(Handle<Dlg>(), DlgObjID::sNullID)) << "no dialog";
}

// Each context's criteria replace what was configured and accept the node
// kinds whose class flags share a bit with the context's.
TEST_F(DlgChainContexts, CriteriaAcceptTheKindsOfTheContext) {
    const uint32_t kinds[] = {0x1, 0x2, 0x4, 0x8, 0x10, 0x40};
    // The action mask 0xb is 0x1, 0x2 and 0x8; the data mask 0xe is 0x2, 0x4 and 0x8. The
    // unspecified mask 0xf joins the two, and 0x10 and 0x40 lie outside all three.
    const struct {
        int32_t context;
        uint32_t accepted;
    } cases[] = {{kAction, 0xb}, {kData, 0xe}, {kUnspecified, 0xf}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.context);
        DlgNodeCriteria criteria;
        // The criteria starts out set against the expected result: it forbids the very type the
        // probe nodes below have. If the id or the forbidding test survived the call, the answers
        // below would come out wrong.
        criteria.AddClassID(DlgNode::eTypeChoices);
        criteria.mTestType.mVal = DlgNodeCriteria::eForbidden;
        criteria.mCriteriaThreshold.mVal = DlgNodeCriteria::eAll;
        criteria.mDefaultResult.mVal = DlgNodeCriteria::eDefaultToPass;
        Context(c.context).GetNodeCriteriaA(DialogHandle(), DlgObjID::sNullID, criteria);
        EXPECT_TRUE(criteria.mClassIDs.empty());
        EXPECT_EQ(criteria.mClassFlags.mFlags, c.accepted);
        for (const uint32_t flags : kinds) {
            const WalkNode node(DlgNode::eTypeChoices, flags);
            // For the action context, flags 0x8 share a bit with 0xb and pass, while 0x4 shares
            // none and is refused.
            EXPECT_EQ(criteria.Test(node), (flags & c.accepted) != 0) << flags;
        }
    }
}

TEST_F(DlgChainContexts, AChainIsValidOnlyWhenItsLinksLeadFromItsFirstNodeToItsEnd) {
    WalkNode* const a = AddTyped("a", 0x1, kAction);
    WalkNode* const b = AddTyped("b", 0x2, kAction);
    WalkNode* const c = AddTyped("c", 0x8, kAction);
    Chain({a, b, c});
    const DlgNodeChainContext& action = Context(kAction);
    // The question is asked about the last node, so a fault further up the chain has to be found
    // by following the links from there.
    EXPECT_TRUE(action.IsChainValid(DialogHandle(), c->GetID()));
    EXPECT_FALSE(Context(kData).IsChainValid(DialogHandle(), c->GetID()));

    struct Case {
        const char* what;
        void (*spoil)(WalkNode& a, WalkNode& b, WalkNode& c);
    } const cases[] = {
        {"a node of another type in the chain", [](WalkNode&, WalkNode& b, WalkNode&) { b.mChainContextTypeID = kData; }},
        {"mPrev leads nowhere",
         [](WalkNode&, WalkNode& b, WalkNode&) { b.mPrev.mDlgObjID.mID = Symbol("nowhere"); }},
        {"mPrev loops without a first node",
         [](WalkNode& a, WalkNode& b, WalkNode&) {
             // With the first-in-chain mark gone and `a` pointing back at `b`, the way back runs
             // b, a, b without end and meets no first node.
             a.mFlags.mFlags &= ~DlgNode::eFlagFirstInChain;
             a.mPrev.mDlgObjID = b.GetID();
         }},
        {"mPrev points at itself", [](WalkNode&, WalkNode& b, WalkNode&) { b.mPrev.mDlgObjID = b.GetID(); }},
        {"mNext loops back", [](WalkNode& a, WalkNode&, WalkNode& c) { c.mNext.mDlgObjID = a.GetID(); }},
    };
    for (const Case& spoilt : cases) {
        SCOPED_TRACE(spoilt.what);
        // These copies, together with the type reset on `b` below, cover the fields the cases
        // change. A new case that spoils another field needs it saved and put back here too, or
        // the damage carries into the next case.
        const DlgNodeLink prevA = a->mPrev, prevB = b->mPrev, nextC = c->mNext;
        const Flags flagsA = a->mFlags;
        spoilt.spoil(*a, *b, *c);
        EXPECT_FALSE(action.IsChainValid(DialogHandle(), c->GetID()));
        a->mPrev = prevA;
        b->mPrev = prevB;
        c->mNext = nextC;
        a->mFlags = flagsA;
        b->mChainContextTypeID = kAction;
        // Shows that the chain is whole again, so the next case fails only through its own change.
        EXPECT_TRUE(action.IsChainValid(DialogHandle(), c->GetID()));
    }
    EXPECT_FALSE(action.IsChainValid(Handle<Dlg>(), c->GetID())) << "no dialog";
}

// A chain that no folder heads has no type of its own: the unspecified
// context accepts it and offers every kind.
TEST_F(DlgChainContexts, TheUnspecifiedContextAcceptsAChainOfNoType) {
    // A data kind followed by an action kind: neither typed context accepts both nodes, which
    // leaves the chain without a common type.
    WalkNode* const a = AddTyped("a", 0x4, kData);
    WalkNode* const b = AddTyped("b", 0x1, kAction);
    Chain({a, b});
    const DlgNodeChainContext& unspecified = Context(kUnspecified);
    EXPECT_TRUE(unspecified.IsChainValid(DialogHandle(), b->GetID()));
    EXPECT_TRUE(unspecified.IsNodeValidA(DialogHandle(), a->GetID(), b->GetID()));
    DlgNodeCriteria criteria;
    unspecified.GetNodeCriteria(criteria, DialogHandle(), b->GetID());
    EXPECT_EQ(criteria.mClassFlags.mFlags, 0xfu);
}
