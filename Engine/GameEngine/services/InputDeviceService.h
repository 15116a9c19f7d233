#pragma once

// What the layers below the input devices ask of them: the raw mice that
// drive the cursors while multiple cursors are enabled, the gamepad's own
// cursor (mouse 0 while the sticks are disabled), whether a controller was
// found, and the engine-code to virtual-key table. The input layer installs
// it; not installed, only the system pointer exists, the sticks count as
// enabled, there is no controller and no key reads as held. Main thread only.

#include "GameEngine/core/Service.h"

#include <cstdint>

class InputDeviceService {
public:
    static constexpr const char* kServiceName = "InputDeviceService";

    virtual int32_t GetRawMouseCount() = 0;
    // -1 for no such mouse.
    virtual int32_t GetRawMouseCursorIndex(int32_t mouse) = 0;
    // Client pixels; (0, 0) for no such mouse.
    virtual void GetRawMousePosition(int32_t mouse, float& x, float& y) = 0;
    virtual void SetRawMousePosition(int32_t mouse, float x, float y) = 0;
    virtual bool AreGamepadSticksEnabled() = 0;
    virtual void GetGamepadCursorPosition(float& x, float& y) = 0;
    virtual void SetGamepadCursorPosition(float x, float y) = 0;
    virtual bool HasJoystick() = 0;
    // 0 for a code without a key.
    virtual int32_t InputCodeToVirtualKey(int32_t code) = 0;

protected:
    ~InputDeviceService() = default;
};
