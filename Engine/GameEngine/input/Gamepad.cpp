/*
 * Polls one game controller and turns changes in its state into raw input events. Initialize keeps
 * the first attached device that qualifies in gGamepad, the state shared by the functions here;
 * until then Poll returns at once. A successful Poll reads the device, shapes the sticks with
 * their dead zones and hands the values to ReportSticks, ReportButtons and ReportPov, which
 * compare them with what earlier polls left and queue events for the differences. With the sticks
 * disabled, the left stick drives a cursor that is reported as mouse movement.
 */
#include "GameEngine/input/Gamepad.h"

#include "GameEngine/core/FrameTimer.h"
#include "GameEngine/core/String.h"
#include "GameEngine/input/InputCodes.h"
#include "GameEngine/input/InputMapper.h"
#include "GameEngine/scene/Cursor.h"
#include "GameEngine/services/GameWindow.h"
#include "Platform/input/GameController.h"

#include <algorithm>

namespace {

constexpr float kCursorStartX = 640.0f;
constexpr float kCursorStartY = 480.0f;
constexpr float kCursorMaxX = 1280.0f;
constexpr float kCursorMaxY = 960.0f;
// Stands in mLastAPress while no first press waits for a second. It is compared exactly, so assign
// it and never compute it.
constexpr float kNoPress = -1.0f;
constexpr uint8_t kPressedBit = 0x80;

// Controllers known by their product names.
constexpr const char* kXboxNames[] = {"XBOX 360 For Windows", "XUSB Gamepad"};
constexpr const char* kLogitechName = "Logitech";

// mSlot indexes both the polled button bytes and mPreviousButtons, so it must stay below
// kControllerButtonCount.
struct ButtonSlot {
    int32_t mSlot;
    int32_t mCode;
};

// Which state byte is which button. Logitech pads number their face
// buttons differently and report the triggers as buttons 6 and 7; other
// pads report the triggers in slots 64 and 65.
constexpr ButtonSlot kGamepadButtons[] = {
    {0, InputCode::kXboxA},          {1, InputCode::kXboxB},
    {2, InputCode::kXboxX},          {3, InputCode::kXboxY},
    {4, InputCode::kXboxL},          {5, InputCode::kXboxR},
    {6, InputCode::kXboxBack},       {7, InputCode::kXboxStart},
    {8, InputCode::kXboxLeftStick},  {9, InputCode::kXboxRightStick},
    {64, InputCode::kXboxLeftTrigger}, {65, InputCode::kXboxRightTrigger},
};
constexpr ButtonSlot kLogitechButtons[] = {
    {0, InputCode::kXboxX},           {1, InputCode::kXboxA},
    {2, InputCode::kXboxB},           {3, InputCode::kXboxY},
    {4, InputCode::kXboxL},           {5, InputCode::kXboxR},
    {6, InputCode::kXboxLeftTrigger}, {7, InputCode::kXboxRightTrigger},
    {8, InputCode::kXboxBack},        {9, InputCode::kXboxStart},
    {10, InputCode::kXboxLeftStick},  {11, InputCode::kXboxRightStick},
};

// The direction pad from the first point-of-view hat, in hundredths of a
// degree; each direction is on at its own angle and the two diagonals
// beside it.
struct PovDirection {
    int32_t mCode;
    uint32_t mAngles[3];
};
constexpr PovDirection kPovDirections[] = {
    {InputCode::kXboxUp, {0, 4500, 31500}},
    {InputCode::kXboxDown, {13500, 18000, 22500}},
    {InputCode::kXboxRight, {4500, 9000, 13500}},
    {InputCode::kXboxLeft, {22500, 27000, 31500}},
};

struct StickPosition {
    float mX = 0.0f;
    float mY = 0.0f;
    bool operator==(const StickPosition&) const = default;
};

// Everything kept between polls. Shutdown assigns a fresh value, so the initial values here are
// also the state after a shutdown.
struct GamepadState {
    input::ControllerDevice* mpDevice = nullptr;
    bool mbHasJoystick = false;
    bool mbXbox = false;
    bool mbLogitech = false;
    // Zero means released, so a button already held at the first poll is reported as a press.
    uint8_t mPreviousButtons[input::kControllerButtonCount] = {};
    // Centred, so that a resting hat queues no release at the first poll.
    uint32_t mPreviousPov = input::kPovCentred;
    StickPosition mPreviousLeft;
    StickPosition mPreviousRight;
    float mPreviousTrigger = 0.0f;
    float mLeftDeadZone = Gamepad::kDefaultDeadZone;
    float mRightDeadZone = Gamepad::kDefaultDeadZone;
    // When false, the left stick moves mCursor and the right stick is not reported.
    bool mbSticksEnabled = true;
    StickPosition mCursor{kCursorStartX, kCursorStartY};
    StickPosition mCursorMin{0.0f, 0.0f};
    StickPosition mCursorMax{kCursorMaxX, kCursorMaxY};
    // Starts at (0, 0) while mCursor starts at (640, 480), so the first poll in cursor mode
    // reports the cursor even with the stick at rest, unless it was set to (0, 0) before.
    StickPosition mReportedCursor;
    float mLastAPress = kNoPress;
};

GamepadState gGamepad;

// 0..65535 to -1..1 through its high byte.
float AxisValue(int32_t value) { return (float(value >> 8) / 255.0f - 0.5f) * 2.0f; }

// Rescales what lies outside the dead zone, so that the result starts from 0 at its edge and still
// reaches 1. With a zone of 0.2, an input of 0.6 gives (0.6 - 0.2) / 0.8 = 0.5, and 0.1 gives 0.
// The zone must be below 1, or the divisor is no longer positive.
float ApplyDeadZone(float value, float deadZone) {
    if (value > deadZone)
        return (value - deadZone) / (1.0f - deadZone);
    if (value < -deadZone)
        return (value + deadZone) / (1.0f - deadZone);
    return 0.0f;
}

// Each axis has the zone applied by itself, so a stick pushed far along x still loses a small y.
StickPosition StickValue(int32_t x, int32_t y, float deadZone) {
    return {ApplyDeadZone(AxisValue(x), deadZone), ApplyDeadZone(AxisValue(y), deadZone)};
}

// Angles must match exactly; a value not listed points nowhere. 4500 is listed for both up and
// right, so that diagonal holds both.
bool PovPointsTo(uint32_t pov, const PovDirection& direction) {
    return std::find(std::begin(direction.mAngles), std::end(direction.mAngles), pov) != std::end(direction.mAngles);
}

// Where the first cursor points, taken once per poll when a button needs it.
struct PointerAtPoll {
    bool mbTaken = false;
    Vector2 mPosition;
    Agent* mpAgent = nullptr;

    // Buttons and hat share one pick: the first change in a poll pays for it, later ones reuse it,
    // and a poll without changes picks nothing.
    void Take() {
        if (mbTaken)
            return;
        mbTaken = true;
        mPosition = Cursor::GetNormalizedPositionByIndex(0);
        mpAgent = GameWindow::Get() ? GameWindow::PickAgentAtCursor(0, true) : nullptr;
    }
};

// Re-acquires a device that lost input; a device that keeps answering that
// input was lost is left for the next poll.
void Reacquire(input::ControllerDevice& device) {
    // Any answer but InputLost ends the loop, another failure included.
    for (int32_t attempt = 0; attempt < Gamepad::kMaxAcquisitionsPerPoll; ++attempt) {
        if (device.Acquire() != input::DeviceResult::InputLost)
            break;
    }
    // This state is not compared with the previous one, so a change made while input was lost
    // shows up at the next successful poll.
    input::ControllerState discarded;
    device.GetState(discarded);
}

// Every event of the controller: from the system's controller, for every
// mapper; a platform code goes through the platform mapper.
void QueueControllerEvent(int32_t code, int32_t event, float x, float y, Agent* agent = nullptr) {
    InputMapper::QueueRawEvent(code, event, x, y, agent, InputMapper::kNoController, nullptr);
}

void ReportSticks(const StickPosition& left, const StickPosition& right, float trigger) {
    // Comes before the test of the stick mode, so trigger moves are reported in both modes.
    if (trigger != gGamepad.mPreviousTrigger) {
        QueueControllerEvent(InputCode::kTriggerMove, InputEvent::kBegin, trigger, 0.0f);
        gGamepad.mPreviousTrigger = trigger;
    }
    if (gGamepad.mbSticksEnabled) {
        if (left != gGamepad.mPreviousLeft) {
            // Only the event gets the flipped y; the stored position keeps the device's sign, or
            // the next comparison would see a change that did not happen.
            QueueControllerEvent(InputCode::kLeftStickMove, InputEvent::kBegin, left.mX, -left.mY);
            gGamepad.mPreviousLeft = left;
        }
        if (right != gGamepad.mPreviousRight) {
            QueueControllerEvent(InputCode::kRightStickMove, InputEvent::kBegin, right.mX, -right.mY);
            gGamepad.mPreviousRight = right;
        }
        // Cursor mode leaves mPreviousLeft and mPreviousRight alone, so once the sticks are
        // enabled again they are compared with their values from before.
        return;
    }
    StickPosition& cursor = gGamepad.mCursor;
    // The step is per poll, not per second: a stick at 0.5 adds half of kCursorStep each time.
    cursor.mX += left.mX * Gamepad::kCursorStep;
    cursor.mY += left.mY * Gamepad::kCursorStep;
    // The maximum is applied last, so it wins if the limits cross.
    cursor.mX = std::min(std::max(cursor.mX, gGamepad.mCursorMin.mX), gGamepad.mCursorMax.mX);
    cursor.mY = std::min(std::max(cursor.mY, gGamepad.mCursorMin.mY), gGamepad.mCursorMax.mY);
    // Compared after clamping, so pushing on against a limit queues nothing.
    if (cursor != gGamepad.mReportedCursor) {
        gGamepad.mReportedCursor = cursor;
        QueueControllerEvent(InputCode::kMouseMove, InputEvent::kBegin, cursor.mX, cursor.mY);
    }
}

void ReportButton(int32_t code, bool bPressed, PointerAtPoll& pointer) {
    pointer.Take();
    if (code == InputCode::kXboxA && bPressed) {
        const float now = FrameTimer::GetGameTime();
        // A second A press in time queues the double press in place of its own begin event, though
        // its release still queues an end. Clearing the time keeps a third press from pairing with
        // the second: three quick presses give begin, double, begin.
        if (gGamepad.mLastAPress != kNoPress && now - gGamepad.mLastAPress <= Gamepad::kDoublePressSeconds) {
            gGamepad.mLastAPress = kNoPress;
            QueueControllerEvent(InputCode::kMouseDoubleLeftButton, InputEvent::kEnd, pointer.mPosition.x,
                                 pointer.mPosition.y, pointer.mpAgent);
            return;
        }
        // A press that came too late for a pair becomes the first of the next one.
        gGamepad.mLastAPress = now;
    }
    QueueControllerEvent(code, bPressed ? InputEvent::kBegin : InputEvent::kEnd, pointer.mPosition.x,
                         pointer.mPosition.y, pointer.mpAgent);
}

void ReportButtons(const input::ControllerState& state, PointerAtPoll& pointer) {
    const ButtonSlot* const first = gGamepad.mbLogitech ? std::begin(kLogitechButtons) : std::begin(kGamepadButtons);
    const ButtonSlot* const last = gGamepad.mbLogitech ? std::end(kLogitechButtons) : std::end(kGamepadButtons);
    for (const ButtonSlot* button = first; button != last; ++button) {
        const uint8_t now = state.mButtons[button->mSlot];
        uint8_t& before = gGamepad.mPreviousButtons[button->mSlot];
        const bool bPressed = (now & kPressedBit) != 0;
        // Only the pressed bit is compared, so a change in the other bits reports nothing.
        if (bPressed != ((before & kPressedBit) != 0))
            ReportButton(button->mCode, bPressed, pointer);
        before = now;
    }
}

void ReportPov(uint32_t pov, PointerAtPoll& pointer) {
    for (const PovDirection& direction : kPovDirections) {
        const bool bOn = PovPointsTo(pov, direction);
        // Turning the hat from 0 to 4500 keeps up held and begins right; going on to 9000 ends up
        // and keeps right.
        if (bOn == PovPointsTo(gGamepad.mPreviousPov, direction))
            continue;
        pointer.Take();
        QueueControllerEvent(direction.mCode, bOn ? InputEvent::kBegin : InputEvent::kEnd, pointer.mPosition.x,
                             pointer.mPosition.y, pointer.mpAgent);
    }
    // Stored after the loop, because every direction has to be compared with the old angle.
    gGamepad.mPreviousPov = pov;
}

} // namespace

bool Gamepad::Initialize() {
    if (gGamepad.mpDevice)
        return true;
    if (!input::Controllers::CreateInterface())
        return false;
    for (const input::ControllerInfo& info : input::Controllers::EnumerateAttached()) {
        const String product(info.mProductName.c_str());
        const bool bXbox = std::any_of(std::begin(kXboxNames), std::end(kXboxNames),
                                       [&product](const char* name) { return product.ContainsNoCase(String(name)); });
        // The device type is in the low byte; the bits above it would spoil the comparison.
        const bool bGamepad = (info.mDeviceType & 0xFF) == input::kDeviceTypeGamepad;
        // True only for a device that does not call itself a gamepad, so a Logitech pad that does
        // is read with the standard button table and axes.
        const bool bLogitech = !bGamepad && product.ContainsNoCase(String(kLogitechName));
        if (!bGamepad && !bLogitech)
            continue;
        input::ControllerDevice* const device = input::Controllers::CreateDevice(info.mInstanceId);
        // A failed creation ends the search; later devices are not tried.
        if (!device)
            return false;
        // Acquired when the first poll fails.
        device->SetExtendedStateFormat();
        gGamepad.mpDevice = device;
        gGamepad.mbHasJoystick = true;
        gGamepad.mbXbox = bXbox;
        gGamepad.mbLogitech = bLogitech;
        return true;
    }
    return false;
}

// Dead zones, cursor limits and the stick mode return to their defaults too, so they must be set
// again after the next Initialize.
void Gamepad::Shutdown() { gGamepad = GamepadState(); }

bool Gamepad::HasController() { return gGamepad.mbHasJoystick; }

bool Gamepad::IsXbox() { return gGamepad.mbHasJoystick && gGamepad.mbXbox; }

void Gamepad::Poll() {
    input::ControllerDevice* const device = gGamepad.mpDevice;
    if (!device)
        return;
    // A failed poll queues nothing and keeps the previous values, so held buttons are not reported
    // as released.
    if (device->Poll() != input::DeviceResult::Ok) {
        Reacquire(*device);
        return;
    }
    input::ControllerState state;
    if (device->GetState(state) != input::DeviceResult::Ok)
        return;

    const StickPosition left = StickValue(state.mX, state.mY, gGamepad.mLeftDeadZone);
    const StickPosition right = gGamepad.mbLogitech
                                    ? StickValue(state.mZ, state.mRotationZ, gGamepad.mRightDeadZone)
                                    : StickValue(state.mRotationX, state.mRotationY, gGamepad.mRightDeadZone);
    // The combined trigger axis: the left trigger pulls it one way, the
    // right the other. It has no dead zone.
    const float trigger = gGamepad.mbLogitech ? 0.0f : -AxisValue(state.mZ);
    ReportSticks(left, right, trigger);

    PointerAtPoll pointer;
    ReportButtons(state, pointer);
    ReportPov(state.mPov[0], pointer);
}

void Gamepad::GetCursorPosition(float& x, float& y) {
    x = gGamepad.mCursor.mX;
    y = gGamepad.mCursor.mY;
}

// Stored without clamping or an event; the next poll in cursor mode applies the limits and reports
// the change.
void Gamepad::SetCursorPosition(float x, float y) { gGamepad.mCursor = {x, y}; }

// A cursor outside the new limits is pulled in by the next poll in cursor mode, not here.
void Gamepad::SetCursorLimits(float minX, float minY, float maxX, float maxY) {
    gGamepad.mCursorMin = {minX, minY};
    gGamepad.mCursorMax = {maxX, maxY};
}

void Gamepad::SetSticksEnabled(bool bEnabled) { gGamepad.mbSticksEnabled = bEnabled; }

bool Gamepad::AreSticksEnabled() { return gGamepad.mbSticksEnabled; }
