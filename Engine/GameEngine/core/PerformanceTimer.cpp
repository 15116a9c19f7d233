#include "GameEngine/core/PerformanceTimer.h"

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
    int64_t frequency = 1;
    Win32::QueryPerformanceFrequency(&frequency);
    const double seconds = mbStarted ? double(counter - mStart) / double(frequency) : 0.0;
    mStart = counter;
    mbStarted = true;
    return seconds;
}

void PerformanceTimer::SetCounterSource(CounterSource source) {
    gCounterSource.store(source, std::memory_order_release);
}
