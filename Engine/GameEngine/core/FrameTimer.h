#pragma once

// The engine's clocks: seconds per performance-counter tick, the wall-clock
// engine start time, and the frame timer that turns each frame's real time
// into the clamped and scaled step, the game clock and the average step.

#include "GameEngine/core/Service.h"
#include <cstdint>

// Seconds per performance-counter tick, computed once.
double GetSecondsPerCounterTick();

// Whether the platform holds the game paused (its frames then take no
// time); the application's services install it. Not installed: never paused.
class FramePauseService {
public:
    static constexpr const char* kServiceName = "FramePauseService";

    virtual bool IsPaused() = 0;

protected:
    ~FramePauseService() = default;
};

class FrameTimer {
public:
    static constexpr int kHistorySize = 64;
    static constexpr int kWarningRingSize = 8;
    static constexpr float kStallSeconds = 5.0f;      // longer steps are dropped
    static constexpr float kMaxStepSeconds = 0.1f;
    static constexpr float kMaxTimeScale = 10.0f;

    // Takes the wall-clock start time when it is not set yet; it survives
    // engine restarts.
    static void InitializeStartTime();
    // Seconds since 1970 at the first engine initialisation, 0 before.
    static int64_t GetEngineStartTime();

    // Engine initialisation: the next frame measures from now.
    static void Initialize();
    // Back to the process-start state (counters, clock, history, scale,
    // warnings), then Initialize.
    static void Reset();

    // Measures and publishes the frame's step; once at the start of a frame.
    static void Update();
    // The same with a given real time instead of the clock's (headless runs
    // and tests).
    static void UpdateWithElapsed(float rawSeconds);
    // Near the end of every frame: rolls the memory-warning ring.
    static void EndFrame();


    static int32_t GetFrameCounter();
    // Raises the frame counter by one outside a frame's start, so that
    // everything used before counts as a frame older (scene opens).
    static void AdvanceFrameCounter();
    static float GetRawFrameTime();
    static float GetFrameTime();
    static float GetAverageFrameTime();
    static float GetGameTime();
    static float GetTimeScale();
    // Clamps to 0..10 (anything that is not a number becomes 0) and
    // restarts the average.
    static void SetTimeScale(float scale);

    static void AddMemoryWarning();
    // Warnings of the current frame.
    static int32_t GetMemoryWarnings();
    // Warnings of the current frame and the last eight completed ones.
    static int32_t GetRecentMemoryWarnings();
};
