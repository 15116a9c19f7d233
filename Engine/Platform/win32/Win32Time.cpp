// Clocks over CLOCK_MONOTONIC and time().

#include "Platform/win32/Win32.h"

#include <atomic>
#include <ctime>

namespace Win32 {
namespace {

// Null selects the monotonic clock. Atomic, so the source can be swapped while other threads read
// the time.
std::atomic<uint32_t (*)()> gTimeSource{nullptr};

uint64_t MonotonicNanoseconds() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return uint64_t(now.tv_sec) * 1000000000ull + uint64_t(now.tv_nsec);
}

} // namespace

uint32_t timeGetTime() {
    if (uint32_t (*source)() = gTimeSource.load(std::memory_order_acquire))
        return source();
    // The cut to 32 bits wraps about every 49.7 days, so compare times by unsigned difference: 5 -
    // 0xFFFFFFFB is 10.
    return uint32_t(MonotonicNanoseconds() / 1000000ull);
}

void SetTimeGetTimeSource(uint32_t (*source)()) {
    gTimeSource.store(source, std::memory_order_release);
}

uint32_t timeBeginPeriod(uint32_t) { return 0; }
uint32_t timeEndPeriod(uint32_t) { return 0; }

bool QueryPerformanceCounter(int64_t* counter) {
    if (!counter)
        return false;
    *counter = int64_t(MonotonicNanoseconds());
    return true;
}

// Must stay equal to the ticks per second of QueryPerformanceCounter, which counts nanoseconds.
bool QueryPerformanceFrequency(int64_t* frequency) {
    if (!frequency)
        return false;
    *frequency = 1000000000;
    return true;
}

int64_t GetSecondsSince1970() {
    return int64_t(std::time(nullptr));
}

} // namespace Win32
