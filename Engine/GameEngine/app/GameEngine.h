#pragma once

// Engine start-up and shutdown. Today this brings up the core runtime only;
// each subsystem adds its step here as it lands.

#include <cstdint>

class GameEngine {
public:
    // False when the engine was already initialised or a step failed.
    static bool Initialize();
    static void Shutdown();
    static bool IsInitialized();
};
