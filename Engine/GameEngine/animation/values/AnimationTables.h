#pragma once

// The animation tables set up at start-up: Initialize fills the full-weight
// table (AnimationFullWeights.h); the value operations are installed earlier
// (RegisterComputedValueOperations of the application). Main thread.

class AnimationTables {
public:
    static void Initialize();
};
