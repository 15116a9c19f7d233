// The time and random script functions, called from Lua as a game calls
// them. Random sequences are worked out from the xorshift128 formulas by
// hand, not taken from the engine.

#include "ScriptTestSupport.h"

#include "GameEngine/core/FrameTimer.h"
#include "GameEngine/core/PerformanceTimer.h"
#include "GameEngine/script/ScriptManager.h"
#include "Platform/win32/Win32.h"

#include <lua.hpp>

#include <atomic>

namespace ScriptTimeFunctionsTest {

class ScriptTimeFunctions : public ScriptTest::ScriptFixture {
protected:
    void SetUp() override {
        ScriptFixture::SetUp();
        FrameTimer::Reset();
    }
    void TearDown() override {
        FrameTimer::Reset();
        ScriptFixture::TearDown();
    }
};

// The draws are worked out from the generator's formulas by hand (see the
// Lua file).
TEST_F(ScriptTimeFunctions, SeededDrawsFollowTheGeneratorFormulas) {
    EXPECT_TRUE(ScriptTest::RunLuaFile("time/seeded_draws.lua"));
}

TEST_F(ScriptTimeFunctions, MathRandomSharesTheGenerator) { EXPECT_TRUE(ScriptTest::RunLuaFile("time/math_random.lua")); }

TEST_F(ScriptTimeFunctions, ZeroSeedTakesTheClock) {
    const int64_t before = Win32::GetSecondsSince1970();
    ASSERT_TRUE(ScriptTest::RunLuaFile("time/zero_seed.lua"));
    if (Win32::GetSecondsSince1970() == before) {
        lua_getglobal(L, "same_second_same_draw");
        EXPECT_TRUE(lua_toboolean(L, -1));
        lua_pop(L, 1);
    }
}

TEST_F(ScriptTimeFunctions, TimeScaleIsClampedWithoutReports) { EXPECT_TRUE(ScriptTest::RunLuaFile("time/time_scale.lua")); }

// A new scale clears the 64-frame history on the next frame with time,
// which keeps the old average; a stopped clock still counts frames.
TEST_F(ScriptTimeFunctions, FrameValuesFollowTheTimer) {
    const auto near = [](float a, float b) { return a - b < 1e-6f && b - a < 1e-6f; };
    for (const float seconds : {0.05f, 0.05f, 0.02f})
        FrameTimer::UpdateWithElapsed(seconds);
    ASSERT_TRUE(near(FrameTimer::GetAverageFrameTime(), 0.035f));
    ASSERT_TRUE(ScriptTest::RunLua(R"(
        expect_eq(GetFrameNumber(), 3)
        expect_near(GetFrameTime(), 0.02, 1e-6, "frame time")
        expect_near(GetTotalTime(), 0.12, 1e-6, "total time")
        SetTimeScale(2)
    )"));
    FrameTimer::UpdateWithElapsed(0.05f);
    ASSERT_TRUE(ScriptTest::RunLua(R"(
        expect_near(GetFrameTime(), 0.1, 1e-6, "the scaled step")
        expect_near(GetAverageFrameTime(), 0.035, 1e-6, "the old average for the clearing frame")
        SetTimeScale(0)
    )"));
    FrameTimer::UpdateWithElapsed(0.05f);
    FrameTimer::UpdateWithElapsed(0.05f);
    ASSERT_TRUE(ScriptTest::RunLua(R"(
        expect_eq(GetFrameNumber(), 6, "frames count while the clock stands")
        expect_eq(GetFrameTime(), 0)
        expect_near(GetTotalTime(), 0.22, 1e-6, "total time stands")
        SetTimeScale(1)
    )"));
    // The stopped frames kept the request of SetTimeScale(1): the first frame
    // with time clears, the next one averages afresh.
    FrameTimer::UpdateWithElapsed(0.03f);
    EXPECT_TRUE(ScriptTest::RunLua("expect_near(GetAverageFrameTime(), 0.035, 1e-6)"));
    FrameTimer::UpdateWithElapsed(0.03f);
    EXPECT_TRUE(ScriptTest::RunLua("expect_near(GetAverageFrameTime(), 0.03, 1e-6)"));
}

// The counter moves only when the script says, so the reads do not race the
// clock.
std::atomic<int64_t> sCounter{0};

int LuaAdvanceCounter(lua_State* L) {
    sCounter += int64_t(luaL_checknumber(L, 1) / GetSecondsPerCounterTick());
    return 0;
}

TEST_F(ScriptTimeFunctions, PerformanceTimerKeepsItsMarkAndGivesArgumentsBack) {
    PerformanceTimer::SetCounterSource([] { return sCounter.load(); });
    lua_register(ScriptManager::GetLuaState(), "AdvanceCounter", &LuaAdvanceCounter);
    EXPECT_TRUE(ScriptTest::RunLuaFile("time/perf_timer.lua"));
    PerformanceTimer::SetCounterSource(nullptr);
}

}  // namespace ScriptTimeFunctionsTest
