// Cancel-choices, conditional and chore node instances, driven as a dialog
// drives them. A conditional runs the chain of its first visible case
// nested and then goes on after itself; what is checked is which chains
// ran (execution counts in the dialog state set), the conditional-child
// callbacks the scripts hear, the cases recorded as executed, and what the
// visitors saw. A chore node plays its chore on a controller of its own; the
// playback clock is stepped by hand.

#include "../chores/ChoresAgentFixture.h"
#include "DlgManagerFixture.h"
#include "../script/ScriptTestSupport.h"

#include "GameEngine/chores/Chore.h"
#include "GameEngine/chores/ChoreInst.h"
#include "GameEngine/core/CallbackList.h"
#include "GameEngine/dialog/Dlg.h"
#include "GameEngine/dialog/DlgContext.h"
#include "GameEngine/dialog/DlgContextVisitor.h"
#include "GameEngine/dialog/DlgExecutor.h"
#include "GameEngine/dialog/DlgInstance.h"
#include "GameEngine/dialog/DlgManager.h"
#include "GameEngine/dialog/DlgNodeInstanceCases.h"
#include "GameEngine/dialog/DlgNodeInstanceChoices.h"
#include "GameEngine/dialog/DlgNodeKinds.h"
#include "GameEngine/meta/UID.h"
#include "GameEngine/playback/PlaybackController.h"
#include "GameEngine/properties/PropertySet.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace DlgCasesTest {

// Counts the case instances and conditionals the execution's visitors see.
struct Seen {
    std::vector<DlgObjID> mChildren;
    int32_t mConditionals = 0;
    int32_t mCancels = 0;
};

class SeeingVisitor final : public DlgContextVisitor {
public:
    explicit SeeingVisitor(Seen& seen) : mSeen(seen) {}
    void VisitChildInstance(const Ptr<DlgChildInstance>& instance) override {
        mSeen.mChildren.push_back(instance->GetChildID());
    }
    void VisitConditional(const Ptr<DlgNodeInstance>&) override { ++mSeen.mConditionals; }
    void VisitCancelChoices(const Ptr<DlgNodeInstance>&) override { ++mSeen.mCancels; }

private:
    Seen& mSeen;
};

class SeeingFactory final : public DlgContextVisitorFactory {
public:
    explicit SeeingFactory(Seen& seen) : mSeen(seen) {}
    Ptr<DlgContextVisitor> Create() override { return Ptr<DlgContextVisitor>(new SeeingVisitor(mSeen)); }

private:
    Seen& mSeen;
};

DlgObjID ID(const char* name) { return DlgObjID(Symbol(name)); }

class DlgCases : public ScriptTest::ScriptFixture {
protected:
    void SetUp() override {
        ScriptFixture::SetUp();
        mDialog.mName = "cases.dlog";
        mhDialog = mHeld.Hold("cases.dlog", &mDialog);
        mhState = mHeld.Hold("cases_state.prop", &mState);
        ASSERT_TRUE(ScriptTest::RunLua(R"(
            heard = {}
            function OnCase(dialog, id, execution, count) heard[#heard + 1] = {id, execution, count} end
            changed = {}
            function OnChanged(id) changed[#changed + 1] = id end
        )"));
        SetDlgNodeBeginCallback(eDlgCallbackConditionalChild, String("OnCase"));
        DlgManager::GetChoicesChangedCallbacks().AddLuaFunction("OnChanged");
    }
    void TearDown() override {
        ClearDlgNodeCallbacks();
        DlgManager::GetChoicesChangedCallbacks().Clear();
        mContexts.clear();
        mDialog.Clear();
        mHeld.Release();
        mhDialog.Clear();
        mhState.Clear();
        ScriptFixture::TearDown();
    }

    template <class Kind>
    Kind* AddNode(const char* name) {
        auto made = std::make_unique<Kind>();
        made->mName = Symbol(name);
        made->mDlgObjID = ID(name);
        Kind* const node = static_cast<Kind*>(mDialog.AddNode(std::move(made)));
        mDialog.IndexNodes();
        return node;
    }
    static void Link(DlgNode& from, DlgNode& to) {
        from.mNext.mDlgObjID = to.mDlgObjID;
        to.mPrev.mDlgObjID = from.mDlgObjID;
    }

    // A case of the conditional heading a chain of one marker node named
    // after it; it shows while the script expression holds.
    DlgConditionalCase* AddCase(DlgNodeConditional& node, const char* name, const char* visibleWhen) {
        auto* const item = new DlgConditionalCase();
        item->mDlgObjID = ID(name);
        item->mParent.mDlgObjID = node.mDlgObjID;
        item->mVisCond.mScriptVisCond = visibleWhen;
        item->SetLink(AddNode<DlgNodeMarker>((std::string("chain-") + name).c_str())->mDlgObjID);
        node.mCases.AddChild(item);
        mDialog.RebuildChildOwnerIndex();
        return item;
    }

    // The conditional with cases "a", "b" and "c", shown while the globals
    // show_a, show_b and show_c hold, followed by the marker "after".
    DlgNodeConditional* ThreeCases() {
        DlgNodeConditional* const node = AddNode<DlgNodeConditional>("cond");
        for (const char* name : {"a", "b", "c"})
            AddCase(*node, name, (std::string("return show_") + name).c_str());
        Link(*node, *AddNode<DlgNodeMarker>("after"));
        return node;
    }

    Ptr<DlgContext> NewContext(int32_t runMode) {
        Ptr<DlgContext> context(new DlgContext(mhDialog, runMode, &mIds, mhState));
        context->AddVisitor(mFactory);
        mContexts.push_back(context);
        return context;
    }

    int32_t Count(const char* name) const { return DlgGetExecutionCountFor(mhState.Get(), ID(name)); }
    static std::string IdText(const char* name) { return "dlg_id: " + std::to_string(ID(name).mID.GetCRC()); }

    // `count` choices of the choices node `nodeName` in one of the lists of
    // the context's execution.
    static constexpr DlgChoiceLists::List DlgChoiceLists::*mActive = &DlgChoiceLists::mActive;
    static constexpr DlgChoiceLists::List DlgChoiceLists::*mPending = &DlgChoiceLists::mPending;
    static void Offer(DlgContext& context, const char* nodeName, DlgChoiceLists::List DlgChoiceLists::*list,
                      int count) {
        const Ptr<DlgContext> owner(&context);
        for (int i = 0; i < count; ++i)
            (context.GetChoiceLists()->*list)[ID(nodeName)].push_back(Ptr<DlgChoiceInstance>(
                new DlgChoiceInstance(owner, Handle<Dlg>(), WeakPtr<DlgNode>(), ID(nodeName), nullptr)));
    }

    static void Show(bool a, bool b, bool c) {
        ASSERT_TRUE(ScriptTest::RunLua("show_a, show_b, show_c = " + std::string(a ? "true" : "false") + ", " +
                                       (b ? "true" : "false") + ", " + (c ? "true" : "false")));
    }

    ScriptTest::HeldObjects mHeld;
    Dlg mDialog;
    PropertySet mState;
    Handle<Dlg> mhDialog;
    Handle<PropertySet> mhState;
    UID::Generator mIds;
    Seen mSeen;
    SeeingFactory mFactory{mSeen};
    std::vector<Ptr<DlgContext>> mContexts;
};

// ---- Conditionals ----------------------------------------------------------------------

// A running dialog takes the chain of the first visible case only, then goes
// on after the conditional; with no visible case it goes on at once. The
// scripts hear the chosen case (and only it) with 0 and 0.
TEST_F(DlgCases, TheFirstVisibleCaseRunsThenTheDialogGoesOn) {
    DlgNodeConditional* const node = ThreeCases();
    const struct {
        const char* name;
        bool a, b, c;
        const char* chosen; // null: none
    } cases[] = {
        {"first hidden", false, true, true, "b"},
        {"all shown", true, true, true, "a"},
        {"only the last", false, false, true, "c"},
        {"none shown", false, false, false, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Show(c.a, c.b, c.c);
        ASSERT_TRUE(ScriptTest::RunLua("heard = {}"));
        const int32_t before[] = {Count("chain-a"), Count("chain-b"), Count("chain-c"), Count("after"),
                                  Count("cond")};
        DlgExecutor executor;
        executor.SetExecFlags(DlgExecutor::eExecRoot | DlgExecutor::eExecFollowJumps);
        ASSERT_NE(executor.RunDlg(NewContext(DlgContext::eRunModeExecute), node->mDlgObjID, false), -1);
        for (int frame = 0; frame < 4 && !executor.IsEmpty(); ++frame)
            executor.Update();
        EXPECT_TRUE(executor.IsEmpty());
        const char* const names[] = {"a", "b", "c"};
        for (int i = 0; i < 3; ++i) {
            const bool bChosen = c.chosen && std::string(c.chosen) == names[i];
            EXPECT_EQ(Count((std::string("chain-") + names[i]).c_str()) - before[i], bChosen ? 1 : 0) << names[i];
        }
        EXPECT_EQ(Count("after") - before[3], 1);
        EXPECT_EQ(Count("cond") - before[4], 1);
        if (c.chosen)
            EXPECT_TRUE(ScriptTest::RunLua(R"(
                expect_eq(#heard, 1)
                expect_eq(heard[1][1], ")" + IdText(c.chosen) + R"(")
                expect_eq(heard[1][2], 0)
                expect_eq(heard[1][3], 0)
            )"));
        else
            EXPECT_TRUE(ScriptTest::RunLua("expect_eq(#heard, 0)"));
    }
}

// The counting run modes tell the scripts of the chosen case and record it
// as executed (a case that dies off is then passed over); a plain walk only
// shows it to the visitors. Every mode shows the chosen case to the
// visitors once, and a pending-case query neither notifies nor records.
TEST_F(DlgCases, OnlyTheCountingModesNotifyAndRecordTheCase) {
    DlgNodeConditional* const node = ThreeCases();
    node->mCases.GetChild(0)->mVisCond.mbDiesOff = true;
    Show(true, true, true);
    const struct {
        int32_t runMode;
        int32_t heard;
        int32_t counted;
        const char* pendingAfter;
    } cases[] = {
        {DlgContext::eRunModeWalk, 0, 0, "a"},
        {DlgContext::eRunModeWalkCounting, 1, 1, "b"},
        {DlgContext::eRunModeExecute, 1, 1, "b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.runMode);
        mState.ClearKeys(false);
        mSeen = Seen();
        ASSERT_TRUE(ScriptTest::RunLua("heard = {}"));
        const Ptr<DlgNodeInstance> probe = node->CreateInstance(NewContext(DlgContext::eRunModeExecute), Handle<Dlg>());
        DlgObjID pending;
        ASSERT_TRUE(probe->GetPendingElementID(pending));
        EXPECT_EQ(pending, ID("a")) << "nothing recorded yet";
        EXPECT_TRUE(mSeen.mChildren.empty()) << "a query runs no visitors";

        const Ptr<DlgNodeInstance> instance = node->CreateInstance(NewContext(c.runMode), Handle<Dlg>());
        EXPECT_EQ(instance->Update(), DlgNodeInstance::eStateFinished);
        EXPECT_EQ(Count("cond"), c.counted);
        EXPECT_EQ(mSeen.mChildren, std::vector<DlgObjID>{ID("a")});
        EXPECT_EQ(mSeen.mConditionals, 1);
        EXPECT_TRUE(ScriptTest::RunLua("expect_eq(#heard, " + std::to_string(c.heard) + ")"));

        const Ptr<DlgNodeInstance> later = node->CreateInstance(NewContext(DlgContext::eRunModeExecute), Handle<Dlg>());
        ASSERT_TRUE(later->GetPendingElementID(pending));
        EXPECT_EQ(pending, ID(c.pendingAfter));
    }
    EXPECT_TRUE(ScriptTest::RunLua("expect_eq(#heard, 1)")) << "the queries told nobody";
}

// A chain that waits keeps the conditional running and is reported as its
// sub-instance; stopping the conditional stops it.
TEST_F(DlgCases, AWaitingCaseChainRunsNestedAndStopsWithIt) {
    DlgNodeConditional* const node = AddNode<DlgNodeConditional>("cond");
    DlgConditionalCase* const only = AddCase(*node, "only", "return true");
    DlgNodeExit* const stay = AddNode<DlgNodeExit>("stay");
    Link(*mDialog.FindNode(only->mLink.mDlgObjID), *stay);
    const Ptr<DlgNodeInstance> instance = node->CreateInstance(NewContext(DlgContext::eRunModeExecute), Handle<Dlg>());
    EXPECT_EQ(instance->Update(), DlgNodeInstance::eStateRunning) << "the exit waits for its stop";
    const Ptr<DlgInstance> nested = instance->GetSubInstance();
    ASSERT_NE(nested.Get(), nullptr);
    EXPECT_EQ(instance->GetExecutingInstance().Get(), nested->GetCurrentNode().Get());
    EXPECT_EQ(Count("chain-only"), 1);
    instance->Stop();
    EXPECT_EQ(instance->GetSubInstance().Get(), nullptr);
    instance->RequestStop();
    EXPECT_EQ(instance->Update(), DlgNodeInstance::eStateStopped);
}

// Case instances are made with the conditional's instance: a case added
// afterwards is not chosen until they are rebuilt. A deleted node chooses
// nothing and finishes.
TEST_F(DlgCases, CasesAddedLaterWaitForARebuild) {
    DlgNodeConditional* const node = AddNode<DlgNodeConditional>("cond");
    AddCase(*node, "old", "return false");
    const Ptr<DlgNodeInstance> made = node->CreateInstance(NewContext(DlgContext::eRunModeExecute), Handle<Dlg>());
    auto* const instance = dynamic_cast<DlgNodeInstanceConditional*>(made.Get());
    ASSERT_NE(instance, nullptr);
    AddCase(*node, "new", "return true");
    DlgObjID pending;
    EXPECT_FALSE(instance->GetPendingElementID(pending));
    EXPECT_TRUE(pending.IsNull());
    instance->RebuildCaseInstances();
    EXPECT_EQ(instance->GetCaseInstances().size(), 2u);
    ASSERT_TRUE(instance->GetPendingElementID(pending));
    EXPECT_EQ(pending, ID("new"));
    EXPECT_NE(dynamic_cast<DlgConditionalCaseInstance*>(instance->GetChildInstance(ID("new")).Get()), nullptr);
    EXPECT_EQ(instance->GetChildInstance(ID("after")).Get(), nullptr) << "not a case of the node";

    auto loose = std::make_unique<DlgNodeConditional>();
    loose->mDlgObjID = ID("loose");
    const Ptr<DlgNodeInstance> orphan = loose->CreateInstance(NewContext(DlgContext::eRunModeExecute), mhDialog);
    loose.reset();
    EXPECT_EQ(orphan->Update(), DlgNodeInstance::eStateFinished);
    EXPECT_EQ(orphan->GetChildInstance(ID("new")).Get(), nullptr);
    EXPECT_TRUE(ScriptTest::RunLua("expect_eq(#heard, 0)"));
}

// The reset that scripts ask for rebuilds the case instances of the
// conditional a running dialog is at, and of nothing else.
class DlgCasesReset : public DialogTest::DlgManagerFixture {};

TEST_F(DlgCasesReset, RebuildsTheCasesOfTheConditionalTheDialogIsAt) {
    auto made = std::make_unique<DlgNodeConditional>();
    made->mDlgObjID = ID("cond");
    auto* const node = static_cast<DlgNodeConditional*>(mDialog->AddNode(std::move(made)));
    const auto addCase = [&](const char* name) {
        auto* const item = new DlgConditionalCase();
        item->mDlgObjID = ID(name);
        item->mParent.mDlgObjID = node->mDlgObjID;
        item->SetLink(AddProbe((std::string("chain-") + name).c_str(), DialogTest::ProbeNode::kForever)->GetID());
        node->mCases.AddChild(item);
        mDialog->IndexNodes();
        mDialog->RebuildChildOwnerIndex();
    };
    addCase("first");
    DialogTest::ProbeNode* const elsewhere = AddProbe("elsewhere", DialogTest::ProbeNode::kForever);
    mDialog->IndexNodes();
    const int32_t id = Run(*node);
    const int32_t other = Run(*elsewhere);
    ASSERT_TRUE(ScriptTest::RunLua("step_dialogs(1)"));
    const Ptr<DlgInstance> instance = mpManager->FindInstance(id);
    ASSERT_NE(instance.Get(), nullptr);
    auto* const conditional = dynamic_cast<DlgNodeInstanceConditional*>(instance->GetCurrentNode().Get());
    ASSERT_NE(conditional, nullptr);
    addCase("second");
    EXPECT_EQ(conditional->GetCaseInstances().size(), 1u);
    EXPECT_TRUE(DlgResetConditionNodeElementsOf(id));
    EXPECT_EQ(conditional->GetCaseInstances().size(), 2u);
    EXPECT_FALSE(DlgResetConditionNodeElementsOf(other)) << "not at a conditional";
    EXPECT_FALSE(DlgResetConditionNodeElementsOf(id + other + 100)) << "no such dialog";
}

// ---- Cancel choices --------------------------------------------------------------------

// Executed, the node withdraws every choice of the execution, of every
// choices node and both lists, and tells the scripts the execution's id
// once however often it is updated; walks pass it and leave the choices
// offered, and a deleted node finishes without withdrawing anything.
TEST_F(DlgCases, CancelChoicesWithdrawsEveryNodesChoicesOnce) {
    DlgNodeCancelChoices* const node = AddNode<DlgNodeCancelChoices>("cancel");
    const struct {
        int32_t runMode;
        int32_t told;
        int32_t counted;
    } cases[] = {
        {DlgContext::eRunModeExecute, 1, 1},
        {DlgContext::eRunModeWalk, 0, 0},
        {DlgContext::eRunModeWalkCounting, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.runMode);
        mState.ClearKeys(false);
        ASSERT_TRUE(ScriptTest::RunLua("changed = {}"));
        const Ptr<DlgContext> context = NewContext(c.runMode);
        Offer(*context, "near", mActive, 2);
        Offer(*context, "far", mActive, 1);
        Offer(*context, "far", mPending, 1);
        const Ptr<DlgNodeInstance> instance = node->CreateInstance(context, Handle<Dlg>());
        EXPECT_EQ(instance->Update(), DlgNodeInstance::eStateFinished);
        EXPECT_EQ(instance->Update(), DlgNodeInstance::eStateFinished);
        EXPECT_EQ(Count("cancel"), c.counted);
        const DlgChoiceLists& lists = *context->GetChoiceLists();
        EXPECT_EQ(lists.mActive.empty() && lists.mPending.empty(), c.told == 1);
        DlgChoiceArray active;
        DlgCollectActiveChoiceInstances(*context, active);
        EXPECT_EQ(active.size(), c.told ? 0u : 3u);
        DlgClearAllChoices(*context); // as the dialog's end does
        EXPECT_TRUE(ScriptTest::RunLua("expect_eq(#changed, " + std::to_string(c.told) + ")"));
        if (c.told)
            EXPECT_TRUE(ScriptTest::RunLua("expect_eq(changed[1], " + std::to_string(context->miUniqueID) + ")"));
    }

    ASSERT_TRUE(ScriptTest::RunLua("changed = {}"));
    auto loose = std::make_unique<DlgNodeCancelChoices>();
    const Ptr<DlgNodeInstance> orphan = loose->CreateInstance(NewContext(DlgContext::eRunModeExecute), mhDialog);
    loose.reset();
    EXPECT_EQ(orphan->Update(), DlgNodeInstance::eStateFinished);
    EXPECT_TRUE(ScriptTest::RunLua("expect_eq(#changed, 0)"));
}

// ---- Chore nodes -----------------------------------------------------------------------

class DlgChoreNode : public ChoresAgentFixture {
protected:
    void SetUp() override {
        ChoresAgentFixture::SetUp();
        mDialog = Hold<Dlg>("chores.dlog");
        ASSERT_NE(mDialog.Get(), nullptr);
    }
    void TearDown() override {
        mInstance = nullptr;
        mContext = nullptr;
        PlaybackController::KillAll();
        mDialog.Clear();
        ChoresAgentFixture::TearDown();
    }

    DlgNodeChore& AddChoreNode(const char* id, const Handle<Chore>& chore, int32_t priority, bool bLooping) {
        auto* const node = static_cast<DlgNodeChore*>(mDialog.Get()->AddNode(std::make_unique<DlgNodeChore>()));
        node->mDlgObjID = ID(id);
        node->mChore = chore;
        node->mPriority = priority;
        node->mLooping = bLooping;
        mDialog.Get()->IndexNodes();
        return *node;
    }

    DlgNodeInstanceChore* Start(DlgNode& node, int32_t runMode) {
        mContext = Ptr<DlgContext>(new DlgContext(mDialog, runMode, &mGenerator));
        mInstance = node.CreateInstance(mContext, Handle<Dlg>());
        return dynamic_cast<DlgNodeInstanceChore*>(mInstance.Get());
    }

    static void Step(float seconds) { PlaybackController::UpdateAll(seconds, seconds); }

    Handle<Dlg> mDialog;
    UID::Generator mGenerator;
    Ptr<DlgContext> mContext;
    Ptr<DlgNodeInstance> mInstance;
};

// The chore plays at the node's priority; a background-fade chore fades in
// over a quarter second, any other starts at full weight; the node's
// looping reaches the controller.
TEST_F(DlgChoreNode, PlaysAtThePriorityFadingInAndLoopingAsTheNodeSays) {
    const struct {
        const char* name;
        uint32_t choreFlags;
        bool bLooping;
    } cases[] = {
        {"plain", 0, false},
        {"background fade", Chore::eFlag_BackgroundFade, false},
        {"looping", 0, true},
        {"fade among other flags, looping", Chore::eFlag_BackgroundFade | Chore::eFlag_EndPause, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Handle<Chore> chore = HoldChore((std::string(c.name) + ".chore").c_str(), {"lead"}, 4.0f);
        chore.Get()->mFlags.mFlags = c.choreFlags;
        DlgNodeChore& node = AddChoreNode(c.name, chore, 77, c.bLooping);
        DlgNodeInstanceChore* const instance = Start(node, DlgContext::eRunModeExecute);
        ASSERT_NE(instance, nullptr);
        EXPECT_EQ(instance->Update(), DlgNodeInstance::eStateRunning);
        EXPECT_EQ(mContext->GetExecutionCount(node.GetID()), 1);
        const Ptr<PlaybackController> controller(instance->GetController());
        ASSERT_NE(controller.Get(), nullptr);
        ASSERT_NE(controller->FindChoreInst(), nullptr);
        EXPECT_EQ(controller->FindChoreInst()->GetChore(), chore.Get());
        EXPECT_EQ(controller->GetPriority(), 77);
        EXPECT_EQ((controller->GetFlags() & PlaybackController::kFlagLooping) != 0, c.bLooping);
        const bool bFades = (c.choreFlags & Chore::eFlag_BackgroundFade) != 0;
        Step(0.125f); // the controller's first pass only starts it
        EXPECT_FLOAT_EQ(controller->GetContribution(), bFades ? 0.0f : 1.0f);
        Step(0.125f);
        if (bFades) {
            EXPECT_NEAR(controller->GetContribution(), 0.5f, 0.05f) << "half way through the fade";
            Step(0.125f);
        }
        EXPECT_FLOAT_EQ(controller->GetContribution(), 1.0f);
        EXPECT_EQ(instance->Update(), DlgNodeInstance::eStateRunning);
        PlaybackController::KillAll();
    }
}

// The node finishes when its chore has played out and lets the controller
// go; a chore that cannot be had, a deleted node and the walks pass the
// node at once without a controller.
TEST_F(DlgChoreNode, FinishesWhenPlayedOutAndPassesWhatCannotPlay) {
    DlgNodeChore& node = AddChoreNode("short", HoldChore("short.chore", {"lead"}, 0.5f), 100, false);
    DlgNodeInstanceChore* const instance = Start(node, DlgContext::eRunModeExecute);
    ASSERT_EQ(instance->Update(), DlgNodeInstance::eStateRunning);
    const Ptr<PlaybackController> controller(instance->GetController());
    Step(0.25f); // the first pass only starts it
    Step(0.25f);
    EXPECT_EQ(instance->Update(), DlgNodeInstance::eStateRunning);
    Step(0.25f);
    Step(0.25f); // the end is reached
    EXPECT_EQ(instance->Update(), DlgNodeInstance::eStateRunning);
    Step(0.25f); // the pass after the end ends it
    EXPECT_EQ(instance->Update(), DlgNodeInstance::eStateFinished);
    EXPECT_EQ(instance->GetController(), nullptr);

    DlgNodeChore& empty = AddChoreNode("empty", Handle<Chore>(), 100, false);
    const struct {
        const char* name;
        DlgNode* node;
        int32_t runMode;
        int32_t counted;
    } cases[] = {
        {"no chore", &empty, DlgContext::eRunModeExecute, 1},
        {"walk", &node, DlgContext::eRunModeWalk, 0},
        {"counting walk", &node, DlgContext::eRunModeWalkCounting, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DlgNodeInstanceChore* const passing = Start(*c.node, c.runMode);
        const int32_t before = mContext->GetExecutionCount(c.node->GetID());
        EXPECT_EQ(passing->Update(), DlgNodeInstance::eStateFinished);
        EXPECT_EQ(passing->GetController(), nullptr);
        EXPECT_EQ(mContext->GetExecutionCount(c.node->GetID()) - before, c.counted);
    }

    auto loose = std::make_unique<DlgNodeChore>();
    loose->mChore = HoldChore("loose.chore", {"lead"}, 1.0f);
    DlgNodeInstanceChore* const orphan = Start(*loose, DlgContext::eRunModeExecute);
    loose.reset();
    EXPECT_TRUE(orphan->GetChoreHandle().IsEmpty());
    EXPECT_EQ(orphan->Update(), DlgNodeInstance::eStateFinished);
    EXPECT_EQ(orphan->GetController(), nullptr);
}

// Pause, resume and stop reach the controller: a stop kills an unfinished
// chore and leaves the node stopped.
TEST_F(DlgChoreNode, PauseResumeAndStopReachTheController) {
    DlgNodeChore& node = AddChoreNode("long", HoldChore("long.chore", {"lead"}, 5.0f), 100, true);
    DlgNodeInstanceChore* const instance = Start(node, DlgContext::eRunModeExecute);
    ASSERT_EQ(instance->Update(), DlgNodeInstance::eStateRunning);
    const Ptr<PlaybackController> controller(instance->GetController());
    instance->Pause();
    EXPECT_TRUE(controller->IsPaused());
    Step(1.0f);
    EXPECT_EQ(instance->Update(), DlgNodeInstance::eStateRunning);
    instance->Resume();
    EXPECT_FALSE(controller->IsPaused());
    instance->RequestStop();
    EXPECT_EQ(instance->Update(), DlgNodeInstance::eStateStopped);
    EXPECT_EQ(instance->GetController(), nullptr);
    EXPECT_NE(controller->GetFlags() & PlaybackController::kFlagFinished, 0u) << "killed";
    EXPECT_EQ(instance->Update(), DlgNodeInstance::eStateStopped);
}

} // namespace DlgCasesTest
