// The dialog manager: which dialog system makes it, the stops it holds back
// while it steps its dialogs, the lists it calls as dialogs of each run mode
// start and end, the post-exit script calls and what a reset leaves.

#include "DlgManagerFixture.h"

#include "GameEngine/containers/Function.h"
#include "GameEngine/core/CallbackList.h"
#include "GameEngine/core/Periodic.h"
#include "GameEngine/dialog/DlgInstance.h"
#include "GameEngine/script/ScriptThread.h"

#include <string>
#include <vector>

namespace {

using DialogTest::DlgManagerFixture;
using DialogTest::ProbeNode;
using DialogTest::ProbeNodeInstance;

std::vector<int32_t> gBegun;
std::vector<int32_t> gEnded;
void RecordBegin(int32_t id) { gBegun.push_back(id); }
void RecordEnd(int32_t id) { gEnded.push_back(id); }

class DlgManagerRuns : public DlgManagerFixture {
protected:
    void SetUp() override {
        DlgManagerFixture::SetUp();
        gBegun.clear();
        gEnded.clear();
        DlgManager::GetDialogBeginCallbacks().Add(CreateFunctionCallback(&RecordBegin));
        DlgManager::GetDialogEndCallbacks().Add(CreateFunctionCallback(&RecordEnd));
    }
};

TEST_F(DlgManagerRuns, OnlyDialogSystemVersion2MakesTheManagerAndItsClasses) {
    DlgManager::Shutdown();
    const struct {
        const char* mpName;
        bool bEnable;
    } cases[] = {{"the legacy system", false}, {"version 2", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mpName);
        DialogSystemPreferenceCallbacks::Reset();
        DlgSetDialogSystemVersion2(c.bEnable);
        DlgManager::InitializeForDialogSystem();
        EXPECT_EQ(DlgManager::Get() != nullptr, c.bEnable);
        EXPECT_EQ(GetDlgNodeClassInfos().size(), c.bEnable ? 18u : 0u);
        EXPECT_EQ(GetDlgChildClassInfos().size(), c.bEnable ? 6u : 0u);
        DlgManager::Shutdown();
        EXPECT_EQ(DlgManager::Get(), nullptr);
        EXPECT_TRUE(GetDlgNodeClassInfos().empty()) << "shutdown forgets the classes";
    }
    DialogSystemPreferenceCallbacks::Reset();
}

// The frame steps the dialogs through the periodic list, and only a frame
// in which time passes.
TEST_F(DlgManagerRuns, TheFrameStepsDialogsOnlyWhenTimePasses) {
    ProbeNode* const waiting = AddProbe("waiting", ProbeNode::kForever);
    Run(*waiting);
    const struct {
        float mStep;
        int32_t mUpdates;
    } frames[] = {{0.0f, 0}, {1.0f / 30.0f, 1}, {0.0f, 1}, {1.0f / 60.0f, 2}};
    for (const auto& frame : frames) {
        Periodic::UpdateAll(frame.mStep);
        EXPECT_EQ(waiting->mUpdates, frame.mUpdates) << "after a step of " << frame.mStep;
    }
}

// A node stops three dialogs, its own among them, while the manager steps
// them: each still runs to the end of the step, then they end in the order
// asked for.
TEST_F(DlgManagerRuns, StopsAskedForDuringTheStepRunAfterItInOrder) {
    ProbeNode* const waiting = AddProbe("waiting", ProbeNode::kForever);
    ProbeNode* const stopper = AddProbe("stopper", ProbeNode::kForever);
    const int32_t first = Run(*waiting);
    const int32_t second = Run(*waiting);
    const int32_t third = Run(*waiting);
    std::vector<bool> runningWhenAsked;
    stopper->mOnFirstUpdate = [&](ProbeNodeInstance& self) {
        for (const int32_t id : {third, self.miUniqueID, first}) {
            mpManager->StopInstance(id, true, true);
            runningWhenAsked.push_back(bool(mpManager->FindInstance(id)));
        }
    };
    const int32_t own = Run(*stopper);
    gEnded.clear();
    mpManager->Update();

    EXPECT_EQ(runningWhenAsked, (std::vector<bool>{true, true, true}));
    EXPECT_EQ(waiting->mUpdates, 3) << "every waiting dialog was stepped in that update";
    EXPECT_EQ(gEnded, (std::vector<int32_t>{third, own, first}));
    EXPECT_FALSE(mpManager->FindInstance(first));
    EXPECT_TRUE(mpManager->FindInstance(second));
    EXPECT_FALSE(mpManager->IsInUpdate());
    mpManager->StopInstance(second, true, false);
    EXPECT_FALSE(mpManager->FindInstance(second)) << "outside the step a stop acts at once";
}

// Only a dialog run to perform its nodes calls the begin and end lists and
// runs its post-exit calls; the walks do neither.
TEST_F(DlgManagerRuns, WalksCallNoBeginOrEndListsAndRunNoPostExitCalls) {
    ProbeNode* const greeting = AddProbe("greeting");
    const struct {
        int32_t mRunMode;
        bool bReported;
    } cases[] = {{DlgContext::eRunModeExecute, true},
                 {DlgContext::eRunModeWalk, false},
                 {DlgContext::eRunModeWalkCounting, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mRunMode);
        gBegun.clear();
        gEnded.clear();
        ASSERT_TRUE(ScriptTest::RunLua("post_exit_runs = 0"));
        const Ptr<DlgContext> context = NewContext(c.mRunMode);
        context->AddPostExitScriptCall(String("post_exit_runs = post_exit_runs + 1"));
        const int32_t id = mpManager->RunDlg(context, greeting->GetID(), false);
        ASSERT_NE(id, -1);
        mpManager->Update();
        EXPECT_FALSE(mpManager->FindInstance(id)) << "the dialog ended";
        const std::vector<int32_t> expected = c.bReported ? std::vector<int32_t>{id} : std::vector<int32_t>{};
        EXPECT_EQ(gBegun, expected);
        EXPECT_EQ(gEnded, expected);
        EXPECT_TRUE(ScriptTest::RunLua("expect_eq(post_exit_runs, " + std::to_string(c.bReported ? 1 : 0) + ")"));
    }
}

// The post-exit calls run in order as the dialog leaves, an empty one
// skipped; a call that does not compile is reported and the next still runs.
TEST_F(DlgManagerRuns, PostExitCallsRunInOrderPassingEmptyOnes) {
    ProbeNode* const greeting = AddProbe("greeting");
    ASSERT_TRUE(ScriptTest::RunLua("exits = {}"));
    const Ptr<DlgContext> context = NewContext(DlgContext::eRunModeExecute);
    for (const char* call : {"exits[#exits + 1] = 'first'", "", "exits[#exits + 1] = (", "exits[#exits + 1] = 'last'"})
        context->AddPostExitScriptCall(String(call));
    const uint32_t outputs = ScriptManager::GetReportCount("ScriptOutput");
    const int32_t id = mpManager->RunDlg(context, greeting->GetID(), false);
    EXPECT_TRUE(ScriptTest::RunLua("expect_eq(#exits, 0, 'not before the dialog leaves')"));
    mpManager->Update();
    ASSERT_FALSE(mpManager->FindInstance(id));
    EXPECT_TRUE(ScriptTest::RunLua("expect_eq(table.concat(exits, ' '), 'first last')"));
    EXPECT_EQ(ScriptManager::GetReportCount("ScriptOutput"), outputs + 1) << "only the call that does not compile";
}

// Closing the scenes resets the manager: a dialog that waits ends and the
// end list hears of it. Its own end callbacks are not called, so a script
// waiting on it keeps waiting; the wait outlives the dialog harmlessly.
TEST_F(DlgManagerRuns, ResetEndsAWaitingDialogThroughTheEndList) {
    ProbeNode* const waiting = AddProbe("waiting", ProbeNode::kForever);
    const int32_t id = Run(*waiting);
    mpManager->Update();
    ASSERT_TRUE(ScriptTest::RunLuaThread("waiter = GetCurrentThread(); DlgWait(" + std::to_string(id) +
                                          "); resumed = true") == false);
    DlgNodeExchange::GetChoreAgentRemap()[String("Boatman")] = String("Ferryman");
    gEnded.clear();

    DlgManager::Reset();
    EXPECT_FALSE(mpManager->FindInstance(id));
    EXPECT_EQ(gEnded, std::vector<int32_t>{id});
    EXPECT_TRUE(DlgNodeExchange::GetChoreAgentRemap().empty());
    ScriptTest::StepFrames(2);
    EXPECT_TRUE(ScriptTest::RunLua("expect_eq(resumed, nil, 'still waiting')\nThreadKill(waiter)"));
    ScriptTest::StepFrames(1);
}

// A reset asked for by a node while the manager steps (a scene closed from
// a node's script) waits for the end of the step like any stop.
TEST_F(DlgManagerRuns, AResetDuringTheStepWaitsForItsEnd) {
    ProbeNode* const waiting = AddProbe("waiting", ProbeNode::kForever);
    ProbeNode* const closer = AddProbe("closer", ProbeNode::kForever);
    const int32_t id = Run(*waiting);
    bool bStillThere = false;
    closer->mOnFirstUpdate = [&](ProbeNodeInstance&) {
        DlgManager::Reset();
        bStillThere = bool(mpManager->FindInstance(id));
    };
    Run(*closer);
    mpManager->Update();
    EXPECT_TRUE(bStillThere);
    EXPECT_EQ(mpManager->GetInstanceCount(), 0);
    EXPECT_EQ(gEnded.size(), 2u);
}

}  // namespace
