#pragma once

// Raw input for several mice, each driving a cursor of its own while
// multiple cursors are enabled. A mouse is recorded when it first reports,
// in order of appearance, and takes the cursor of its order (made when
// missing). While raw input holds the pointer (captured) the system pointer
// is hidden and kept at the centre of the window, and each mouse's position
// moves by its raw motion; when a mouse leaves the client area the system
// pointer takes its place and is shown again. Main thread only.

#include <cstdint>

class RawInput {
public:
    // Registers for raw mouse input; false (reported on the console) when
    // the system refuses.
    static bool Initialize();
    // Forgets every mouse and the capture (engine shutdown, when the cursors
    // they drive go).
    static void Shutdown();
    // A raw-input message of the game window, while multiple cursors are
    // enabled: records the mouse, moves it and queues its buttons and wheel.
    static void OnInput(uintptr_t rawInputHandle);
    // Queues a "Mouse Move" for each mouse that moved since the last call.
    static void ReportMoves();

    static int32_t GetDeviceCount();
    // -1 for no such mouse.
    static int32_t GetDeviceCursorIndex(int32_t device);
    // (0, 0) for no such mouse; client pixels.
    static void GetDevicePosition(int32_t device, float& x, float& y);
    // Kept inside the game window's client area while there is one.
    static void SetDevicePosition(int32_t device, float x, float y);

private:
    RawInput() = default;
};
