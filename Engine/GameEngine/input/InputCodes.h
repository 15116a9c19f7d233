#pragma once

// The input code space. Engine codes lie below 4096 and are what mappings
// match: keyboard keys (equal to the Windows virtual keys), controller
// buttons, the abstract confirm and cancel, mouse buttons and moves, sticks
// and touch gestures. Platform codes have bit 12 set and name the buttons of
// particular devices; the platform mapper turns them into engine codes
// before they are queued, so no mapping ever sees one.

#include "GameEngine/core/String.h"

#include <cstdint>

namespace InputCode {

constexpr int32_t kPlatformBit = 0x1000;
// Engine codes lie below this; the masks of the platform mapper span it.
constexpr int32_t kCodeSpace = 4096;

constexpr int32_t kNone = 0;
constexpr int32_t kEnter = 256;

constexpr int32_t kButton0 = 512;
constexpr int32_t kDPadUp = 524;
constexpr int32_t kDPadDown = 525;
constexpr int32_t kDPadRight = 526;
constexpr int32_t kDPadLeft = 527;

constexpr int32_t kAbstractConfirm = 768;
constexpr int32_t kAbstractCancel = 769;

constexpr int32_t kMouseMiddleButton = 770;
constexpr int32_t kMouseXButton = 771;
constexpr int32_t kMouseDoubleLeftButton = 772;
constexpr int32_t kMouseMove = 784;
constexpr int32_t kMouseRollover = 800;
constexpr int32_t kMouseWheelUp = 801;
constexpr int32_t kMouseWheelDown = 802;
constexpr int32_t kMouseLeftButton = 816;
constexpr int32_t kMouseRightButton = 817;

constexpr int32_t kLeftStickMove = 1024;
constexpr int32_t kRightStickMove = 1025;
constexpr int32_t kTriggerMove = 1026;

// Platform codes: the system mouse's buttons, then the Xbox 360 block (one
// block of 256 per controller family, the low byte being the button).
constexpr int32_t kLeftClick = 0x1080;
constexpr int32_t kRightClick = 0x1081;
constexpr int32_t kXboxA = 0x1100;
constexpr int32_t kXboxB = 0x1101;
constexpr int32_t kXboxX = 0x1102;
constexpr int32_t kXboxY = 0x1103;
constexpr int32_t kXboxL = 0x1104;
constexpr int32_t kXboxR = 0x1105;
constexpr int32_t kXboxLeftTrigger = 0x1106;
constexpr int32_t kXboxRightTrigger = 0x1107;
constexpr int32_t kXboxStart = 0x1108;
constexpr int32_t kXboxBack = 0x1109;
constexpr int32_t kXboxLeftStick = 0x110A;
constexpr int32_t kXboxRightStick = 0x110B;
constexpr int32_t kXboxLeft = 0x110C;
constexpr int32_t kXboxRight = 0x110D;
constexpr int32_t kXboxUp = 0x110E;
constexpr int32_t kXboxDown = 0x110F;

constexpr bool IsPlatformCode(int32_t code) { return (code & kPlatformBit) != 0; }

} // namespace InputCode

// The event values of a queued event.
namespace InputEvent {
constexpr int32_t kBegin = 0;
constexpr int32_t kEnd = 1;
} // namespace InputEvent

// The text shown for a code, " - UNKNOWN - " when the list has none.
// GetInputCodeName also names the platform buttons that produce the code,
// as "Abstract Confirm (Left Click, Xbox A)", while the platform mapper
// exists.
String GetInputCodeName(int32_t code);
String GetPlatformInputCodeName(int32_t code);

// Windows virtual keys to engine codes and back; 0 for keys and codes
// without a counterpart. The mouse-button keys 1 and 2 become the platform
// codes of the left and right click.
int32_t VirtualKeyToInputCode(int32_t virtualKey);
int32_t InputCodeToVirtualKey(int32_t code);
