#pragma once

// The animation tables set up at start-up: Initialize fills the full-weight
// table (AnimationFullWeights.h). The value operations are installed by the
// application's registration of the mixing operations. Main thread.

class AnimationTables {
public:
    static void Initialize();
};
