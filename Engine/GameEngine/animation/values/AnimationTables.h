#pragma once

// The animation tables set up at start-up. No animation value type uses
// them yet, so they hold nothing; Initialize records its runs. Main thread.

#include <cstdint>

class AnimationTables {
public:
    static void Initialize();
    static uint32_t GetInitializeCount();
};
