#pragma once

// Weights of 1.0: code that evaluates values at full weight passes them as
// the contribution, and skeleton code as a per-bone weight list. The table
// holds at least 512 and grows to the largest bone count asked for; a table
// handed out stays valid after it grows. Main thread only.

#include <cstdint>

class AnimationFullWeights {
public:
    static constexpr uint32_t kInitialCount = 512;

    // At least `count` weights of 1.0 (never fewer than kInitialCount).
    static const float* Get(uint32_t count = kInitialCount);
    // Whether the table is one Get handed out (it may be shorter than the
    // largest now: a reader of more weights asks Get for its count).
    static bool Holds(const float* table);
};
