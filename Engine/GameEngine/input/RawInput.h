#pragma once

// Raw input for the mice. This build has no raw mouse device: Initialize
// answers false and records that it was asked.

#include <cstdint>

class RawInput {
public:
    // Registers for raw mouse input; false when no device could be registered.
    static bool Initialize();
    static bool IsInitialized();
    static uint32_t GetInitializeAttempts();

private:
    RawInput() = default;
};
