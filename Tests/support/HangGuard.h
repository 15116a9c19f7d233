#pragma once

// The one time limit a test may set: a guard against a hang, minutes long,
// never a verdict on speed (speed is measured by the benchmarks in Bench/).
// A slow machine (valgrind, an emulator, a machine loaded by other builds)
// stretches every guard by the whole number in ENGINE_TEST_TIME_FACTOR; CTest's
// guard on each suite reads the same factor (HangGuard.cmake).

#include <chrono>
#include <cstdlib>

// The guard of a wait that should end at once, or of a run of the executable.
inline constexpr std::chrono::minutes kWaitGuard{2};
inline constexpr std::chrono::minutes kRunGuard{5};

// ENGINE_TEST_TIME_FACTOR: a whole number from 1 up; anything else reads as 1.
inline long TestTimeFactor() {
    const char* const text = std::getenv("ENGINE_TEST_TIME_FACTOR");
    if (!text || !*text)
        return 1;
    char* end = nullptr;
    const long factor = std::strtol(text, &end, 10);
    return *end == '\0' && factor >= 1 && factor <= 1000 ? factor : 1;
}

// `base` stretched by the machine's factor.
inline std::chrono::milliseconds HangGuard(std::chrono::minutes base = kWaitGuard) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(base) * TestTimeFactor();
}

// The time point a wait begun now gives up at.
inline std::chrono::steady_clock::time_point HangGuardDeadline(std::chrono::minutes base = kWaitGuard) {
    return std::chrono::steady_clock::now() + HangGuard(base);
}
