#pragma once

// The game controller. This build finds none: Initialize answers false and
// records that it looked.

#include <cstdint>

class Gamepad {
public:
    // Looks for a game controller; false when none was found.
    static bool Initialize();
    static bool HasController();
    static uint32_t GetInitializeAttempts();

private:
    Gamepad() = default;
};
