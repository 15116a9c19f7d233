// The flow nodes of a running dialog (start, exit, jump, logic, script,
// wait, idle, notes, marker, storyboard) and the organizer that runs a chain
// nested inside a node instance. Each kind is driven as a dialog instance
// drives it: made by its node, then updated in one of the three run modes
// (execute, plain walk, counting walk). What is checked is what the dialog
// and the game see: the states returned, the execution counts kept in the
// dialog state set, the requests posted, the rules applied, the scripts run
// and the idle groups made. Timing runs on a performance counter the test
// steps.

#include "../chores/ChoresAgentFixture.h"
#include "../script/ScriptTestSupport.h"

#include "GameEngine/acting/IdleManager.h"
#include "GameEngine/acting/IdleSlotDefaults.h"
#include "GameEngine/core/FrameTimer.h"
#include "GameEngine/core/PerformanceTimer.h"
#include "GameEngine/dialog/Dlg.h"
#include "GameEngine/dialog/DlgCondition.h"
#include "GameEngine/dialog/DlgContext.h"
#include "GameEngine/dialog/DlgContextVisitor.h"
#include "GameEngine/dialog/DlgExecutor.h"
#include "GameEngine/dialog/DlgInstance.h"
#include "GameEngine/dialog/DlgNodeInstanceFlow.h"
#include "GameEngine/dialog/DlgNodeInstanceOrganizer.h"
#include "GameEngine/dialog/DlgNodeKinds.h"
#include "GameEngine/dialog/DlgRequestQueue.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/scene/LogicGroup.h"
#include "GameEngine/services/EnginePreferences.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace DlgFlowTest {

int64_t gCounterTicks = 0;
int64_t SteppedCounter() { return gCounterTicks; }
void PassSeconds(double seconds) { gCounterTicks += std::llround(seconds / GetSecondsPerCounterTick()); }

DlgConditionTime* NewTime(float seconds, int32_t durationClass = DlgConditionTime::eTimed) {
    DlgConditionTime* const condition =
        static_cast<DlgConditionTime*>(GetMetaClassDescription<DlgConditionTime>()->New());
    condition->mSeconds = seconds;
    condition->mDurationClass = durationClass;
    return condition;
}

// A node of the kind, named and given the id "id-<name>", owned by the dialog.
template <class Kind>
Kind* AddNode(Dlg& dialog, const char* name) {
    auto made = std::make_unique<Kind>();
    made->mName = Symbol(name);
    made->mDlgObjID = DlgObjID(Symbol((std::string("id-") + name).c_str()));
    Kind* const node = made.get();
    dialog.AddNode(std::move(made));
    dialog.IndexNodes();
    return node;
}

void Link(std::initializer_list<DlgNode*> chain) {
    DlgNode* previous = nullptr;
    for (DlgNode* node : chain) {
        if (previous) {
            previous->mNext.mDlgObjID = node->mDlgObjID;
            node->mPrev.mDlgObjID = previous->mDlgObjID;
        }
        previous = node;
    }
}

const char* const kRunModeNames[] = {"", "execute", "walk", "counting walk"};

class DlgFlowNodes : public ScriptTest::ScriptFixture {
protected:
    void SetUp() override {
        ScriptFixture::SetUp();
        gCounterTicks = 1000;
        PerformanceTimer::SetCounterSource(&SteppedCounter);
        mDialog.mName = "flow.dlog";
        mOther.mName = "elsewhere.dlog";
        mhDialog = mHeld.Hold("flow.dlog", &mDialog);
        mhOther = mHeld.Hold("elsewhere.dlog", &mOther);
        mhState = mHeld.Hold("flow_state.prop", &mState);
        mhLogic = mHeld.Hold("flow_logic.prop", &mLogic);
    }
    void TearDown() override {
        mContexts.clear();
        PerformanceTimer::SetCounterSource(nullptr);
        mDialog.Clear();
        mOther.Clear();
        mHeld.Release();
        mhDialog.Clear();
        mhOther.Clear();
        mhState.Clear();
        mhLogic.Clear();
        ScriptFixture::TearDown();
    }

    // A top-level context of a new execution of the flow dialog.
    Ptr<DlgContext> NewContext(int32_t runMode) {
        Ptr<DlgContext> context(new DlgContext(mhDialog, runMode, &mIds, mhState));
        mContexts.push_back(context);
        return context;
    }

    Ptr<DlgNodeInstance> Instantiate(DlgNode& node, int32_t runMode) {
        return node.CreateInstance(NewContext(runMode), Handle<Dlg>());
    }

    int32_t Count(const DlgNode& node) const { return DlgGetExecutionCountFor(mhState.Get(), node.mDlgObjID); }

    static std::vector<int32_t> Kinds(DlgContext& context) {
        std::vector<int32_t> kinds;
        DlgRequestQueue copy;
        if (const DlgRequestQueue* const queue = context.FindRequestQueue())
            copy.CopyFrom(*queue);
        for (const DlgRequest* front = copy.Front(); front; front = copy.Front()) {
            kinds.push_back(front->mKind);
            copy.PopFront();
        }
        return kinds;
    }

    // The execution's script table as the global `name`.
    void ExposeUserTable(const DlgContext& context, const char* name) {
        context.GetUserTable().Push(L);
        lua_setglobal(L, name);
    }

    ScriptTest::HeldObjects mHeld;
    Dlg mDialog;
    Dlg mOther;
    PropertySet mState;
    PropertySet mLogic;
    Handle<Dlg> mhDialog;
    Handle<Dlg> mhOther;
    Handle<PropertySet> mhState;
    Handle<PropertySet> mhLogic;
    UID::Generator mIds;
    std::vector<Ptr<DlgContext>> mContexts;
};

// Every kind in every run mode, updated twice: the states, the executions
// counted and the requests left in the execution's queue. Then the same
// kind once more in run mode 1 with a stop requested before its first
// Update: only the kinds that look at stops stop.
TEST_F(DlgFlowNodes, EachKindInEachRunMode) {
    AddNode<DlgNodeMarker>(mDialog, "target");
    using Make = std::function<DlgNode*(Dlg&)>;
    const auto jump = [](const char* name, const char* to, int32_t behavior) -> Make {
        return [=](Dlg& dialog) {
            DlgNodeJump* const node = AddNode<DlgNodeJump>(dialog, name);
            node->mJumpToName = Symbol(to);
            node->mJumpBehavior = behavior;
            return node;
        };
    };
    const auto script = [](const char* name, bool bBlocking) -> Make {
        return [=](Dlg& dialog) {
            DlgNodeScript* const node = AddNode<DlgNodeScript>(dialog, name);
            node->mbBlocking = bBlocking;
            return node;
        };
    };
    struct Mode {
        int32_t mFirst;
        int32_t mSecond;
        int32_t mCounted;
        std::vector<int32_t> mQueue;
    };
    const Mode passes{3, 3, 1, {}};
    const Mode passesUncounted{3, 3, 0, {}};
    const struct {
        const char* name;
        Make make;
        Mode modes[3];   // execute, walk, counting walk
        int32_t stopped; // first Update in run mode 1 after a stop request
    } cases[] = {
        {"start", [](Dlg& d) { return AddNode<DlgNodeStart>(d, "start"); }, {passes, passesUncounted, passes}, 3},
        {"notes", [](Dlg& d) { return AddNode<DlgNodeNotes>(d, "notes"); }, {passes, passesUncounted, passes}, 3},
        {"marker", [](Dlg& d) { return AddNode<DlgNodeMarker>(d, "marker"); }, {passes, passesUncounted, passes}, 3},
        {"storyboard", [](Dlg& d) { return AddNode<DlgNodeStoryBoard>(d, "board"); },
         {passes, passesUncounted, passes}, 3},
        // One stop however often it is updated; a plain walk ends at it.
        {"exit", [](Dlg& d) { return AddNode<DlgNodeExit>(d, "exit"); },
         {{2, 2, 1, {DlgRequest::eStop}}, {2, 2, 0, {}}, passes}, 2},
        {"logic", [](Dlg& d) { return AddNode<DlgNodeLogic>(d, "logic"); }, {passes, passesUncounted, passes}, 4},
        {"idle", [](Dlg& d) { return AddNode<DlgNodeIdle>(d, "idle"); }, {passes, passesUncounted, passes}, 4},
        {"wait, no conditions", [](Dlg& d) { return AddNode<DlgNodeWait>(d, "wait"); },
         {passes, passesUncounted, passes}, 4},
        {"wait, forever",
         [](Dlg& d) {
             DlgNodeWait* const node = AddNode<DlgNodeWait>(d, "forever");
             node->AddCondition(NewTime(1.0f, DlgConditionTime::eIndefinitely));
             return node;
         },
         {{2, 2, 1, {}}, passesUncounted, passes}, 4},
        {"script, no text", script("quiet", false), {passes, passesUncounted, passes}, 4},
        // No thread to wait for: finished at the next Update.
        {"blocking script, no text", script("quiet blocking", true), {{2, 3, 1, {}}, passesUncounted, passes}, 4},
        // Jumps count in every run mode and wait for the jump to be carried out.
        {"jump", jump("jump", "target", DlgNodeJump::eJumpAndExecute),
         {{2, 2, 1, {DlgRequest::eJumpToNode}}, {2, 2, 1, {DlgRequest::eJumpToNode}},
          {2, 2, 1, {DlgRequest::eJumpToNode}}},
         4},
        // A run goes on after a jump to nowhere; a walk ends there.
        {"jump to nowhere", jump("astray", "nowhere", DlgNodeJump::eJumpAndExecute),
         {{3, 3, 1, {}}, {2, 2, 1, {}}, {2, 2, 1, {}}}, 4},
        // Nobody carries the return out: the node takes it back.
        {"return", jump("return", "", DlgNodeJump::eReturn), {{2, 3, 1, {}}, {2, 3, 1, {}}, {2, 3, 1, {}}}, 4},
    };
    for (const auto& c : cases) {
        DlgNode* const node = c.make(mDialog);
        for (int32_t runMode = 1; runMode <= 3; ++runMode) {
            SCOPED_TRACE(std::string(c.name) + ", " + kRunModeNames[runMode]);
            const Mode& expected = c.modes[runMode - 1];
            const int32_t before = Count(*node);
            const Ptr<DlgNodeInstance> instance = Instantiate(*node, runMode);
            ASSERT_NE(instance.Get(), nullptr);
            EXPECT_EQ(instance->Update(), expected.mFirst);
            EXPECT_EQ(instance->Update(), expected.mSecond);
            EXPECT_EQ(instance->GetState(), expected.mSecond);
            EXPECT_EQ(Count(*node) - before, expected.mCounted);
            EXPECT_EQ(Kinds(*instance), expected.mQueue);
        }
        SCOPED_TRACE(std::string(c.name) + ", stopped");
        const Ptr<DlgNodeInstance> instance = Instantiate(*node, DlgContext::eRunModeExecute);
        instance->RequestStop();
        EXPECT_EQ(instance->Update(), c.stopped);
    }
}

// The rule applies to the game-logic set only when the node is executed:
// its actions when its conditions hold, else its else-actions; once.
TEST_F(DlgFlowNodes, LogicNodesApplyTheirRuleOnlyWhenExecuted) {
    DlgNodeLogic* const node = AddNode<DlgNodeLogic>(mDialog, "door");
    Rule& rule = node->mRule;
    rule.AttachToGameLogic(mhLogic);
    rule.mConditions.FindOrAddItem(String(), true)->SetKeyBool(Symbol("door open"), true);
    rule.mActions.FindOrAddItem(String(), true)->SetKeyValue<int32_t>(Symbol("gold"), 10);
    rule.mElse.FindOrAddItem(String(), true)->SetKeyValue<int32_t>(Symbol("gold"), -1);

    const struct {
        bool open;
        int32_t runMode;
        int32_t gold;
    } cases[] = {
        {true, DlgContext::eRunModeExecute, 10},
        {false, DlgContext::eRunModeExecute, -1},
        {true, DlgContext::eRunModeWalk, 0},
        {false, DlgContext::eRunModeWalkCounting, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.open ? "open, " : "closed, ") + kRunModeNames[c.runMode]);
        mLogic.SetKeyBool(Symbol("door open"), c.open);
        mLogic.SetKeyValue<int32_t>(Symbol("gold"), 0);
        const Ptr<DlgNodeInstance> instance = Instantiate(*node, c.runMode);
        EXPECT_EQ(instance->Update(), DlgNodeInstance::eStateFinished);
        EXPECT_EQ(instance->Update(), DlgNodeInstance::eStateFinished);
        int32_t gold = -100;
        ASSERT_TRUE(mLogic.GetKeyValue(Symbol("gold"), gold));
        EXPECT_EQ(gold, c.gold);
    }
}

// A script node's text sees its execution's script table as `self` (shared
// by the execution's node instances, not by another execution), and a name
// it assigns lands in the globals.
TEST_F(DlgFlowNodes, ScriptsSeeTheirExecutionAsSelfAndWriteGlobals) {
    DlgNodeScript* const node = AddNode<DlgNodeScript>(mDialog, "script");
    node->mScriptText = "self.visits = (self.visits or 0) + 1; flow_visits = self.visits";
    const Ptr<DlgContext> first = NewContext(DlgContext::eRunModeExecute);
    const Ptr<DlgContext> second = NewContext(DlgContext::eRunModeExecute);
    for (const Ptr<DlgContext>& context : {first, first, second}) {
        const Ptr<DlgNodeInstance> instance = node->CreateInstance(context, Handle<Dlg>());
        EXPECT_EQ(instance->Update(), DlgNodeInstance::eStateFinished);
    }
    ExposeUserTable(*first, "flow_first");
    ExposeUserTable(*second, "flow_second");
    EXPECT_TRUE(ScriptTest::RunLua(R"(
        expect_eq(flow_first.visits, 2, "two nodes of the first execution")
        expect_eq(flow_second.visits, 1, "the second execution has a table of its own")
        expect_eq(flow_visits, 1, "the global written last")
        expect_eq(rawget(flow_first, "flow_visits"), nil, "globals do not land in self")
        expect_eq(self, nil, "self is no global")
    )"));
}

// A blocking node runs until its script's thread has ended; a non-blocking
// one finishes at once and leaves the thread running.
TEST_F(DlgFlowNodes, BlockingScriptsWaitForTheirThread) {
    const struct {
        const char* name;
        bool blocking;
        int32_t whileRunning;
    } cases[] = {
        {"blocking", true, DlgNodeInstance::eStateRunning},
        {"not blocking", false, DlgNodeInstance::eStateFinished},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DlgNodeScript* const node = AddNode<DlgNodeScript>(mDialog, c.name);
        node->mbBlocking = c.blocking;
        node->mScriptText = "flow_phase = 1; Yield(); flow_phase = 2";
        const Ptr<DlgNodeInstance> instance = Instantiate(*node, DlgContext::eRunModeExecute);
        EXPECT_EQ(instance->Update(), c.whileRunning);
        EXPECT_EQ(instance->Update(), c.whileRunning);
        EXPECT_TRUE(ScriptTest::RunLua("expect_eq(flow_phase, 1)"));
        ScriptTest::StepFrames(1);
        EXPECT_TRUE(ScriptTest::RunLua("expect_eq(flow_phase, 2)"));
        EXPECT_EQ(instance->Update(), DlgNodeInstance::eStateFinished);
    }
}

// A text marked to run on retire runs nothing now and is appended, once per
// execution of its node, to the execution's post-exit calls.
TEST_F(DlgFlowNodes, RetireScriptsAreQueuedNotRun) {
    DlgNodeScript* const first = AddNode<DlgNodeScript>(mDialog, "first");
    first->mScriptText = "flow_retired = 1";
    first->mbExecuteOnInstanceRetire = true;
    first->mbBlocking = true;
    DlgNodeScript* const second = AddNode<DlgNodeScript>(mDialog, "second");
    second->mScriptText = "flow_retired = 2";
    second->mbExecuteOnInstanceRetire = true;
    const Ptr<DlgContext> context = NewContext(DlgContext::eRunModeExecute);
    for (DlgNodeScript* node : {first, second, first}) {
        const Ptr<DlgNodeInstance> instance = node->CreateInstance(context, Handle<Dlg>());
        instance->Update();
        instance->Update();
    }
    // Walks of the same execution append nothing.
    for (int32_t runMode : {DlgContext::eRunModeWalk, DlgContext::eRunModeWalkCounting}) {
        const Ptr<DlgContext> walk(new DlgContext(context, Handle<Dlg>()));
        walk->SetRunMode(runMode);
        first->CreateInstance(walk, Handle<Dlg>())->Update();
    }
    std::vector<String> calls;
    context->GetPostExitScriptCalls(calls);
    const std::vector<String> expected{first->mScriptText, second->mScriptText, first->mScriptText};
    EXPECT_EQ(calls, expected);
    EXPECT_TRUE(ScriptTest::RunLua("expect_eq(flow_retired, nil)"));
}

// Only source text runs: a binary chunk or a text that does not compile
// starts nothing and reports nothing, and a blocking node over it finishes
// at its next Update.
TEST_F(DlgFlowNodes, ScriptTextThatIsNotSourceRunsNothing) {
    ASSERT_TRUE(ScriptTest::RunLua(R"(flow_binary = DumpedChunk("flow_ran = true"))"));
    lua_getglobal(L, "flow_binary");
    size_t length = 0;
    const char* const bytes = lua_tolstring(L, -1, &length);
    ASSERT_NE(bytes, nullptr);
    const String binary(bytes, length);
    lua_pop(L, 1);
    const struct {
        const char* name;
        String text;
    } cases[] = {{"binary", binary}, {"broken", String("flow_ran = = true")}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DlgNodeScript* const node = AddNode<DlgNodeScript>(mDialog, c.name);
        node->mScriptText = c.text;
        node->mbBlocking = true;
        const Ptr<DlgNodeInstance> instance = Instantiate(*node, DlgContext::eRunModeExecute);
        EXPECT_EQ(instance->Update(), DlgNodeInstance::eStateRunning);
        EXPECT_EQ(instance->Update(), DlgNodeInstance::eStateFinished);
        ScriptTest::StepFrames(1);
    }
    EXPECT_TRUE(ScriptTest::RunLua("expect_eq(flow_ran, nil)"));
    EXPECT_EQ(ScriptTest::CountReports(*mpConsole, "ScriptError"), 0);
}

// A wait runs until its conditions hold, counting game time only while the
// dialog is not paused.
TEST_F(DlgFlowNodes, WaitsCountTimeOnlyWhileNotPaused) {
    DlgNodeWait* const node = AddNode<DlgNodeWait>(mDialog, "wait");
    node->AddCondition(NewTime(2.0f));
    const Ptr<DlgNodeInstance> instance = Instantiate(*node, DlgContext::eRunModeExecute);
    EXPECT_EQ(instance->Update(), DlgNodeInstance::eStateRunning);
    PassSeconds(1.5);
    EXPECT_EQ(instance->Update(), DlgNodeInstance::eStateRunning);
    instance->Pause();
    PassSeconds(10.0);
    instance->Resume();
    EXPECT_EQ(instance->Update(), DlgNodeInstance::eStateRunning) << "the paused time is not counted";
    PassSeconds(0.5);
    EXPECT_EQ(instance->Update(), DlgNodeInstance::eStateFinished);
    EXPECT_EQ(Count(*node), 1);
}

// A jump posts where it goes: the target's id and the dialog it is in
// (the node's jump dialog when it has one). A target that is missing, or
// hidden while visibility is obeyed, is passed over.
TEST_F(DlgFlowNodes, JumpsPostTheirTargetAndPassOverUnusableOnes) {
    DlgNode* const here = AddNode<DlgNodeMarker>(mDialog, "here");
    DlgNode* const there = AddNode<DlgNodeMarker>(mOther, "there");
    DlgNode* const hidden = AddNode<DlgNodeMarker>(mDialog, "hidden");
    hidden->mVisCond.mScriptVisCond = "return false";
    const struct {
        const char* name;
        const char* to;
        bool otherDialog;
        bool obey;
        const DlgNode* target;  // null: passed over
    } cases[] = {
        {"in this dialog", "here", false, false, here},
        {"in the jump dialog", "there", true, false, there},
        {"not in the jump dialog", "here", true, false, nullptr},
        {"missing", "nowhere", false, false, nullptr},
        {"hidden, visibility ignored", "hidden", false, false, hidden},
        {"hidden, visibility obeyed", "hidden", false, true, nullptr},
        {"visible, visibility obeyed", "here", false, true, here},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DlgNodeJump* const node = AddNode<DlgNodeJump>(mDialog, c.name);
        node->mJumpToName = Symbol(c.to);
        if (c.otherDialog)
            node->mhJumpToDlg = mhOther;
        if (c.obey)
            node->mVisibilityBehavior = DlgNodeJump::eObeyVisibility;
        const Ptr<DlgNodeInstance> instance = Instantiate(*node, DlgContext::eRunModeExecute);
        EXPECT_EQ(instance->Update(), c.target ? DlgNodeInstance::eStateRunning : DlgNodeInstance::eStateFinished);
        DlgRequest* const front = instance->GetRequestQueue()->Front();
        if (!c.target) {
            EXPECT_EQ(front, nullptr);
            continue;
        }
        ASSERT_NE(front, nullptr);
        EXPECT_EQ(front->mKind, DlgRequest::eJumpToNode);
        EXPECT_EQ(front->mPriority, DlgRequest::ePriorityJump);
        DlgObjID id;
        Handle<Dlg> dialog;
        ASSERT_TRUE(front->mPayload.GetKeyValue(Symbol("jump to node id"), id));
        ASSERT_TRUE(front->mPayload.GetKeyValue(Symbol("jump to node dlg"), dialog));
        EXPECT_EQ(id, c.target->mDlgObjID);
        EXPECT_EQ(dialog.Get(), c.otherDialog ? &mOther : &mDialog);
    }
}

// An idle node plays in the idle group named after its execution, in the
// node's slot; walks make no group.
TEST_F(DlgFlowNodes, IdlesPlayInTheGroupOfTheirExecution) {
    IdleManager::Create();
    DlgNodeIdle* const node = AddNode<DlgNodeIdle>(mDialog, "idle");
    node->mIdleSlot = 3;
    for (int32_t runMode : {DlgContext::eRunModeWalk, DlgContext::eRunModeWalkCounting, DlgContext::eRunModeExecute}) {
        SCOPED_TRACE(kRunModeNames[runMode]);
        const Ptr<DlgNodeInstance> instance = Instantiate(*node, runMode);
        EXPECT_EQ(instance->Update(), DlgNodeInstance::eStateFinished);
        const std::string name = "DlgContext" + std::to_string(instance->miUniqueID);
        IdleGroup* const group = IdleManager::Get()->FindIdleGroup(Symbol(name.c_str()));
        if (runMode != DlgContext::eRunModeExecute) {
            EXPECT_EQ(group, nullptr);
            continue;
        }
        ASSERT_NE(group, nullptr);
        EXPECT_NE(group->GetIdleInstance(3, false), nullptr);
        EXPECT_EQ(group->GetIdleInstance(1, false), nullptr);
    }
    IdleManager::Destroy();
}

// ---- The organizer, through a kind that runs the chain it is given.

class ChosenChain final : public DlgNodeInstance, public DlgNodeInstanceOrganizer {
public:
    ChosenChain(const Ptr<DlgContext>& parent, DlgNode& owner, const DlgObjID& target)
        : DlgNodeInstance(parent, Handle<Dlg>(), WeakPtr<DlgNode>(&owner)), mTarget(target) {}
    int32_t Update() override { return DlgNodeInstanceOrganizer::Update(Self()); }
    void ChooseTarget(DlgObjID& target, int32_t, DlgObjID&, bool, bool, Handle<Dlg>&) override { target = mTarget; }

    DlgObjID mTarget;
};

// States of an organizer as its chain runs: a chain that completes at once
// finishes the instance in the same Update, one that waits keeps it running
// and is stepped by later Updates, and a chain that cannot start (or no
// chain) finishes it. The owner node counts in run modes 1 and 3, as does
// each node the chain passes.
TEST_F(DlgFlowNodes, OrganizersReportTheirNestedChain) {
    DlgNode* const owner = AddNode<DlgNodeMarker>(mDialog, "owner");
    DlgNode* const quick = AddNode<DlgNodeMarker>(mDialog, "quick");
    DlgNode* const quickEnd = AddNode<DlgNodeNotes>(mDialog, "quick end");
    Link({quick, quickEnd});
    DlgNodeWait* const slow = AddNode<DlgNodeWait>(mDialog, "slow");
    slow->AddCondition(NewTime(1.0f));
    const struct {
        const char* name;
        DlgObjID target;
        int32_t runMode;
        std::vector<int32_t> states;  // Updates 0.6 s apart
        int32_t ownerCount;
        const DlgNode* passed;        // counted once when set
    } cases[] = {
        {"at once", quick->mDlgObjID, DlgContext::eRunModeExecute, {3}, 1, quickEnd},
        {"at once, counting walk", quick->mDlgObjID, DlgContext::eRunModeWalkCounting, {3}, 1, quickEnd},
        {"at once, walk", quick->mDlgObjID, DlgContext::eRunModeWalk, {3}, 0, nullptr},
        {"waiting", slow->mDlgObjID, DlgContext::eRunModeExecute, {2, 2, 3}, 1, slow},
        {"not in the dialog", DlgObjID(Symbol("id-nowhere")), DlgContext::eRunModeExecute, {3}, 1, nullptr},
        {"no chain", DlgObjID::sNullID, DlgContext::eRunModeExecute, {3}, 1, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int32_t ownerBefore = Count(*owner);
        const int32_t passedBefore = c.passed ? Count(*c.passed) : 0;
        const Ptr<ChosenChain> instance(new ChosenChain(NewContext(c.runMode), *owner, c.target));
        for (int32_t expected : c.states) {
            EXPECT_EQ(instance->Update(), expected);
            PassSeconds(0.6);
        }
        EXPECT_EQ(Count(*owner) - ownerBefore, c.ownerCount);
        if (c.passed)
            EXPECT_EQ(Count(*c.passed) - passedBefore, 1);
        EXPECT_EQ(instance->GetNestedExecutingInstance().Get(), nullptr) << "nothing left running";
    }
    EXPECT_EQ(Count(*quickEnd), 2) << "the plain walk counted nothing";
}

// Asks the first dialog instance it sees to stop after its current node.
class StopFirstInstance final : public DlgContextVisitor {
public:
    void VisitInstance(const Ptr<DlgInstance>& instance) override {
        if (!mbDone)
            instance->RequestStopAfterNode();
        mbDone = true;
    }

private:
    bool mbDone = false;
};

class StopFirstInstanceFactory final : public DlgContextVisitorFactory {
public:
    Ptr<DlgContextVisitor> Create() override { return Ptr<DlgContextVisitor>(new StopFirstInstance()); }
};

// A nested chain stopped after its first node leaves the instance not
// started; the next Update counts again, chooses again and reports the
// fresh chain, not the stopped one still held.
TEST_F(DlgFlowNodes, AChainStoppedAfterANodeIsStartedAfresh) {
    DlgNode* const owner = AddNode<DlgNodeMarker>(mDialog, "owner");
    DlgNode* const first = AddNode<DlgNodeMarker>(mDialog, "first");
    DlgNodeWait* const second = AddNode<DlgNodeWait>(mDialog, "second");
    second->AddCondition(NewTime(1.0f));
    Link({first, second});
    const Ptr<DlgContext> context = NewContext(DlgContext::eRunModeExecute);
    StopFirstInstanceFactory factory;
    context->AddVisitor(factory);
    const Ptr<ChosenChain> instance(new ChosenChain(context, *owner, first->mDlgObjID));
    EXPECT_EQ(instance->Update(), DlgNodeInstance::eStateNotStarted);
    EXPECT_EQ(Count(*first), 1);
    EXPECT_EQ(Count(*second), 0) << "stopped after the first node";
    EXPECT_EQ(instance->Update(), DlgNodeInstance::eStateRunning) << "the fresh chain waits";
    EXPECT_EQ(Count(*owner), 2);
    EXPECT_EQ(Count(*second), 1);
    PassSeconds(1.0);
    EXPECT_EQ(instance->Update(), DlgNodeInstance::eStateFinished);
}

// ---- Jumps in running dialogs.

class DlgFlowRuns : public DlgFlowNodes {
protected:
    // Starts the chain at `start` in an executor with the flags.
    int32_t Run(DlgExecutor& executor, uint32_t flags, const DlgNode& start) {
        executor.SetExecFlags(flags);
        return executor.RunDlg(NewContext(DlgContext::eRunModeExecute), start.mDlgObjID, false);
    }
};

// A return ends a nested execution whose executor carries returns out; at
// the top level (jumps and stops only) nobody does, so the jump takes its
// own request back on its next Update and the dialog goes on after it.
TEST_F(DlgFlowRuns, AReturnNobodyCarriesOutIsTakenBack) {
    DlgNode* const start = AddNode<DlgNodeStart>(mDialog, "start");
    DlgNodeJump* const ret = AddNode<DlgNodeJump>(mDialog, "return");
    ret->mJumpBehavior = DlgNodeJump::eReturn;
    DlgNode* const after = AddNode<DlgNodeMarker>(mDialog, "after");
    Link({start, ret, after});
    const struct {
        const char* name;
        uint32_t flags;
        int32_t afterCount;
    } cases[] = {
        {"top level", DlgExecutor::eExecRoot | DlgExecutor::eExecFollowJumps, 1},
        {"nested", DlgExecutor::eExecFollowJumps, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int32_t afterBefore = Count(*after);
        const int32_t returnBefore = Count(*ret);
        DlgExecutor executor;
        ASSERT_NE(Run(executor, c.flags, *start), -1);
        for (int frame = 0; frame < 3 && !executor.IsEmpty(); ++frame)
            executor.Update();
        EXPECT_TRUE(executor.IsEmpty());
        EXPECT_EQ(Count(*after) - afterBefore, c.afterCount);
        EXPECT_EQ(Count(*ret) - returnBefore, 1);
    }
}

// Two jumps aimed at each other never give control back: the executor
// removes the dialog after its 25 passes in one update.
TEST_F(DlgFlowRuns, JumpsAimedAtEachOtherEndAfterThePassLimit) {
    DlgNodeJump* const ping = AddNode<DlgNodeJump>(mDialog, "ping");
    DlgNodeJump* const pong = AddNode<DlgNodeJump>(mDialog, "pong");
    ping->mJumpToName = Symbol("pong");
    pong->mJumpToName = Symbol("ping");
    DlgExecutor executor;
    ASSERT_NE(Run(executor, DlgExecutor::eExecRoot | DlgExecutor::eExecFollowJumps, *ping), -1);
    executor.Update();
    EXPECT_TRUE(executor.IsEmpty());
    EXPECT_EQ(Count(*ping) + Count(*pong), DlgExecutor::kMaxPassesPerUpdate);
}

// Execute-and-return runs the target's chain nested (following jumps and
// returns inside it), reports its executing node, and goes on after itself
// once the chain has ended.
TEST_F(DlgFlowRuns, ExecuteAndReturnRunsTheTargetNested) {
    DlgNode* const start = AddNode<DlgNodeStart>(mDialog, "start");
    DlgNodeJump* const call = AddNode<DlgNodeJump>(mDialog, "call");
    call->mJumpBehavior = DlgNodeJump::eJumpExecuteAndReturn;
    call->mJumpToName = Symbol("side");
    DlgNode* const after = AddNode<DlgNodeMarker>(mDialog, "after");
    Link({start, call, after});
    DlgNode* const side = AddNode<DlgNodeMarker>(mDialog, "side");
    DlgNodeWait* const pause = AddNode<DlgNodeWait>(mDialog, "pause");
    pause->AddCondition(NewTime(1.0f));
    DlgNodeJump* const back = AddNode<DlgNodeJump>(mDialog, "back");
    back->mJumpBehavior = DlgNodeJump::eReturn;
    DlgNode* const skipped = AddNode<DlgNodeMarker>(mDialog, "skipped");
    Link({side, pause, back, skipped});

    DlgExecutor executor;
    const int32_t id = Run(executor, DlgExecutor::eExecRoot | DlgExecutor::eExecFollowJumps, *start);
    executor.Update();
    const Ptr<DlgInstance> instance = executor.FindInstance(id);
    ASSERT_NE(instance.Get(), nullptr);
    ASSERT_NE(instance->GetCurrentNode().Get(), nullptr);
    const Ptr<DlgNodeInstance> executing = instance->GetCurrentNode()->GetExecutingInstance();
    EXPECT_NE(dynamic_cast<DlgNodeInstanceWait*>(executing.Get()), nullptr) << "the nested wait";
    EXPECT_EQ(instance->GetInnermostInstance().Get(), instance->GetCurrentNode()->GetSubInstance().Get());
    EXPECT_EQ(Count(*side), 1);
    EXPECT_EQ(Count(*after), 0);
    PassSeconds(1.0);
    for (int frame = 0; frame < 3 && !executor.IsEmpty(); ++frame)
        executor.Update();
    EXPECT_TRUE(executor.IsEmpty());
    EXPECT_EQ(Count(*call), 1);
    EXPECT_EQ(Count(*back), 1);
    EXPECT_EQ(Count(*skipped), 0) << "the return ended the nested chain";
    EXPECT_EQ(Count(*after), 1);
}

// Stopping the dialog while a jump runs its target nested stops and
// removes the nested chain too.
TEST_F(DlgFlowRuns, StoppingAnExecuteAndReturnStopsItsNestedChain) {
    DlgNodeJump* const call = AddNode<DlgNodeJump>(mDialog, "call");
    call->mJumpBehavior = DlgNodeJump::eJumpExecuteAndReturn;
    call->mJumpToName = Symbol("pause");
    AddNode<DlgNodeWait>(mDialog, "pause")->AddCondition(NewTime(1.0f));
    DlgExecutor executor;
    const int32_t id = Run(executor, DlgExecutor::eExecRoot | DlgExecutor::eExecFollowJumps, *call);
    executor.Update();
    const Ptr<DlgInstance> instance = executor.FindInstance(id);
    ASSERT_NE(instance.Get(), nullptr);
    const Ptr<DlgNodeInstance> jump = instance->GetCurrentNode();
    ASSERT_NE(jump.Get(), nullptr);
    ASSERT_NE(jump->GetSubInstance().Get(), nullptr);
    executor.StopInstance(id, true, false);
    EXPECT_TRUE(executor.IsEmpty());
    EXPECT_EQ(jump->GetSubInstance().Get(), nullptr);
    EXPECT_EQ(jump->GetExecutingInstance().Get(), nullptr);
}

// ---- Idles that play.

class DlgFlowIdles : public ChoresAgentFixture {
protected:
    void SetUp() override {
        ChoresAgentFixture::SetUp();
        CreatePreferences();
        // The slot's own defaults fade in, whatever the preferences held.
        IdleSlotDefaults defaults;
        defaults.SetUnset();
        defaults.mTransitionInDefault = {0.5f, IdleInstance::kStyleLinear, 0};
        ASSERT_NE(GetPreferences(), nullptr);
        ASSERT_TRUE(GetPreferences()->SetKeyValue(GetIdleSlotDefaultsKey(kSlot), defaults));
        IdleManager::Create();
        MakeAgent("idler");
        mhChore = HoldChore("fidget.chore", {"idler"}, 2.0f);
    }
    void TearDown() override {
        IdleManager::Destroy();
        mhChore = Handle<Chore>();
        ReleasePreferences();
        ChoresAgentFixture::TearDown();
    }

    static constexpr int32_t kSlot = 5;
    Handle<Chore> mhChore;
    UID::Generator mIds;
};

// The node's transition style and time are passed only when the node says
// to override them; otherwise the slot's defaults apply (a fade in).
// A cut, or no time, makes the idle current at once.
TEST_F(DlgFlowIdles, NodesOverrideTheSlotsTransitionOnlyWhenTheySaySo) {
    const struct {
        const char* name;
        int32_t styleOption;
        int32_t timeOption;
        bool cut;
    } cases[] = {
        {"defaults", DlgNodeIdle::eUseDefaults, DlgNodeIdle::eUseDefaults, false},
        {"the node's style", DlgNodeIdle::eOverride, DlgNodeIdle::eUseDefaults, true},
        {"the node's time", DlgNodeIdle::eUseDefaults, DlgNodeIdle::eOverride, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DlgNodeIdle node;
        node.mhIdle = mhChore;
        node.mIdleSlot = kSlot;
        node.mTransitionStyleOverride = IdleInstance::kStyleCut;
        node.mTransitionTimeOverride = 0.0f;
        node.mOverrideOptionStyle = c.styleOption;
        node.mOverrideOptionTime = c.timeOption;
        const Ptr<DlgContext> context(new DlgContext(Handle<Dlg>(), DlgContext::eRunModeExecute, &mIds));
        const Ptr<DlgNodeInstance> instance = node.CreateInstance(context, Handle<Dlg>());
        EXPECT_EQ(instance->Update(), DlgNodeInstance::eStateFinished);
        IdleGroup* const group = IdleManager::Get()->FindIdleGroup(Symbol(context->GetDebugName()));
        ASSERT_NE(group, nullptr);
        IdleInstance* const slot = group->GetIdleInstance(kSlot, false);
        ASSERT_NE(slot, nullptr);
        EXPECT_EQ(slot->GetCurrentController() != nullptr, c.cut);
        EXPECT_EQ(slot->GetIncomingControllers().size(), c.cut ? 0u : 1u);
        IdleManager::Get()->RemoveIdleGroup(group->GetName());
    }
}

} // namespace DlgFlowTest
