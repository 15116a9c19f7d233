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
    KeyDown,
    KeyUp,
    SystemKeyDown,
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
    MouseWheel,    // wParam: signed wheel delta
    MouseMove,     // lParam: x in the low 16 bits, y in the next 16
    MouseLeave,
    RawInput,
    Quit,          // wParam: the exit code
    User = 0x400,
};

inline constexpr uintptr_t kPowerSuspend = 4;
inline constexpr uintptr_t kPowerResume = 7;
// Set in the lParam of a key-down that repeats a held key.
inline constexpr intptr_t kKeyRepeatBit = intptr_t(1) << 30;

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

// Hands the message to its window's procedure (nothing for a message
// without a window). Translation adds nothing in this layer.
intptr_t Dispatch(const Message& message);

} // namespace MessageQueue

} // namespace ui
