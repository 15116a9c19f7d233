/*
 * Turns each frame's elapsed real time into a clamped, scaled step and derives the game clock, the
 * average step and the memory-warning totals from it. The state sits in the single gTimer: Update
 * measures the milliseconds and hands them to UpdateWithElapsed, which publishes the step and
 * passes a step above zero on to RecordStep and the game clock. Initialize or Reset has to run
 * before the first Update, so that there is a time to measure from. EndFrame files the warnings
 * under the current frame number.
 */
#include "GameEngine/core/FrameTimer.h"

#include "Platform/win32/Win32.h"

#include <atomic>

namespace {

// Written by the main thread once per frame; other threads read the
// published values (the game clock for job deadlines), hence the atomics.
struct FrameTimerState {
    std::atomic<int32_t> mFrameCounter{0};
    uint32_t mLastMilliseconds = 0;
    std::atomic<float> mRawFrameTime{0.0f};
    std::atomic<float> mFrameTime{0.0f};
    std::atomic<float> mAverageFrameTime{0.0f};
    std::atomic<float> mGameTime{0.0f};
    std::atomic<float> mGlobalTimeScale{1.0f};
    std::atomic<bool> mbRestartAverage{true};
    float mHistory[FrameTimer::kHistorySize] = {};
    std::atomic<int32_t> mMemoryWarnings{0};
    int32_t mWarningRing[FrameTimer::kWarningRingSize] = {};
    std::atomic<int32_t> mRecentMemoryWarnings{0};
};

FrameTimerState gTimer;
std::atomic<int64_t> gEngineStartTime{0};

// Each value stands alone and no other data is handed over through it, so relaxed order is enough;
// a reader may see a new step beside an older game time.
constexpr auto kRelaxed = std::memory_order_relaxed;

// 0.016 s passes unchanged, 0.25 s becomes 0.1, and 6 s becomes 0, so a long stall does not move
// the game at all.
float ClampRawStep(float raw) {
    if (raw > FrameTimer::kStallSeconds)
        return 0.0f;
    return raw > FrameTimer::kMaxStepSeconds ? FrameTimer::kMaxStepSeconds : raw;
}

bool IsPlatformPaused() {
    FramePauseService* const platform = Service<FramePauseService>::Get();
    return platform && platform->IsPaused();
}

void RecordStep(FrameTimerState& timer, uint32_t frame, float step) {
    // The first step after a restart only clears the history and is not recorded; the published
    // average keeps its former value until the next step.
    if (timer.mbRestartAverage.load(kRelaxed)) {
        for (float& entry : timer.mHistory)
            entry = 0.0f;
        timer.mbRestartAverage.store(false, kRelaxed);
        return;
    }
    timer.mHistory[frame % FrameTimer::kHistorySize] = step;
    float sum = 0.0f;
    int count = 0;
    for (const float entry : timer.mHistory) {
        // Zero marks an unused slot, so after steps of 0.02 and 0.04 the average is 0.03 and not
        // their sum over 64.
        if (entry > 0.0f) {
            sum += entry;
            ++count;
        }
    }
    timer.mAverageFrameTime.store(count ? sum / float(count) : 0.0f, kRelaxed);
}

} // namespace

double GetSecondsPerCounterTick() {
    static const double secondsPerTick = [] {
        int64_t frequency = 0;
        // A failed query yields 0, so tick counts turn into zero durations instead of a division
        // by zero.
        if (!Win32::QueryPerformanceFrequency(&frequency) || frequency <= 0)
            return 0.0;
        return 1.0 / double(frequency);
    }();
    return secondsPerTick;
}

void FrameTimer::InitializeStartTime() {
    int64_t expected = 0;
    // The exchange succeeds only while the value is still 0, so later calls leave the first time
    // in place.
    gEngineStartTime.compare_exchange_strong(expected, Win32::GetSecondsSince1970());
}

int64_t FrameTimer::GetEngineStartTime() {
    return gEngineStartTime.load();
}

void FrameTimer::Initialize() {
    gTimer.mLastMilliseconds = Win32::timeGetTime();
}

void FrameTimer::Reset() {
    FrameTimerState& timer = gTimer;
    timer.mFrameCounter.store(0, kRelaxed);
    timer.mRawFrameTime.store(0.0f, kRelaxed);
    timer.mFrameTime.store(0.0f, kRelaxed);
    timer.mAverageFrameTime.store(0.0f, kRelaxed);
    timer.mGameTime.store(0.0f, kRelaxed);
    timer.mGlobalTimeScale.store(1.0f, kRelaxed);
    timer.mbRestartAverage.store(true, kRelaxed);
    for (float& entry : timer.mHistory)
        entry = 0.0f;
    timer.mMemoryWarnings.store(0, kRelaxed);
    for (int32_t& entry : timer.mWarningRing)
        entry = 0;
    timer.mRecentMemoryWarnings.store(0, kRelaxed);
    Initialize();
}

void FrameTimer::Update() {
    FrameTimerState& timer = gTimer;
    // Unsigned difference: the clock's wrap-around is harmless.
    const uint32_t elapsedMs = Win32::timeGetTime() - timer.mLastMilliseconds;
    timer.mLastMilliseconds = Win32::timeGetTime();
    UpdateWithElapsed(float(elapsedMs) * 0.001f);
}

void FrameTimer::UpdateWithElapsed(float rawSeconds) {
    FrameTimerState& timer = gTimer;
    // The counter wraps like the 32-bit register it is.
    const uint32_t frame = uint32_t(timer.mFrameCounter.load(kRelaxed)) + 1u;
    timer.mFrameCounter.store(int32_t(frame), kRelaxed);
    timer.mRawFrameTime.store(rawSeconds, kRelaxed);

    // The limit applies before the scale: 0.25 s at scale 2 gives 0.1 * 2 = 0.2.
    float step = ClampRawStep(rawSeconds) * timer.mGlobalTimeScale.load(kRelaxed);
    if (IsPlatformPaused())
        step = 0.0f;
    timer.mFrameTime.store(step, kRelaxed);

    // Stalls, pauses and a scale of 0 leave the history and the clock alone and keep a requested
    // restart pending.
    if (step > 0.0f) {
        RecordStep(timer, frame, step);
        timer.mGameTime.store(timer.mGameTime.load(kRelaxed) + step, kRelaxed);
    }
}

void FrameTimer::EndFrame() {
    FrameTimerState& timer = gTimer;
    const uint32_t frame = uint32_t(timer.mFrameCounter.load(kRelaxed));
    // The order matters: the slot takes the frame's count, the sum below includes it, and only
    // then does counting start again from 0.
    timer.mWarningRing[frame % kWarningRingSize] = timer.mMemoryWarnings.load(kRelaxed);
    int32_t recent = 0;
    for (const int32_t entry : timer.mWarningRing)
        recent += entry;
    timer.mRecentMemoryWarnings.store(recent, kRelaxed);
    timer.mMemoryWarnings.store(0, kRelaxed);
}

int32_t FrameTimer::GetFrameCounter() { return gTimer.mFrameCounter.load(kRelaxed); }

void FrameTimer::AdvanceFrameCounter() {
    FrameTimerState& timer = gTimer;
    timer.mFrameCounter.store(int32_t(uint32_t(timer.mFrameCounter.load(kRelaxed)) + 1u), kRelaxed);
}

float FrameTimer::GetRawFrameTime() { return gTimer.mRawFrameTime.load(kRelaxed); }
float FrameTimer::GetFrameTime() { return gTimer.mFrameTime.load(kRelaxed); }
float FrameTimer::GetAverageFrameTime() { return gTimer.mAverageFrameTime.load(kRelaxed); }
float FrameTimer::GetGameTime() { return gTimer.mGameTime.load(kRelaxed); }
float FrameTimer::GetTimeScale() { return gTimer.mGlobalTimeScale.load(kRelaxed); }

void FrameTimer::SetTimeScale(float scale) {
    if (!(scale >= 0.0f))
        scale = 0.0f;
    else if (scale > kMaxTimeScale)
        scale = kMaxTimeScale;
    gTimer.mGlobalTimeScale.store(scale, kRelaxed);
    // The history holds scaled steps, so those taken at the old scale would distort the average.
    gTimer.mbRestartAverage.store(true, kRelaxed);
}

void FrameTimer::AddMemoryWarning() {
    gTimer.mMemoryWarnings.fetch_add(1, kRelaxed);
}

int32_t FrameTimer::GetMemoryWarnings() {
    return gTimer.mMemoryWarnings.load(kRelaxed);
}

int32_t FrameTimer::GetRecentMemoryWarnings() {
    return gTimer.mMemoryWarnings.load(kRelaxed) + gTimer.mRecentMemoryWarnings.load(kRelaxed);
}
