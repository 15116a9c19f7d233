// Node searches walk a chain in a throw-away execution: the first node a
// criteria accepts (the walk stops after it), every such node, and whether
// an unplayed node lies ahead, also behind the visible choices of the
// choices nodes on the way. The visitors that watch the walk: the node
// callbacks and the property collector.

#include "DlgWalkFixture.h"

#include "GameEngine/core/FunctionBase.h"
#include "GameEngine/dialog/DlgExecutor.h"
#include "GameEngine/dialog/DlgNodeCriteria.h"
#include "GameEngine/dialog/DlgNodeSearch.h"
#include "GameEngine/dialog/DlgRequestQueue.h"

#include <set>
#include <string>
#include <vector>

namespace {

using namespace DialogTest;

// Builds a criteria from node type numbers, so a search can be told which kinds to accept.
DlgNodeCriteria CriteriaOf(std::initializer_list<int32_t> types) {
    DlgNodeCriteria criteria;
    for (const int32_t type : types)
        criteria.AddClassID(type);
    return criteria;
}

class DlgNodeSearches : public WalkFixture {
protected:
    // start -> first text -> exit -> second text
    void SetUp() override {
        // The base fixture is set up first, since the nodes below are added through it.
        WalkFixture::SetUp();
        mpStart = Add("start", DlgNode::eTypeStart);
        mpFirst = Add("first text", DlgNode::eTypeText);
        mpExit = Add("exit", DlgNode::eTypeExit);
        mpSecond = Add("second text", DlgNode::eTypeText);
        Chain({mpStart, mpFirst, mpExit, mpSecond});
    }

    // The names of the nodes, in order.
    std::vector<std::string> NamesOf(const std::vector<DlgObjIDAndDlg>& found) const {
        std::vector<std::string> names;
        for (const DlgObjIDAndDlg& entry : found) {
            names.push_back(NameOf(entry.mID));
            // Checked for every entry on the way, so a name comparison in a test also confirms
            // that each result refers to the fixture's dialog.
            EXPECT_EQ(entry.mDlg, DialogHandle());
        }
        return names;
    }

    // Every node a walk from the parent's context reaches, in order.
    Ptr<DlgVisitorNodeFinderCrit> WatchEveryNode(const Ptr<DlgContext>& parent) {
        // The visitor is added to the parent, yet it records the nodes of the separate execution a
        // search runs, so it shows how far that walk really went. It must be added before the
        // search starts.
        const Ptr<DlgVisitorNodeFinderCrit> watcher = parent->AddFinderVisitor(GetDlgVisitorNodeFinderCritFactory());
        // No class is listed, so the default result decides for every node and lets all of them
        // through.
        watcher->mCriteria.mDefaultResult = DlgNodeCriteria::eDefaultToPass;
        // Otherwise the watcher would end the walk at its own first match, the start node, and
        // change what it is meant to observe.
        watcher->mbStopAtFound = false;
        return watcher;
    }

    DlgExecutor mExecutor;
    WalkNode* mpStart = nullptr;
    WalkNode* mpFirst = nullptr;
    WalkNode* mpExit = nullptr;
    WalkNode* mpSecond = nullptr;
};

using NodeNames = std::vector<std::string>;

// Keeps what the node callbacks are called with.
class RecordReached final : public FunctionBase {
public:
    // Only a reference is kept, so the vector must outlive every call made through this object.
    explicit RecordReached(std::vector<DlgNodeAndInstanceID>& reached) : mReached(reached) {}
    // Equal by identity: two recorders are different even when they write to the same vector.
    bool Equals(const FunctionBase* other) const override { return other == this; }
    void Call(void* value, MetaClassDescription* type) override {
        EXPECT_EQ(type, GetMetaClassDescription<DlgNodeAndInstanceID>());
        // The cast relies on the type checked above. The pair is copied out, so the record does
        // not depend on the caller's value afterwards.
        mReached.push_back(*static_cast<DlgNodeAndInstanceID*>(value));
    }

private:
    std::vector<DlgNodeAndInstanceID>& mReached;
};

TEST_F(DlgNodeSearches, TheFirstMatchEndsTheWalkAndEveryMatchIsListed) {
    const DlgNodeCriteria texts = CriteriaOf({DlgNode::eTypeText});

    const Ptr<DlgContext> parent = NewContext(DlgContext::eRunModeExecute);
    const Ptr<DlgVisitorNodeFinderCrit> watcher = WatchEveryNode(parent);
    // The start node is no text, so the walk passes it, accepts the first text and stops there.
    // The watcher therefore lists two of the four nodes.
    const DlgNodeSearchResult first =
        DlgNodeSearch::FindNextNode(mExecutor, parent, Handle<Dlg>(), texts, mpStart->GetID(), DlgObjID::sNullID, false);
    EXPECT_EQ(first.mpNode, mpFirst);
    EXPECT_EQ(first.mhDlg, DialogHandle());
    EXPECT_EQ(NamesOf(watcher->mFound), (NodeNames{"start", "first text"})) << "the walk stands after the first";

    // A second context with its own watcher keeps this walk's record apart from the one above.
    const Ptr<DlgContext> again = NewContext(DlgContext::eRunModeExecute);
    const Ptr<DlgVisitorNodeFinderCrit> everything = WatchEveryNode(again);
    // The list starts with one entry already in it. The result must keep "exit" in front and add
    // the two texts behind it, which a search that cleared its output would fail.
    std::vector<DlgObjIDAndDlg> all{DlgObjIDAndDlg(mpExit->GetID(), DialogHandle())};
    DlgNodeSearch::FindNextNodes(mExecutor, all, again, Handle<Dlg>(), texts, mpStart->GetID(), DlgObjID::sNullID,
                                 false);
    EXPECT_EQ(NamesOf(all), (NodeNames{"exit", "first text", "second text"})) << "appended";
    // Here a match does not end the walk, so it runs through the exit node to the end of the
    // chain.
    EXPECT_EQ(NamesOf(everything->mFound), (NodeNames{"start", "first text", "exit", "second text"}));
    EXPECT_TRUE(mExecutor.IsEmpty()) << "the walks leave nothing running";
    EXPECT_EQ(parent->GetExecutionCount(mpStart->GetID()), 0) << "walks count nothing";
}

TEST_F(DlgNodeSearches, StartsAndDialogsThatGiveNothing) {
    const DlgNodeCriteria texts = CriteriaOf({DlgNode::eTypeText});
    const Ptr<DlgContext> parent = NewContext(DlgContext::eRunModeExecute);
    const Handle<Dlg> absent(Symbol("absent.dlog"));
    // A null dialog handle stands for the parent's dialog. The start node is itself put to the
    // criteria: from the exit the answer is the second text, and from the second text it is that
    // same node, so the last row is found although nothing follows it.
    const struct {
        const char* mpName;
        Handle<Dlg> mhDialog;
        DlgObjID mStart;
        bool mbFound;
    } cases[] = {
        {"the parent's dialog", Handle<Dlg>(), mpExit->GetID(), true},
        {"the dialog given", DialogHandle(), mpExit->GetID(), true},
        {"a dialog that does not load", absent, mpExit->GetID(), false},
        {"a start that is no node", Handle<Dlg>(), DlgObjID(Symbol("nowhere")), false},
        {"the null start", Handle<Dlg>(), DlgObjID::sNullID, false},
        {"nothing after the last", Handle<Dlg>(), mpSecond->GetID(), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mpName);
        const DlgNodeSearchResult found =
            DlgNodeSearch::FindNextNode(mExecutor, parent, c.mhDialog, texts, c.mStart, DlgObjID::sNullID, false);
        // Both ways of asking must agree: a found result has a node, and a failed one has none.
        EXPECT_EQ(found.IsFound(), c.mbFound);
        EXPECT_EQ(found.mpNode != nullptr, c.mbFound);
    }

    // With no parent there is no dialog to fall back on, so the handle is given outright.
    const DlgNodeSearchResult withoutParent = DlgNodeSearch::FindNextNode(mExecutor, Ptr<DlgContext>(), DialogHandle(),
                                                                         texts, mpExit->GetID(), DlgObjID::sNullID, false);
    EXPECT_EQ(withoutParent.mpNode, mpSecond) << "a search without a parent runs on an execution of its own";

    // The name picks the start, not the target: the walk begins at "exit", which is no text, and
    // reaches the second text.
    const DlgNodeSearchResult byName =
        DlgNodeSearch::FindNextNodeByName(mExecutor, parent, Handle<Dlg>(), texts, Symbol("exit"), false);
    EXPECT_EQ(byName.mpNode, mpSecond);
    // A name that matches no node gives an empty result, just as an unknown start ID does.
    EXPECT_FALSE(
        DlgNodeSearch::FindNextNodeByName(mExecutor, parent, Handle<Dlg>(), texts, Symbol("no such"), false).IsFound());
}

// A walk follows jumps (the engine's kinds), each handled jump taking one
// of the walk's three passes.
TEST_F(DlgNodeSearches, AWalkFollowsJumpsForThreePasses) {
    DlgNodeStart* const start = AddKind<DlgNodeStart>("jumps start");
    // Holds the piece of chain being built: first the start node, later the latest landing.
    std::vector<DlgNode*> chain{start};
    for (const char* landing : {"landing 1", "landing 2", "landing 3", "landing 4"}) {
        DlgNodeJump* const jump = AddKind<DlgNodeJump>((std::string("to ") + landing).c_str());
        jump->mJumpTargetClass = DlgNodeJump::eToName;
        // The target is given by name, so the jump can be set up before the landing it leads to
        // exists.
        jump->mJumpToName = Symbol(landing);
        // The jump closes the current piece and the landing opens the next one. No landing is
        // linked behind the jump that leads to it, so it can be reached only by jumping.
        chain.push_back(jump);
        Chain(chain);
        chain = {AddKind<DlgNodeText>(landing)};
    }
    std::vector<DlgObjIDAndDlg> found;
    DlgNodeSearch::FindNextNodes(mExecutor, found, NewContext(DlgContext::eRunModeExecute), Handle<Dlg>(),
                                 CriteriaOf({DlgNode::eTypeText}), start->GetID(), DlgObjID::sNullID, false);
    // The first pass goes from the start to jump 1, the second from landing 1 to jump 2, the third
    // from landing 2 to jump 3. That uses up the three passes, so landings 3 and 4 are never
    // reached.
    EXPECT_EQ(NamesOf(found), (NodeNames{"landing 1", "landing 2"}));
}

// In the counting walk every node passed before the one found counts one
// execution; the one found is stopped uncounted. The parent's requests are
// as they were.
TEST_F(DlgNodeSearches, ACountingWalkCountsTheNodesItPasses) {
    const Ptr<DlgContext> parent = NewContext(DlgContext::eRunModeExecute);
    // Posted before the search, so there is something in the parent's queue that the walk could
    // wrongly consume.
    parent->PostStopRequest(DlgRequest::ePriorityStop);
    // The last argument turns counting on; the searches above pass false and leave the parent's
    // counts at zero.
    DlgNodeSearch::FindNextNode(mExecutor, parent, Handle<Dlg>(), CriteriaOf({DlgNode::eTypeExit}), mpStart->GetID(),
                                DlgObjID::sNullID, true);
    // The walk passes start and first text, giving 1 each. It stops at exit, which stays 0, and
    // never gets to second text.
    EXPECT_EQ(parent->GetExecutionCount(mpStart->GetID()), 1);
    EXPECT_EQ(parent->GetExecutionCount(mpFirst->GetID()), 1);
    EXPECT_EQ(parent->GetExecutionCount(mpExit->GetID()), 0);
    EXPECT_EQ(parent->GetExecutionCount(mpSecond->GetID()), 0);
    const DlgRequestQueue* const queue = parent->FindRequestQueue();
    ASSERT_NE(queue, nullptr);
    // Exactly one request means the posted stop was not used up and the walk's own stop did not
    // end up in the parent.
    ASSERT_EQ(queue->GetCount(), 1);
    EXPECT_EQ(queue->Front()->mKind, DlgRequest::eStop);
}

// Choices nodes with choices that lead to texts; a text counts as played
// once it has an execution count.
class DlgUnplayedNodes : public WalkFixture {
protected:
    // start -> choices {left: left text, right: right text}
    void SetUp() override {
        // The texts hang behind the choices rather than in the main chain, so a plain walk from
        // start meets only start and choices.
        WalkFixture::SetUp();
        mpStart = Add("start", DlgNode::eTypeStart);
        mpChoices = Add("choices", DlgNode::eTypeChoices);
        Chain({mpStart, mpChoices});
        mpLeftText = Add("left text", DlgNode::eTypeText);
        mpRightText = Add("right text", DlgNode::eTypeText);
        // The choices are kept so that a test can change their visibility later.
        mpLeft = AddChoice(*mpChoices, "left", {mpLeftText});
        mpRight = AddChoice(*mpChoices, "right", {mpRightText});
    }

    DlgExecutor mExecutor;
    WalkNode* mpStart = nullptr;
    WalkNode* mpChoices = nullptr;
    WalkNode* mpLeftText = nullptr;
    WalkNode* mpRightText = nullptr;
    DlgChoice* mpLeft = nullptr;
    DlgChoice* mpRight = nullptr;
};

TEST_F(DlgUnplayedNodes, DepthDecidesHowFarBehindChoicesTheSearchLooks) {
    // A choice counts only if it is visible and leads to a text with no executions. With left
    // played and right not, right makes the answer true; with left unplayed but hidden and right
    // played, nothing is left and it is false. Skipping visited nodes passes over a choices node
    // that is the start itself, but not one met further along.
    const struct {
        const char* mpName;
        const char* mpStart;
        int32_t mDepth;
        bool mbLeftPlayed;
        bool mbRightPlayed;
        bool mbLeftHidden;
        bool mbSkipVisited;
        bool mbLeads;
    } cases[] = {
        {"depth 0 sees only the chain", "start", 0, false, false, false, false, false},
        {"depth 1 looks behind the choices", "start", 1, false, false, false, false, true},
        {"a negative depth", "start", -1, false, false, false, false, false},
        {"one choice still unplayed", "start", 1, true, false, false, false, true},
        {"everything played", "start", 1, true, true, false, false, false},
        {"the unplayed one hidden", "start", 1, false, true, true, false, false},
        {"the hidden one played", "start", 1, true, false, true, false, true},
        {"from the choices node itself", "choices", 1, true, false, false, false, true},
        {"the start choices node is passed over", "choices", 1, false, false, false, true, false},
        {"a choices node further on is not", "start", 1, false, false, false, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mpName);
        // Each row gets a new context over a property set named after the row, which keeps the
        // executions counted for one row out of the others.
        const Ptr<DlgContext> parent(new DlgContext(DialogHandle(), DlgContext::eRunModeExecute, nullptr,
                                                    NewSet((std::string(c.mpName) + ".prop").c_str())));
        if (c.mbLeftPlayed)
            parent->IncrementExecutionCount(mpLeftText->GetID());
        if (c.mbRightPlayed)
            parent->IncrementExecutionCount(mpRightText->GetID());
        // Written on every row, not only on those that hide the choice: the choice is shared by
        // all rows and would otherwise stay hidden after the first one that sets it.
        mpLeft->mVisCond.mScriptVisCond = c.mbLeftHidden ? "false" : "";
        const DlgObjID start = mDialog->FindNodeByName(Symbol(c.mpStart))->GetID();
        EXPECT_EQ(DlgNodeSearch::LeadsToUnplayedNode(mExecutor, parent, Handle<Dlg>(), CriteriaOf({DlgNode::eTypeText}),
                                                     start, DlgObjID::sNullID, c.mDepth, c.mbSkipVisited),
                  c.mbLeads);
    }
}

// A choices node reached twice on the way is looked behind once when
// visited ones are skipped.
TEST_F(DlgUnplayedNodes, TheVisitedSetCollectsTheChoicesNodesLookedBehind) {
    const Ptr<DlgContext> parent = NewContext(DlgContext::eRunModeExecute);
    // Both texts are played, so no early success can cut the search short before it has looked
    // behind the choices node.
    parent->IncrementExecutionCount(mpLeftText->GetID());
    parent->IncrementExecutionCount(mpRightText->GetID());
    DlgObjIDSet visited;
    EXPECT_FALSE(DlgNodeSearch::LeadsToUnplayedNode(mExecutor, parent, Handle<Dlg>(), CriteriaOf({DlgNode::eTypeText}),
                                                    mpStart->GetID(), DlgObjID::sNullID, 1, visited, true));
    // Only the choices node is collected; the start node and the texts passed on the way are not.
    EXPECT_EQ(visited, (DlgObjIDSet{mpChoices->GetID()}));
}

// The node callback visitor calls its list once per node reached with the
// node and the execution id; the property collector merges what the
// template names.
TEST_F(DlgNodeSearches, VisitorsSeeEveryNodeOfTheWalk) {
    UID::Generator ids;
    // Six IDs are used up first, so the context takes the seventh. An instance ID of 7 in the
    // callbacks then cannot be mistaken for a default.
    for (int taken = 0; taken < 6; ++taken)
        ids.NextID(true);
    const Ptr<DlgContext> parent(new DlgContext(DialogHandle(), DlgContext::eRunModeWalk, &ids, mhState));
    ASSERT_EQ(parent->miUniqueID, 7);
    const Ptr<DlgContextVisitor> callbacks = parent->AddVisitor(GetDlgVisitorNodeCallbackFactory());
    std::vector<DlgNodeAndInstanceID> reached;
    // The factory decides the concrete visitor, so the cast must match the factory passed to
    // AddVisitor above.
    static_cast<DlgVisitorNodeCallback&>(*callbacks).mCallbacks.Add(new RecordReached(reached));

    const Ptr<DlgContextVisitor> collected = parent->AddVisitor(GetDlgVisitorPropCollectorFactory());
    DlgVisitorPropCollector& collector = static_cast<DlgVisitorPropCollector&>(*collected);
    // The key is what matters here: it tells the collector which property to gather. The value 0
    // never shows up in the result.
    collector.mTemplate.SetKeyValue<int32_t>(Symbol("mood"), 0);
    // Along the walk "mood" is 1 on the start and then 2 on the first text, and the later value
    // wins. The exit's 4 sits in the tool properties, which are not collected, so 2 remains.
    mpStart->mDlgObjectProps.GetProps(DlgObjectProps::eUserProps)->SetKeyValue<int32_t>(Symbol("mood"), 1);
    mpFirst->mDlgObjectProps.GetProps(DlgObjectProps::eUserProps)->SetKeyValue<int32_t>(Symbol("mood"), 2);
    mpFirst->mDlgObjectProps.GetProps(DlgObjectProps::eUserProps)->SetKeyValue<int32_t>(Symbol("weather"), 3);
    mpExit->mDlgObjectProps.GetProps(DlgObjectProps::eToolProps)->SetKeyValue<int32_t>(Symbol("mood"), 4);

    // Runs the walk to its end before returning, so the records can be read right away.
    mExecutor.RunSynchronously(parent, mpStart->GetID(), DlgObjID::sNullID);

    // Asserted because the loop indexes a four-entry array by the number of records.
    ASSERT_EQ(reached.size(), 4u);
    const DlgNode* const expected[] = {mpStart, mpFirst, mpExit, mpSecond};
    for (size_t at = 0; at < reached.size(); ++at) {
        EXPECT_EQ(reached[at].mpNode, expected[at]);
        EXPECT_EQ(reached[at].mInstanceID, 7);
    }
    // Starts at a value no node holds, so a lookup that wrote nothing could not pass for the
    // expected 2.
    int32_t mood = 0;
    EXPECT_TRUE(collector.mCollected.GetKeyValue<int32_t>(Symbol("mood"), mood));
    EXPECT_EQ(mood, 2) << "the last user set holding it; the tool set is another kind";
    EXPECT_FALSE(collector.mCollected.ExistKey(Symbol("weather"), true)) << "the template does not name it";
}

TEST(DlgStructDescriptions, NodeReferencesDescribeTheirTwoMembers) {
    MetaClassDescription* const type = GetMetaClassDescription<DlgObjIDAndDlg>();
    // The stored type name includes the "struct" keyword and the enclosing scope, so the
    // comparison is against the full text.
    EXPECT_STREQ(type->mpTypeInfoName, "struct DlgStructs::DlgObjIDAndDlg");
    std::vector<std::string> members;
    for (const MetaMemberDescription* member = type->mpFirstMember; member; member = member->mpNextMember)
        members.push_back(member->mpName);
    EXPECT_EQ(members, (std::vector<std::string>{"mID", "mDlg"}));
    EXPECT_STREQ(GetMetaClassDescription<DlgNodeAndInstanceID>()->mpTypeInfoName, "struct DlgNodeAndInstanceID");
    // This pair is described by name only: its member list is empty, unlike that of the type
    // above.
    EXPECT_EQ(GetMetaClassDescription<DlgNodeAndInstanceID>()->mpFirstMember, nullptr);
}

} // namespace
