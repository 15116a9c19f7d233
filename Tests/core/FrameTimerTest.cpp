/*
 * Drives the static FrameTimer with a fake millisecond clock and a fake pause service, so that the
 * steps it reports can be checked against exact numbers. The fixture installs both before each of
 * its tests and takes them out afterwards, with a Reset on either side because the timer's state
 * outlives a test. Time passes through Frame, which moves the clock and then calls Update and
 * EndFrame in that order. The two EngineClocks tests run without the fixture and its fake clock.
 */
#include "GameEngine/core/FrameTimer.h"

#include "Platform/win32/Win32.h"

#include <gtest/gtest.h>

namespace {

uint32_t gFakeNow = 0;
uint32_t FakeClock() { return gFakeNow; }

bool gPaused = false;
// The platform as gPaused says.
struct FakePlatform final : FramePauseService {
    bool IsPaused() override { return gPaused; }
};

class FrameTimerTest : public testing::Test {
protected:
    void SetUp() override {
        gFakeNow = 1000;
        gPaused = false;
        // The fake clock goes in before Reset, so the timer counts from 1000 and the first Frame
        // measures only its own advance.
        Win32::SetTimeGetTimeSource(&FakeClock);
        Service<FramePauseService>::Install(mPlatform);
        FrameTimer::Reset();
    }
    void TearDown() override {
        Service<FramePauseService>::Remove(mPlatform);
        Win32::SetTimeGetTimeSource(nullptr);
        FrameTimer::Reset();
    }

    FakePlatform mPlatform;

    // Advances the fake clock and times one frame.
    static void Frame(uint32_t milliseconds) {
        // Unsigned addition wraps as the real counter does: 4294967290 + 12 gives 6.
        gFakeNow += milliseconds;
        FrameTimer::Update();
        FrameTimer::EndFrame();
    }
};

TEST_F(FrameTimerTest, StepIsClampedAndScaled) {
    struct Case {
        uint32_t lastMs;
        uint32_t elapsedMs;
        float scale;
        float rawStep;
        float step;
    };
    // The raw step is never limited. The game step is cut to 0.1 s first and scaled after, so 50
    // ms at scale 10 gives 0.5. A gap of 5000 ms still plays 0.1 s, one of 6000 ms nothing.
    const Case cases[] = {
        {1000, 16, 1.0f, 0.016f, 0.016f},
        {1000, 100, 1.0f, 0.1f, 0.1f},
        {1000, 250, 1.0f, 0.25f, 0.1f},
        {1000, 5000, 1.0f, 5.0f, 0.1f},
        {1000, 6000, 1.0f, 6.0f, 0.0f},
        {1000, 40, 0.5f, 0.04f, 0.02f},
        {1000, 40, 0.0f, 0.04f, 0.0f},
        {1000, 50, 10.0f, 0.05f, 0.5f},
        {4294967290u, 12, 1.0f, 0.012f, 0.012f},   // the clock wraps to 6
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "last " << c.lastMs << " elapsed " << c.elapsedMs << " scale " << c.scale);
        gFakeNow = c.lastMs;
        FrameTimer::Reset();
        FrameTimer::SetTimeScale(c.scale);
        // Read after Reset, so the check holds whatever value the game clock starts from.
        const float gameTimeBefore = FrameTimer::GetGameTime();
        Frame(c.elapsedMs);
        EXPECT_FLOAT_EQ(FrameTimer::GetRawFrameTime(), c.rawStep);
        EXPECT_FLOAT_EQ(FrameTimer::GetFrameTime(), c.step);
        EXPECT_FLOAT_EQ(FrameTimer::GetGameTime(), gameTimeBefore + c.step);
        EXPECT_EQ(FrameTimer::GetFrameCounter(), 1);
    }
}

TEST_F(FrameTimerTest, GameClockSumsPositiveSteps) {
    Frame(16);
    Frame(6000);   // a stall plays nothing out
    Frame(250);
    Frame(16);
    EXPECT_FLOAT_EQ(FrameTimer::GetGameTime(), 0.016f + 0.1f + 0.016f);
    EXPECT_EQ(FrameTimer::GetFrameCounter(), 4);
}

TEST_F(FrameTimerTest, PauseGivesZeroStepsButCountsFrames) {
    Frame(16);
    Frame(20);
    Frame(20);
    // The first frame only clears the history, so this average comes from the two 20 ms frames.
    const float average = FrameTimer::GetAverageFrameTime();
    const float gameTime = FrameTimer::GetGameTime();
    EXPECT_GT(average, 0.0f);

    gPaused = true;
    for (int i = 0; i < 5; ++i) {
        Frame(16);
        EXPECT_EQ(FrameTimer::GetFrameTime(), 0.0f);
        EXPECT_FLOAT_EQ(FrameTimer::GetRawFrameTime(), 0.016f);
    }
    EXPECT_EQ(FrameTimer::GetFrameCounter(), 8);
    // Exact equality: a paused frame must leave the history alone, since zero steps in it would
    // pull the average down.
    EXPECT_EQ(FrameTimer::GetAverageFrameTime(), average);
    EXPECT_EQ(FrameTimer::GetGameTime(), gameTime);

    // gPaused is still true here, so the full step below can only come from the missing service.
    Service<FramePauseService>::Remove(mPlatform);   // no service: never paused
    Frame(16);
    EXPECT_FLOAT_EQ(FrameTimer::GetFrameTime(), 0.016f);
}

TEST_F(FrameTimerTest, AverageRestartsAfterTimeScaleChange) {
    // The first positive frame only clears the history.
    Frame(10);
    EXPECT_EQ(FrameTimer::GetAverageFrameTime(), 0.0f);
    Frame(20);
    Frame(40);
    EXPECT_FLOAT_EQ(FrameTimer::GetAverageFrameTime(), 0.03f);

    FrameTimer::SetTimeScale(0.5f);
    Frame(60);   // clears the history, average unchanged
    EXPECT_FLOAT_EQ(FrameTimer::GetFrameTime(), 0.03f);
    EXPECT_FLOAT_EQ(FrameTimer::GetAverageFrameTime(), 0.03f);
    Frame(16);
    // The history holds scaled steps: 16 ms at 0.5 is 8 ms, and with the next 12 ms the average is
    // 10 ms.
    EXPECT_FLOAT_EQ(FrameTimer::GetAverageFrameTime(), 0.008f);
    Frame(24);
    EXPECT_FLOAT_EQ(FrameTimer::GetAverageFrameTime(), 0.01f);
}

TEST_F(FrameTimerTest, AverageCoversTheLastSixtyFourSteps) {
    Frame(10);                       // restart frame
    for (int i = 0; i < 64; ++i)
        Frame(10);
    EXPECT_NEAR(FrameTimer::GetAverageFrameTime(), 0.01f, 1e-6f);
    for (int i = 0; i < 63; ++i)
        Frame(30);
    // One 10 ms step is left among the 64, giving 0.0296875; the next frame pushes it out.
    EXPECT_NEAR(FrameTimer::GetAverageFrameTime(), (0.01f + 63 * 0.03f) / 64, 1e-6f);
    Frame(30);
    EXPECT_NEAR(FrameTimer::GetAverageFrameTime(), 0.03f, 1e-6f);
}

TEST_F(FrameTimerTest, TimeScaleIsClamped) {
    const struct {
        float requested;
        float kept;
    } cases[] = {{-1.0f, 0.0f}, {0.25f, 0.25f}, {10.0f, 10.0f}, {12.0f, 10.0f}, {__builtin_nanf(""), 0.0f}};
    for (const auto& c : cases) {
        FrameTimer::SetTimeScale(c.requested);
        EXPECT_EQ(FrameTimer::GetTimeScale(), c.kept) << c.requested;
    }
}

TEST_F(FrameTimerTest, FirstFrameMeasuresFromInitialisation) {
    gFakeNow = 50000;
    FrameTimer::Initialize();
    // SetUp left the timer at 1000, so without a fresh start time this frame would measure 49030
    // ms.
    Frame(30);
    EXPECT_FLOAT_EQ(FrameTimer::GetRawFrameTime(), 0.03f);
}

TEST_F(FrameTimerTest, MemoryWarningsStayRecentForEightFrames) {
    Frame(16);
    // Opens a frame by hand, because warnings count towards the frame between Update and EndFrame.
    FrameTimer::Update();
    for (int i = 0; i < 3; ++i)
        FrameTimer::AddMemoryWarning();
    EXPECT_EQ(FrameTimer::GetMemoryWarnings(), 3);
    EXPECT_EQ(FrameTimer::GetRecentMemoryWarnings(), 3);
    FrameTimer::EndFrame();

    for (int frame = 1; frame <= 9; ++frame) {
        FrameTimer::Update();
        if (frame == 2)
            FrameTimer::AddMemoryWarning();
        EXPECT_EQ(FrameTimer::GetMemoryWarnings(), frame == 2 ? 1 : 0) << frame;
        // The three warnings of frame 0 last through frame 8. The one from frame 2 joins them, so
        // the sums run 3, then 4 for frames 2 to 8, then 1.
        const int expected = (frame <= 8 ? 3 : 0) + (frame >= 2 ? 1 : 0);
        EXPECT_EQ(FrameTimer::GetRecentMemoryWarnings(), expected) << frame;
        FrameTimer::EndFrame();
    }
}

TEST(EngineClocks, StartTimeIsTakenOnce) {
    FrameTimer::InitializeStartTime();
    const int64_t start = FrameTimer::GetEngineStartTime();
    EXPECT_GT(start, 0);
    FrameTimer::InitializeStartTime();
    EXPECT_EQ(FrameTimer::GetEngineStartTime(), start);
}

TEST(EngineClocks, SecondsPerCounterTickMatchesFrequency) {
    int64_t frequency = 0;
    ASSERT_TRUE(Win32::QueryPerformanceFrequency(&frequency));
    EXPECT_DOUBLE_EQ(GetSecondsPerCounterTick(), 1.0 / double(frequency));
}

} // namespace
