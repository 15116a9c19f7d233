#pragma once

// The game window as the engine sees it: one top-level window of the window
// layer, kept across engine restarts. It turns the application's activation
// and the system's suspend and resume into pause changes (through the game's
// pause service), and closing it ends the game.
// Main thread only.

#include "GameEngine/core/Service.h"

#include <cstdint>

namespace ui {
class Window;
struct Message;
}

// Told true when the game should pause (the application was deactivated, the
// system suspends) and false when it may go on; the application's drive
// installs it. Not installed: nothing pauses.
class GamePauseService {
public:
    static constexpr const char* kServiceName = "GamePauseService";

    virtual void SetPaused(bool bPaused) = 0;

protected:
    ~GamePauseService() = default;
};

// What the game window asks of the render device: to follow a new client
// size, and to switch between windowed and full screen (Alt+Enter). The
// renderer installs it; not installed, the device keeps its sizes and mode.
class WindowDeviceService {
public:
    static constexpr const char* kServiceName = "WindowDeviceService";

    virtual void OnClientSizeChanged(int32_t width, int32_t height) = 0;
    virtual void OnToggleWindowed() = 0;

protected:
    ~WindowDeviceService() = default;
};

class GameWindow {
public:
    // The window rectangle a new game window gets, and its icon.
    static constexpr int32_t kCreateLeft = 30;
    static constexpr int32_t kCreateTop = 30;
    static constexpr int32_t kCreateRight = 1054;
    static constexpr int32_t kCreateBottom = 606;
    static constexpr int32_t kIconId = 7;

    // The game window while it exists, else null.
    static GameWindow* Get();
    // Makes the game window (hidden, top-most) unless one exists; null when
    // the window could not be made.
    static GameWindow* Create();
    // Destroys the window and forgets the game window.
    static void Destroy();

    // Set by activation messages; true until the application is deactivated.
    static bool IsApplicationActive();

    bool HasHandle() const { return mpWindow != nullptr; }
    ui::Window* GetHandle() const { return mpWindow; }
    void Show(int32_t command);
    bool IsVisible() const;
    bool IsActive() const;

    // Whether the system pointer shows over the active window (1 after
    // construction; the play mode clears it).
    void SetShowSystemCursor(uint8_t show) { mbShowSystemCursor = show; }
    uint8_t GetShowSystemCursor() const { return mbShowSystemCursor; }
    // Drops the current input mode and forgets the game window.
    void ReleaseModes();
    // Moves the window to the preference "Game Window Position".
    void RestoreWindowPosition();

    // The pointing devices that drive the cursors. Only the system pointer
    // exists here: mouse 0, driving cursor 0. Raw mice, one per cursor in
    // multiple-cursor mode, arrive with raw input.
    struct MousePoint {
        int32_t mX = 0;
        int32_t mY = 0;
    };
    int32_t GetMouseCount() const;
    // The cursor index mouse i drives; -1 for no such mouse.
    int32_t GetMouseCursorIndex(int32_t mouse) const;
    // Where mouse i is, in client pixels; (0, 0) for no such mouse.
    MousePoint GetMousePosition(int32_t mouse) const;
    // Moves the mouse that drives the cursor to the client point; nothing
    // for a cursor no mouse drives.
    void SetMousePosition(int32_t cursorIndex, int32_t x, int32_t y);

private:
    GameWindow() = default;
    ~GameWindow();
    GameWindow(const GameWindow&) = delete;
    GameWindow& operator=(const GameWindow&) = delete;

    static intptr_t HandleMessage(void* owner, const ui::Message& message);

    ui::Window* mpWindow = nullptr;
    // The input mode and its holder arrive with the window modes.
    void* mpCurrentMode = nullptr;
    uint8_t mbShowSystemCursor = 1;
};
