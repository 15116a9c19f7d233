#include "GameEngine/input/Gamepad.h"

namespace {
uint32_t gGamepadAttempts = 0;
}

bool Gamepad::Initialize() {
    ++gGamepadAttempts;
    return false;
}

bool Gamepad::HasController() { return false; }

uint32_t Gamepad::GetInitializeAttempts() { return gGamepadAttempts; }
