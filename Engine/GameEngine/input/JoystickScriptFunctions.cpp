// The joystick settings of the console-style platform services (globals):
// whether the sticks report moves or drive the gamepad cursor, and where
// that cursor may go.

#include "GameEngine/core/Vector.h"
#include "GameEngine/input/Gamepad.h"
#include "GameEngine/meta/MetaMathTypes.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/script/ScriptFunctions.h"
#include "GameEngine/services/EnginePreferences.h"

namespace {

const Symbol kFullscreenSizeKey("Fullscreen Size");

// A fraction of the screen: 0 to 1; anything else (NaN too) is held to it.
float CursorLimitFraction(float value) {
    if (!(value > 0.0f))
        return 0.0f;
    return value >= 1.0f ? 1.0f : value;
}

// The preferred full-screen size in pixels, from the preferences or their
// parents; (0, 0) without one.
Vector2 FullscreenSize() {
    Vector2 size(0.0f, 0.0f);
    if (PropertySet* const preferences = GetPreferences())
        preferences->GetKeyValue<Vector2>(kFullscreenSizeKey, size);
    return size;
}

} // namespace

// InputEnableJoystick(flag): true lets the sticks report their moves; false
// has the left stick drive the gamepad cursor.
SCRIPT_FUNCTION(InputEnableJoystick) {
    const bool bEnabled = call.ToBool(1);
    call.BeginResults();
    Gamepad::SetSticksEnabled(bEnabled);
    return call.Results();
}

// InputIsJoystickEnabled() -> bool (true until changed)
SCRIPT_FUNCTION(InputIsJoystickEnabled) { return call.ReturnBool(Gamepad::AreSticksEnabled()); }

SCRIPT_FUNCTION(InputSetJoystickDeadzone) { return call.Return(); }

// InputSetCursorLimits(left, top, right, bottom): fractions of the
// full-screen size that bound the gamepad cursor, in pixels.
SCRIPT_FUNCTION(InputSetCursorLimits) {
    const float left = CursorLimitFraction(call.ToNumber(1));
    const float top = CursorLimitFraction(call.ToNumber(2));
    const float right = CursorLimitFraction(call.ToNumber(3));
    const float bottom = CursorLimitFraction(call.ToNumber(4));
    call.BeginResults();
    const Vector2 size = FullscreenSize();
    Gamepad::SetCursorLimits(size.x * left, size.y * top, size.x * right, size.y * bottom);
    return call.Results();
}

SCRIPT_COLLECTION(Joystick,
    SCRIPT_ENTRY(InputEnableJoystick),
    SCRIPT_ENTRY(InputIsJoystickEnabled),
    SCRIPT_ENTRY(InputSetJoystickDeadzone),
    SCRIPT_ENTRY(InputSetCursorLimits))
