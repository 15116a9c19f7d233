#pragma once

// The animation tables set up at start-up. No animation value type uses
// them yet, so they hold nothing; Initialize installs the scalar types'
// comparison and arithmetic. Main thread.

class AnimationTables {
public:
    static void Initialize();
};
