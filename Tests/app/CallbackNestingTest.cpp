// Script callbacks that set off the engine to call them again, nesting until
// the engine refuses the next call, in a whole engine with the demo's places,
// the keeper's dialog and the lighthouse open. The cases are the rows of
// lua/callback_nesting.lua; each is set off, then frames run, then the row
// checks that the game still works. Without a bound the nesting overflows
// the process's stack.

#include "DemoContent.h"
#include "EngineTestSupport.h"

#include "../script/ScriptTestSupport.h"

#include "GameEngine/core/String.h"
#include "GameEngine/dialog/DlgManager.h"
#include "GameEngine/script/ScriptManager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr int kFramesAfter = 4;

class CallbackNesting : public EngineTest::EngineFixture, public testing::WithParamInterface<const char*> {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        UseGameFolderAsProject();
        ASSERT_TRUE(EngineTest::CopyDemoDialogPlaces(GameFolder()));
        ASSERT_TRUE(StartEngine());
        ASSERT_NE(DlgManager::Get(), nullptr);
        ASSERT_NE(OpenScene("lighthouse", 2), nullptr);
        ScriptTest::InstallTestFunctions(ScriptManager::GetLuaState());
        ASSERT_TRUE(ScriptTest::RunLuaFile("callback_nesting.lua"));
    }

    static std::string Row() { return "nesting_cases['" + std::string(GetParam()) + "']"; }
};

TEST_P(CallbackNesting, IsRefusedAtTheBoundAndTheGameGoesOn) {
    const std::vector<String> inThread =
        ScriptManager::ExecuteText(String(("return tostring(" + Row() + ".in_thread == true)").c_str()));
    ASSERT_EQ(inThread.size(), 1u);
    const std::string start = Row() + ".start()";
    if (inThread.front() == String("true"))
        EXPECT_TRUE(ScriptTest::RunLuaThread(start, "callback_nesting.lua"));
    else
        EXPECT_TRUE(ScriptTest::RunLua(start, "callback_nesting.lua"));
    RunFrames(kFramesAfter);
    EXPECT_TRUE(ScriptTest::RunLua(Row() + ".after()", "callback_nesting.lua"));
    RunFrames(kFramesAfter);
}

INSTANTIATE_TEST_SUITE_P(Callbacks, CallbackNesting,
                         testing::Values("dialog_end_stops_a_new_dialog", "dialog_begin_runs_a_dialog",
                                         "dialog_begin_from_a_thread", "camera_change_pushes_another_camera"),
                         [](const testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

} // namespace
