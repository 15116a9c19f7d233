#pragma once

// The animation tables set up at start-up: Initialize installs the scalar
// types' comparison and arithmetic and fills the full-weight table
// (AnimationFullWeights.h). Main thread.

class AnimationTables {
public:
    static void Initialize();
};
