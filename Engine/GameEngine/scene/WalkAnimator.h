#pragma once

// Walk animators. No agent can carry one yet; the frame's pass keeps the
// time it was given so far.

#include <cstdint>

class WalkAnimator {
public:
    static void UpdateAll(float frameTime);
    static uint32_t GetUpdateCount();
    // Sum of the frame times the passes were given.
    static double GetElapsedTime();

private:
    WalkAnimator() = default;
};
