// A dialog of the engine's own node kinds run from Lua as a game runs it,
// with dialog system 2 chosen at start-up: a text, a script that sees the
// execution's table as `self`, a timed wait, a logic rule, a jump over a
// node, and an exit. The frame steps the manager; time passes on a counter
// the test moves.

#include "DlgManagerFixture.h"

#include "GameEngine/core/FrameTimer.h"
#include "GameEngine/core/PerformanceTimer.h"
#include "GameEngine/dialog/DlgCondition.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/scene/LogicGroup.h"
#include "GameEngine/scene/Rule.h"

#include <cmath>
#include <memory>
#include <string>

namespace {

// Stands in for the hardware counter. It is shared by the whole file, so SetUp puts it back to
// 1000 before each test.
int64_t gErrandTicks = 0;
int64_t ErrandCounter() { return gErrandTicks; }
// Dividing by the length of one tick turns seconds into ticks, rounded to the nearest one. The
// call only moves the counter, so a test has to step the manager afterwards before the dialog can
// react.
void PassErrandSeconds(double seconds) { gErrandTicks += std::llround(seconds / GetSecondsPerCounterTick()); }

// Builds a node, hands it to the dialog and returns a pointer that the dialog's ownership keeps
// valid. The ID comes from a prefixed name, so the node named "pause" has the ID of "errand-pause"
// and the two cannot be mistaken for each other. The raw pointer is taken before the move, which
// empties the unique_ptr, and the index is rebuilt after each node.
template <class Kind>
Kind* AddErrandNode(Dlg& dialog, const char* name) {
    auto made = std::make_unique<Kind>();
    made->mName = Symbol(name);
    made->mDlgObjID = DlgObjID(Symbol((std::string("errand-") + name).c_str()));
    Kind* const node = made.get();
    dialog.AddNode(std::move(made));
    dialog.IndexNodes();
    return node;
}

class DlgRunEndToEnd : public DialogTest::DlgManagerFixture {
protected:
    void SetUp() override {
        mpDialogName = "errand.dlog";
        DlgManagerFixture::SetUp();
        // Dialog system 2, as the project's settings or scripts choose it.
        DlgManager::Shutdown();
        // The base fixture has already started a manager, so the version is changed between its
        // shutdown and the new start. mpManager is then fetched again, because the pointer from
        // the base SetUp belongs to the manager that was shut down.
        DlgSetDialogSystemVersion2(true);
        DlgManager::InitializeForDialogSystem();
        mpManager = DlgManager::Get();
        ASSERT_NE(mpManager, nullptr);
        gErrandTicks = 1000;
        PerformanceTimer::SetCounterSource(&ErrandCounter);
        // The key starts out false, so a later true can only come from the rule in the "light"
        // node.
        mLogic.SetKeyBool(Symbol("Lamp Lit"), false);
        mhLogic = mHeld.Hold("errand_logic.prop", &mLogic);
        BuildErrand();
        // The table maps node IDs back to names, which lets OnNodeBegin collect a readable trail
        // that the tests compare as one string.
        ASSERT_TRUE(ScriptTest::RunLua(R"(
            names = {}
            for _, name in ipairs({"greeting", "remember", "note", "pause", "light", "onward", "skipped", "farewell"}) do
                names[node_id(name)] = name
            end
            begun_nodes, ended_dialogs = {}, {}
            function OnNodeBegin(dialog, node, id, count) begun_nodes[#begun_nodes + 1] = names[node] end
            function OnDialogEnd(id) ended_dialogs[#ended_dialogs + 1] = id end
            DlgSetCallbackNodeBegin("OnNodeBegin", "all")
            DlgAddCallbackDialogEnd("OnDialogEnd")
        )"));
    }
    // The test's counter is taken away first. The handle to mLogic is cleared before mHeld lets go
    // of the set, and both happen before the base fixture tears down the rest.
    void TearDown() override {
        PerformanceTimer::SetCounterSource(nullptr);
        mhLogic.Clear();
        mHeld.Release();
        DlgManagerFixture::TearDown();
    }

    // greeting (text) -> remember (script) -> note (a script kept for the
    // dialog's exit) -> pause (two seconds) -> light
    // (sets "Lamp Lit") -> onward (jumps to farewell) -> skipped (text);
    // farewell is an exit on a chain of its own.
    void BuildErrand() {
        Dlg& dialog = *mDialog;
        DlgNodeText* const greeting = AddErrandNode<DlgNodeText>(dialog, "greeting");
        DlgNodeScript* const remember = AddErrandNode<DlgNodeScript>(dialog, "remember");
        remember->mScriptText = "self.visits = (self.visits or 0) + 1\nscript_self = self";
        DlgNodeScript* const exitNote = AddErrandNode<DlgNodeScript>(dialog, "note");
        exitNote->mScriptText = "notes_after_exit = (notes_after_exit or 0) + 1";
        // With this flag the node still begins in its place in the chain, but its text runs only
        // when the dialog ends, so notes_after_exit stays nil during the wait.
        exitNote->mbExecuteOnInstanceRetire = true;
        DlgNodeWait* const pause = AddErrandNode<DlgNodeWait>(dialog, "pause");
        DlgConditionTime* const time =
            static_cast<DlgConditionTime*>(GetMetaClassDescription<DlgConditionTime>()->New());
        time->mSeconds = 2.0f;
        time->mDurationClass = DlgConditionTime::eTimed;
        pause->AddCondition(time);
        DlgNodeLogic* const light = AddErrandNode<DlgNodeLogic>(dialog, "light");
        light->mRule.AttachToGameLogic(mhLogic);
        light->mRule.mActions.FindOrAddItem(String(), true)->SetKeyBool(Symbol("Lamp Lit"), true);
        DlgNodeJump* const onward = AddErrandNode<DlgNodeJump>(dialog, "onward");
        // The target is given by name, so it can be set here although "farewell" is only added
        // further down.
        onward->mJumpToName = Symbol("farewell");
        onward->mJumpBehavior = DlgNodeJump::eJumpAndExecute;
        DlgNodeText* const skipped = AddErrandNode<DlgNodeText>(dialog, "skipped");
        // "skipped" directly follows the jump, so it would turn up in the trail if the jump fell
        // through to its next node.
        Chain({greeting, remember, exitNote, pause, light, onward, skipped});
        Chain({AddErrandNode<DlgNodeExit>(dialog, "farewell")});
    }

    // A missing key and a key holding false both give false.
    bool LampLit() {
        bool bLit = false;
        return mLogic.GetKeyBool(Symbol("Lamp Lit"), bLit) && bLit;
    }

    ScriptTest::HeldObjects mHeld;
    PropertySet mLogic;
    Handle<PropertySet> mhLogic;
};

TEST_F(DlgRunEndToEnd, TheChainRunsToItsExitWhileAScriptWaits) {
    ASSERT_TRUE(ScriptTest::RunLua(R"(
        errand = DlgRun("errand.dlog", "greeting")
        expect_eq(errand > 0, true, "an execution id")
        expect_eq(#begun_nodes, 0, "the dialog first moves in the next frame")
        waiter = ThreadStart(function() DlgWait(errand); waited = true end)
        step_dialogs(1)
        expect_eq(table.concat(begun_nodes, " "), "greeting remember note pause")
        expect_eq(DlgGetCurrentNode(errand), node_id("pause"))
        expect_eq(notes_after_exit, nil, "kept for the exit")
        expect_eq(script_self, DlgGetUserTable(errand), "the script's self is the dialog's table")
        expect_eq(script_self.visits, 1)
    )"));

    // Paused, the wait's clock stands still however long it is.
    ASSERT_TRUE(ScriptTest::RunLua("DlgPause(errand)"));
    // Five seconds is more than the two the wait needs, so a clock that ran on during the pause
    // would end the wait at the next step.
    PassErrandSeconds(5.0);
    mpManager->Update();
    ASSERT_TRUE(ScriptTest::RunLua(R"(
        expect_eq(DlgGetCurrentNode(errand), node_id("pause"), "paused")
        DlgResume(errand)
        step_dialogs(1)
        expect_eq(DlgGetCurrentNode(errand), node_id("pause"), "the paused seconds did not count")
    )"));
    EXPECT_FALSE(LampLit());

    // Only these 2.5 seconds count towards the wait, since the earlier five passed while paused.
    // They exceed 2.0, so one step carries the dialog from "pause" through to its exit.
    PassErrandSeconds(2.5);
    ASSERT_TRUE(ScriptTest::RunLua(R"(
        step_dialogs(1)
        expect_eq(table.concat(begun_nodes, " "), "greeting remember note pause light onward farewell")
        expect_eq(notes_after_exit, 1, "the post-exit call ran as the dialog left")
        expect_eq(DlgIsRunning(errand), false, "the exit ended it")
        expect_eq(waited, true, "the waiting script went on")
        expect_eq(ended_dialogs[#ended_dialogs], errand)
    )"));
    EXPECT_TRUE(LampLit());
}

TEST_F(DlgRunEndToEnd, AStoppedRunEndsWhereItStands) {
    ASSERT_TRUE(ScriptTest::RunLua(R"(
        errand = DlgRun("errand.dlog", "greeting")
        step_dialogs(1)
        waiter = ThreadStart(function() DlgWait(errand); waited = true end)
        DlgStop(errand)
        expect_eq(DlgIsRunning(errand), false)
        expect_eq(waited, true)
        expect_eq(ended_dialogs[#ended_dialogs], errand)
    )"));
    // Three seconds would have been enough to finish the wait, so an unlit lamp shows that the
    // stopped run did not go on.
    PassErrandSeconds(3.0);
    mpManager->Update();
    EXPECT_FALSE(LampLit()) << "nothing after the wait ran";
    EXPECT_TRUE(ScriptTest::RunLua(R"(
        expect_eq(table.concat(begun_nodes, " "), "greeting remember note pause")
        expect_eq(notes_after_exit, 1, "a stopped dialog runs its post-exit calls too")
    )"));
}

}  // namespace
