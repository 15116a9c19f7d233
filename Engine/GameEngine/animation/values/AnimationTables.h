#pragma once

// The animation tables set up at start-up. No animation value type uses
// them yet, so they hold nothing; Initialize records its runs and installs
// the scalar types' comparison and arithmetic. Main thread.

#include <cstdint>

class AnimationTables {
public:
    static void Initialize();
    static uint32_t GetInitializeCount();
};
