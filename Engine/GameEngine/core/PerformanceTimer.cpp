#include "GameEngine/core/PerformanceTimer.h"

#include "GameEngine/core/FrameTimer.h"

#include "Platform/win32/Win32.h"

#include <atomic>

namespace {

std::atomic<PerformanceTimer::CounterSource> gCounterSource{nullptr};

uint64_t ReadCounter() {
    if (const PerformanceTimer::CounterSource source = gCounterSource.load(std::memory_order_acquire))
        return uint64_t(source());
    int64_t counter = 0;
    Win32::QueryPerformanceCounter(&counter);
    return uint64_t(counter);
}

} // namespace

void PerformanceTimer::Start() {
    mStart = ReadCounter();
    mbStarted = true;
}

double PerformanceTimer::Lap() {
    const uint64_t counter = ReadCounter();
    const double seconds = mbStarted ? double(counter - mStart) * GetSecondsPerCounterTick() : 0.0;
    mStart = counter;
    mbStarted = true;
    return seconds;
}

void PerformanceTimer::SetCounterSource(CounterSource source) {
    gCounterSource.store(source, std::memory_order_release);
}
