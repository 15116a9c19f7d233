/*
 * Reads the platform counter, or a replacement held in one process-wide atomic, and turns
 * differences between readings into seconds. Timers and the pass clock share LapAt, so both round
 * alike.
 */
#include "GameEngine/core/PerformanceTimer.h"

#include "GameEngine/core/FrameTimer.h"

#include "Platform/win32/Win32.h"

#include <atomic>

namespace {

std::atomic<PerformanceTimer::CounterSource> gCounterSource{nullptr};

} // namespace

uint64_t PerformanceTimer::ReadCounter() {
    if (const PerformanceTimer::CounterSource source = gCounterSource.load(std::memory_order_acquire))
        return uint64_t(source());
    int64_t counter = 0;
    Win32::QueryPerformanceCounter(&counter);
    return uint64_t(counter);
}

void PerformanceTimer::Start() { StartAt(ReadCounter()); }

double PerformanceTimer::Lap() { return LapAt(ReadCounter()); }

double PerformanceTimer::LapAt(uint64_t counter) {
    // Subtracting as integers first keeps small differences exact even when the counter is large.
    const double seconds = mbStarted ? double(counter - mStart) * GetSecondsPerCounterTick() : 0.0;
    mStart = counter;
    mbStarted = true;
    return seconds;
}

void PerformancePassClock::Advance(uint64_t now) {
    // The old values must be saved before they are overwritten; the first pass has no previous one
    // and steps 0.
    mbHasPrevious = mbStarted;
    mPrevious = mNow;
    mNow = now;
    mbStarted = true;
    PerformanceTimer lap;
    if (mbHasPrevious)
        lap.StartAt(mPrevious);
    mStep = float(lap.LapAt(now));
}

void PerformanceTimer::SetCounterSource(CounterSource source) {
    gCounterSource.store(source, std::memory_order_release);
}
