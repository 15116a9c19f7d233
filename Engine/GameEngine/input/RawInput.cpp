#include "GameEngine/input/RawInput.h"

namespace {
uint32_t gRawInputAttempts = 0;
}

bool RawInput::Initialize() {
    ++gRawInputAttempts;
    return false;
}

bool RawInput::IsInitialized() { return false; }

uint32_t RawInput::GetInitializeAttempts() { return gRawInputAttempts; }
