#pragma once

// Seconds between laps of one timer, read from the performance counter.
// The counter itself can be replaced for the whole process, so that tests
// step time instead of waiting for it.

#include <cstdint>

class PerformanceTimer {
public:
    // The counter in ticks of the platform's performance-counter frequency.
    using CounterSource = int64_t (*)();

    void Start();
    // Seconds since the previous lap (or start) on this timer; restarts it.
    // A timer never started gives 0.
    double Lap();
    // The same at a counter value read once for many timers.
    void StartAt(uint64_t counter) {
        mStart = counter;
        mbStarted = true;
    }
    double LapAt(uint64_t counter);
    // Started, last at that counter value.
    bool IsStartedAt(uint64_t counter) const { return mbStarted && mStart == counter; }

    // The counter now, through the current source.
    static uint64_t ReadCounter();

    // Every timer reads the counter through this source from now on; null
    // restores the platform's counter.
    static void SetCounterSource(CounterSource source);

private:
    uint64_t mStart = 0;
    bool mbStarted = false;
};

// A pass over many timers that read the counter once: the counter now, the
// previous pass's, and the seconds a timer last lapped at the previous pass
// gives now (the same bits as its LapAt).
struct PerformancePassClock {
    uint64_t mNow = 0;
    uint64_t mPrevious = 0;
    float mStep = 0.0f;
    bool mbHasPrevious = false;
    bool mbStarted = false;

    // The next pass, at the counter now.
    void Advance(uint64_t now);
};
