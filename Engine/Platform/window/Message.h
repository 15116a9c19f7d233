#pragma once

// The message queue of the headless window layer. One queue serves the
// process (the engine's main thread reads it); any thread may post. Tests
// and the input layers inject what the system would send.

#include <cstdint>

namespace ui {

class Window;

enum class MessageId : uint32_t {
    None = 0,
    Create,
    Destroy,
    Close,
    Move,
    Size,
    SetCursor,
    ExitSizeMove,
    KeyDown,       // wParam: virtual key; lParam: kKeyRepeatBit on a repeat
    KeyUp,
    SystemKeyDown, // a key held with Alt; lParam has kAltContextBit
    SystemKeyUp,
    Char,
    ActivateApp,   // wParam: 1 activated, 0 deactivated
    Activate,      // wParam: 1 activated, 0 deactivated
    Power,         // wParam: kPowerSuspend or kPowerResume
    LeftButtonDown,
    LeftButtonUp,
    LeftButtonDoubleClick,
    MiddleButtonDown,
    MiddleButtonUp,
    RightButtonDown,
    RightButtonUp,
    MouseWheel,    // wParam: the wheel delta in the high 16 bits; lParam as MouseMove
    MouseMove,     // lParam: x in the low 16 bits, y in the next 16
    MouseLeave,
    RawInput,      // lParam: the raw-input handle
    Quit,          // wParam: the exit code
    User = 0x400,
};

inline constexpr uintptr_t kPowerSuspend = 4;
inline constexpr uintptr_t kPowerResume = 7;
// Set in the lParam of a key-down that repeats a held key.
inline constexpr intptr_t kKeyRepeatBit = intptr_t(1) << 30;
// Set in the lParam of a key message sent while Alt is held.
inline constexpr intptr_t kAltContextBit = intptr_t(1) << 29;
// The wParam of MouseWheel for a delta (120 per notch, negative toward the user).
inline constexpr uintptr_t MakeWheelParam(int16_t delta) {
    return static_cast<uintptr_t>(static_cast<uint16_t>(delta)) << 16;
}
inline constexpr uint16_t GetWheelDelta(uintptr_t wParam) { return static_cast<uint16_t>(wParam >> 16); }

// The lParam of MouseMove, Move and Size: x (or width) in the low 16 bits,
// y (or height) in the next 16, each read back as signed.
inline constexpr intptr_t MakePointParam(int32_t x, int32_t y) {
    return static_cast<intptr_t>((static_cast<uint32_t>(x) & 0xFFFF) | ((static_cast<uint32_t>(y) & 0xFFFF) << 16));
}
inline constexpr int32_t GetParamX(intptr_t lParam) { return static_cast<int16_t>(lParam & 0xFFFF); }
inline constexpr int32_t GetParamY(intptr_t lParam) { return static_cast<int16_t>((lParam >> 16) & 0xFFFF); }

struct Message {
    Window* mpWindow = nullptr;
    MessageId mId = MessageId::None;
    uintptr_t mWParam = 0;
    intptr_t mLParam = 0;
};

namespace MessageQueue {

// Appends a message; safe from any thread. Wakes a waiter.
void Post(const Message& message);
// Posts Quit with the exit code.
void PostQuit(int32_t exitCode);
// Takes (bRemove) or looks at the oldest message; false when the queue is empty.
bool Peek(Message& out, bool bRemove);
// Blocks until a message is queued or the timeout (ms; negative: none) ends;
// true when one is queued.
bool WaitForMessage(int32_t timeoutMilliseconds);
uint32_t GetCount();
// Drops every queued message (tests, process end).
void Clear();
// Drops the queued messages of one window (its destruction).
void RemoveWindowMessages(const Window* window);

// Hands the message to its window's procedure (nothing for a message
// without a window). Translation adds nothing in this layer.
intptr_t Dispatch(const Message& message);

} // namespace MessageQueue

} // namespace ui
