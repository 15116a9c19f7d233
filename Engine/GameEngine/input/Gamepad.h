#pragma once

// The game controller: one gamepad (or a Logitech controller that is not
// reported as one), chosen at start-up and polled once per input pass. Its
// buttons and direction pad queue platform codes through the platform
// mapper; its sticks and trigger queue analog moves; with the sticks
// disabled the left stick moves a cursor of its own. Main thread only.

#include <cstdint>

class Gamepad {
public:
    // A stick component inside the dead zone reads 0.
    static constexpr float kDefaultDeadZone = 9000.0f / 32767.0f;
    // Pixels the gamepad cursor moves per poll at full deflection.
    static constexpr float kCursorStep = 8.0f;
    // A second A press at most this long after the first is a double press.
    static constexpr float kDoublePressSeconds = 0.35f;
    // A lost controller is re-acquired at most this often per poll; the
    // poll then reports nothing and tries again next frame.
    static constexpr int32_t kMaxAcquisitionsPerPoll = 4;

    // Chooses the first attached gamepad or Logitech controller; false when
    // there is none. A controller already chosen is kept.
    static bool Initialize();
    // Forgets the controller and every state (engine shutdown); the next
    // Initialize looks again.
    static void Shutdown();
    static bool HasController();
    // Whether the controller is an Xbox 360 pad.
    static bool IsXbox();
    // Queues what changed since the last poll.
    static void Poll();

    static void GetCursorPosition(float& x, float& y);
    static void SetCursorPosition(float x, float y);
    static void SetCursorLimits(float minX, float minY, float maxX, float maxY);
    static void SetSticksEnabled(bool bEnabled);
    static bool AreSticksEnabled();
    static bool AreTimeCheatsEnabled() { return false; }

private:
    Gamepad() = default;
};
