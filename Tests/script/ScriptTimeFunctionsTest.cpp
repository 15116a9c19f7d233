// The time and random script functions, called from Lua as a game calls
// them. Random sequences are worked out from the xorshift128 formulas by
// hand, not taken from the engine.

#include "ScriptTestSupport.h"

#include "GameEngine/core/FrameTimer.h"
#include "Platform/win32/Win32.h"

#include <lua.hpp>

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
    int ErrorReports() const { return ScriptTest::CountReports(*mpConsole, "ScriptError"); }
};

// Seed 42 expands to (42, 1764, 74088, 3111696); its first draws are
// 3025519, 1653672, 152719522, 1922456938. Seed 7 gives 12638, 112871.
// Seed -5.7 truncates to -5, whose low 32 bits 4294967291 give draws that
// are 45, 96, 36 modulo 100.
TEST_F(ScriptTimeFunctions, SeededDrawsFollowTheGeneratorFormulas) {
    ASSERT_TRUE(ScriptTest::RunLua(R"(
        -- The bounds are computed: a constant of -2^31 trips Lua's own
        -- constant table under the sanitizer.
        local function power(e) return 2 ^ e end
        local lo, hi = -power(31), power(31) - 1
        local cases = {
            {seed = 42, draw = function() return RandomInt(1, 6) end, expected = {2, 1, 5, 5}},
            {seed = 42.9, draw = function() return RandomInt(6, 1) end, expected = {2, 1, 5, 5}},
            {seed = -5.7, draw = function() return RandomInt(0, 99) end, expected = {45, 96, 36}},
            {seed = 7, draw = function() return RandomInt(5, 1) end, expected = {4, 2}},
            {seed = 42, draw = function() return RandomInt(3, 3) end, expected = {3, 3}},
            {seed = 42, draw = function() return RandomInt() end, expected = {0, 0}},
            {seed = 42, draw = function() return RandomFloat() end, expected = {0, 0}},
            {seed = 42, draw = function() return RandomFloat(2, 4) end,
             expected = {2.001408815383911, 2.000770092010498, 2.071115493774414}},
            {seed = 42, draw = function() return RandomFloat(4, 2) end,
             expected = {3.998591184616089, 3.999229907989502, 3.928884506225586}},
            -- the whole 32-bit range: the span wraps to 0 and lo + n is drawn
            {seed = 42, draw = function() return RandomInt(lo, hi) end, expected = {-2144458129}},
            {seed = 42, draw = function() return RandomInt(hi, lo) end, expected = {-2144458129}},
        }
        for i, case in ipairs(cases) do
            RandomSeed(case.seed)
            for j, expected in ipairs(case.expected) do
                expect_eq(case.draw(), expected, "case " .. i .. " draw " .. j)
            end
        end
    )"));
    EXPECT_EQ(ErrorReports(), 0);
}

// math.random and the script functions draw from one generator.
TEST_F(ScriptTimeFunctions, MathRandomSharesTheGenerator) {
    ASSERT_TRUE(ScriptTest::RunLua(R"(
        RandomSeed(42)
        expect_eq(RandomInt(1, 6), 2)
        expect_eq(math.random(1, 6), 1)
        expect_eq(RandomInt(1, 6), 5)
        math.randomseed(42)
        expect_eq(RandomInt(1, 6), 2, "math.randomseed seeds the same way")
    )"));
}

TEST_F(ScriptTimeFunctions, ZeroSeedTakesTheClock) {
    const int64_t before = Win32::GetSecondsSince1970();
    ASSERT_TRUE(ScriptTest::RunLua(R"(
        local function power(e) return 2 ^ e end
        local lo, hi = -power(31), power(31) - 1
        RandomSeed(42)
        local seeded = RandomInt(lo, hi)
        RandomSeed(0)
        local a = RandomInt(lo, hi)
        RandomSeed(0)
        same_second_same_draw = a == RandomInt(lo, hi)
        assert(a ~= seeded, "a zero seed is not a fixed seed")
    )"));
    if (Win32::GetSecondsSince1970() == before) {
        lua_getglobal(L, "same_second_same_draw");
        EXPECT_TRUE(lua_toboolean(L, -1));
        lua_pop(L, 1);
    }
}

TEST_F(ScriptTimeFunctions, TimeScaleIsClampedWithoutReports) {
    ASSERT_TRUE(ScriptTest::RunLua(R"(
        local cases = {{2, 2}, {-1, 0}, {0/0, 0}, {25, 10}, {10, 10}, {0.5, 0.5}, {"2", 2}, {"fast", 0}}
        for i, case in ipairs(cases) do
            SetTimeScale(1)
            SetTimeScale(case[1])
            expect_eq(GetTimeScale(), case[2], "case " .. i)
        end
        SetTimeScale(1)
        SetTimeScale()
        expect_eq(GetTimeScale(), 0, "no argument stops the clock")
    )"));
    EXPECT_EQ(ErrorReports(), 0);
}

// A new scale clears the 64-frame history on the next frame with time,
// which keeps the old average; a stopped clock still counts frames.
TEST_F(ScriptTimeFunctions, FrameValuesFollowTheTimer) {
    const auto near = [](float a, float b) { return a - b < 1e-6f && b - a < 1e-6f; };
    for (const float seconds : {0.05f, 0.05f, 0.02f})
        FrameTimer::UpdateWithElapsed(seconds);
    ASSERT_TRUE(near(FrameTimer::GetAverageFrameTime(), 0.035f));
    ASSERT_TRUE(ScriptTest::RunLua(R"(
        local function near(a, b) return math.abs(a - b) < 1e-6 end
        expect_eq(GetFrameNumber(), 3)
        assert(near(GetFrameTime(), 0.02), "frame time")
        assert(near(GetTotalTime(), 0.12), "total time")
        SetTimeScale(2)
    )"));
    FrameTimer::UpdateWithElapsed(0.05f);
    ASSERT_TRUE(ScriptTest::RunLua(R"(
        local function near(a, b) return math.abs(a - b) < 1e-6 end
        assert(near(GetFrameTime(), 0.1), "the scaled step")
        assert(near(GetAverageFrameTime(), 0.035), "the old average for the clearing frame")
        SetTimeScale(0)
    )"));
    FrameTimer::UpdateWithElapsed(0.05f);
    FrameTimer::UpdateWithElapsed(0.05f);
    ASSERT_TRUE(ScriptTest::RunLua(R"(
        local function near(a, b) return math.abs(a - b) < 1e-6 end
        expect_eq(GetFrameNumber(), 6, "frames count while the clock stands")
        expect_eq(GetFrameTime(), 0)
        assert(near(GetTotalTime(), 0.22), "total time stands")
        SetTimeScale(1)
    )"));
    // The stopped frames kept the request of SetTimeScale(1): the first frame
    // with time clears, the next one averages afresh.
    FrameTimer::UpdateWithElapsed(0.03f);
    EXPECT_TRUE(ScriptTest::RunLua("assert(math.abs(GetAverageFrameTime() - 0.035) < 1e-6)"));
    FrameTimer::UpdateWithElapsed(0.03f);
    EXPECT_TRUE(ScriptTest::RunLua("assert(math.abs(GetAverageFrameTime() - 0.03) < 1e-6)"));
}

TEST_F(ScriptTimeFunctions, PerformanceTimerKeepsItsMarkAndGivesArgumentsBack) {
    ASSERT_TRUE(ScriptTest::RunLua(R"(
        local a, b = PerfReset("kept", 2)
        expect_eq(a, "kept")
        expect_eq(b, 2)
        local first = PerfElapsed()
        local x, second = PerfElapsed("x")
        expect_eq(x, "x")
        assert(first >= 0 and second >= first, "growing without a reset")
        local y, lap = PerfElapsedAndReset("y")
        expect_eq(y, "y")
        assert(lap >= second, "the lap covers both reads")
        assert(PerfElapsed() <= lap, "the reset moved the mark")
        expect_eq(select("#", DbgSetFixedTimeStep(1)), 0)
        expect_eq(select("#", DbgSetMinFrameTime(1)), 0)
    )"));
}

}  // namespace ScriptTimeFunctionsTest
