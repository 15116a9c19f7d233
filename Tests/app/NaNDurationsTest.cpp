// NaN and huge times, durations, rates and weights from scripts, in a whole
// engine with the demo's lighthouse open: the rows of lua/nan_durations.lua
// start what plays, make the call, and wait on it in script threads; the
// frames run until every wait has returned. A wait that never returns is a
// failure once the hang guard's frames (minutes of game time) have run.
// One row plays an animation whose stored length is NaN.

#include "DemoContent.h"
#include "EngineTestSupport.h"

#include "../script/ScriptTestSupport.h"

#include "GameEngine/script/ScriptManager.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

class NaNDurations : public EngineTest::EngineFixture {
protected:
    // The hang guard: the demo's animations and sounds last seconds.
    static constexpr int kMaxFrames = 3000;

    void SetUp() override {
        EngineFixture::SetUp();
        EngineTest::CopyDemoPlaces(GameFolder());
        // An animation whose stored length is NaN (fixtures/make_animations.py).
        std::filesystem::copy_file(ANIMATION_FIXTURES "/nan_length.anm", GameFolder() + "nan_length.anm");
        ASSERT_TRUE(StartEngine());
        ASSERT_NE(OpenScene("lighthouse", 4), nullptr);
        ScriptTest::InstallTestFunctions(ScriptManager::GetLuaState());
        ASSERT_TRUE(ScriptTest::RunLuaFile("nan_durations.lua"));
    }

    static std::string Waiting() {
        const std::vector<String> left = ScriptManager::ExecuteText("return nan_waiting()");
        return left.size() == 1 ? std::string(left.front().c_str()) : std::string("(no answer)");
    }

    // Frames until no wait is left; what is still waiting after the guard.
    static std::string RunUntilDone() {
        for (int frame = 0; frame < kMaxFrames; ++frame) {
            if (Waiting().empty())
                return std::string();
            RunFrames(1, 100);
        }
        return Waiting();
    }
};

TEST_F(NaNDurations, EveryWaitOnWhatPlaysReturns) {
    EXPECT_TRUE(ScriptTest::RunLua("nan_start_all()", "nan_durations.lua"));
    EXPECT_EQ(RunUntilDone(), "");
}

TEST_F(NaNDurations, EverySleepReturns) {
    EXPECT_TRUE(ScriptTest::RunLua("nan_start_sleeps()", "nan_durations.lua"));
    EXPECT_EQ(RunUntilDone(), "");
}

TEST_F(NaNDurations, EveryRefusedLevelChangesNothing) {
    EXPECT_TRUE(ScriptTest::RunLua("nan_refusals()", "nan_durations.lua"));
}

}  // namespace
