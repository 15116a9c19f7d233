#pragma once

// Headless raw input for mice. A process registers for the mouse class;
// each raw packet then arrives as a RawInput message to the active window,
// its lParam a handle through which the packet is read. Tests add mice and
// inject their motion, buttons and wheel; every packet carries the device
// it came from. The most recent packets stay readable. Main thread only.

#include <cstdint>

namespace ui {
class Window;
}

namespace input {

// The generic-desktop usage page and its mouse usage.
constexpr uint16_t kUsagePageGeneric = 1;
constexpr uint16_t kUsageMouse = 2;

// Button flags of a mouse packet.
enum RawMouseButton : uint16_t {
    kRawLeftDown = 0x0001,
    kRawLeftUp = 0x0002,
    kRawRightDown = 0x0004,
    kRawRightUp = 0x0008,
    kRawMiddleDown = 0x0010,
    kRawMiddleUp = 0x0020,
    kRawButton4Down = 0x0040,
    kRawButton4Up = 0x0080,
    kRawButton5Down = 0x0100,
    kRawButton5Up = 0x0200,
    kRawWheel = 0x0400,
};

struct RawPacket {
    uintptr_t mDevice = 0;
    bool mbMouse = true;   // false: another device class (a keyboard)
    int32_t mDeltaX = 0;   // relative motion
    int32_t mDeltaY = 0;
    uint16_t mButtonFlags = 0;
    uint16_t mWheelData = 0;   // with kRawWheel: the signed delta as 16 bits
};

namespace RawMouse {

// Registers the process for a device class; false when refused (injected).
bool Register(uint16_t usagePage, uint16_t usage);
bool IsRegistered(uint16_t usagePage, uint16_t usage);
// Reads the packet behind a message's handle; false for a handle that
// names no packet or when reading fails (injected).
bool GetPacket(uintptr_t handle, RawPacket& out);

// ---- What the user and the system do (tests) ----
// A new mouse; answers its device handle.
uintptr_t InjectAddMouse();
// Keeps the packet and posts RawInput to the window while the mouse class
// is registered; answers the packet's handle, 0 when nothing was posted.
uintptr_t InjectPacket(const RawPacket& packet, ui::Window* window);
void InjectRegisterFailure(bool bFail);
void InjectReadFailure(bool bFail);
// Forgets mice, packets, registrations and failures.
void Reset();

} // namespace RawMouse
} // namespace input
