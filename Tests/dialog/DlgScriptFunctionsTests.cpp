// The Dlg functions run from Lua on a dialog of probe nodes (see
// lua/dlg_functions.lua), then what the settings calls leave behind.

#include "DlgManagerFixture.h"

#include "GameEngine/dialog/DlgScriptSupport.h"
#include "GameEngine/script/ScriptManager.h"

namespace {

using DialogTest::DlgManagerFixture;
using DialogTest::ProbeNode;
using DialogTest::ProbeNodeInstance;

class DlgScriptFunctions : public DlgManagerFixture {
protected:
    void SetUp() override {
        DlgManagerFixture::SetUp();
        DlgSetScriptNodeBlockingDefault(false);
        AddProbe("greeting");
        AddProbe("waiting", ProbeNode::kForever);
        Chain({AddProbe("slow", 2), AddProbe("after slow", ProbeNode::kForever)});
        ProbeNode* const asking = AddProbe("asking", ProbeNode::kForever);
        AddChoice(*asking, "ask", {AddProbe("reply", ProbeNode::kForever)});
        AddProbe("12345678-1234-1234-1234-123456789abc");
        AddProbe("stopper")->mOnFirstUpdate = [](ProbeNodeInstance& self) {
            ScriptTest::RunLua("on_stopper(" + std::to_string(self.miUniqueID) + ")", "stopper.lua");
        };
    }
    void TearDown() override {
        DlgSetScriptNodeBlockingDefault(false);
        DlgManagerFixture::TearDown();
    }
};

TEST_F(DlgScriptFunctions, RunStopWaitAndSteerAsAGameCallsThem) {
    EXPECT_TRUE(ScriptTest::RunLuaFile("dlg_functions.lua"));
    EXPECT_EQ(mpManager->GetBehaviorFlags(), uint32_t(DlgManager::eBehaviorAllowEndlessLangAliasChain));
    EXPECT_TRUE(DlgScriptNodeBlockingDefault());
}

// Executions started in one loop keep answering by their own ids.
TEST_F(DlgScriptFunctions, ManyRunsAnswerByTheirOwnIDs) { EXPECT_TRUE(ScriptTest::RunLuaFile("dlg_many_runs.lua")); }

// Values of the wrong kind are taken quietly and reach no other dialog.
TEST_F(DlgScriptFunctions, WrongKindsOfArgumentReachNoOtherDialog) {
    EXPECT_TRUE(ScriptTest::RunLuaFile("dlg_bad_arguments.lua"));
}

// Without the manager nothing starts and nothing is found, quietly.
TEST_F(DlgScriptFunctions, WithoutTheManagerNothingRuns) {
    DlgManager::Shutdown();
    EXPECT_TRUE(ScriptTest::RunLua(R"(
        expect_answers({
            {"DlgRun", {"probe.dlog", "greeting"}, {-1}},
            {"DlgIsRunning", {1}, {false}},
            {"DlgStop", {1}, {}},
            {"DlgPause", {1}, {}},
            {"DlgGetUserTable", {1}, {n = 1}},
            {"DlgSetBehaviorAllowEndlessLangAliasChain", {}, {}},
        })
        run_and_wait_done = false
        ThreadStart(function() DlgRunAndWait("probe.dlog", "greeting"); run_and_wait_done = true end)
        step_dialogs(1)
        expect_eq(run_and_wait_done, false, "a found node yields once")
    )"));
    ScriptTest::StepFrames(1);
    EXPECT_TRUE(ScriptTest::RunLua("expect_eq(run_and_wait_done, true, 'the next pass resumes it')"));
}

}  // namespace
