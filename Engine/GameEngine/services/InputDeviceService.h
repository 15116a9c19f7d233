#pragma once

// What the platform asks of the input devices: whether a controller was
// found at start-up, and the virtual key of an engine code (its key test).
// The input layer installs it; not installed, there is no controller and no
// key reads as held. Main thread only.

#include "GameEngine/core/Service.h"

#include <cstdint>

class InputDeviceService {
public:
    static constexpr const char* kServiceName = "InputDeviceService";

    virtual bool HasJoystick() = 0;
    // 0 for a code without a key.
    virtual int32_t InputCodeToVirtualKey(int32_t code) = 0;

protected:
    ~InputDeviceService() = default;
};
