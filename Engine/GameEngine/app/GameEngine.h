#pragma once

// Engine start-up and shutdown, and the per-frame steps of the engine's
// services. Each subsystem adds its steps here as it lands.

#include <cstdint>

class GameEngine {
public:
    // False when the engine was already initialised or a step failed.
    static bool Initialize();
    static void Shutdown();
    static bool IsInitialized();
    // Once a frame: the disk cache advances, then the finished asynchronous
    // loads reach their handles.
    static void RunFrameServices();
};
