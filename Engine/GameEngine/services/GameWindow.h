#pragma once

// The game window as the engine sees it: one top-level window of the window
// layer, kept across engine restarts. It handles the window's own messages:
// the title, its position and client size kept in the preferences ("Game
// Window Position", "Window Size"), pause on deactivation and suspend,
// Alt+Enter between windowed and full screen, Alt+F4 and closing to quit,
// no pointer shape in full screen. Every other message goes to its current
// mode (GameWindowMode.h), which turns input into game events. It also
// converts between window pixels and normalised positions and picks the
// agent under a point. The functions that find no game window answer zeros
// and no agent. Main thread only.

#include "GameEngine/core/Range.h"
#include "GameEngine/core/Vector.h"
#include "GameEngine/services/GameWindowServices.h"

#include <cstdint>

class GameWindowMode;
class GameWindow_GameMode;
class ResourceConcreteLocation;
class String;

namespace ui {
class Window;
struct Message;
}

class GameWindow {
public:
    // The window rectangle a new game window gets, and its icon.
    static constexpr int32_t kCreateLeft = 30;
    static constexpr int32_t kCreateTop = 30;
    static constexpr int32_t kCreateRight = 1054;
    static constexpr int32_t kCreateBottom = 606;
    static constexpr int32_t kIconId = 7;
    // The client size without a "Window Size" preference.
    static constexpr int32_t kDefaultClientWidth = 1024;
    static constexpr int32_t kDefaultClientHeight = 576;
    static constexpr const char* kDefaultName = "Quobrine Games";
    static constexpr const char* kInitialTitle = "Game Window";
    // The project's window settings.
    static constexpr const char* kSettingsFileName = "project_gamewindow.prop";
    // Virtual keys pressed with Alt.
    static constexpr int32_t kKeyReturn = 13;
    static constexpr int32_t kKeyF4 = 115;

    // The game window while it exists, else null.
    static GameWindow* Get();
    // Makes the game window (hidden, top-most, its client size "Window Size"
    // when the preferences hold it) unless one exists; null when the window
    // could not be made.
    static GameWindow* Create();
    // Destroys the window and forgets the game window.
    static void Destroy();

    // Set by activation messages; true until the application is deactivated.
    static bool IsApplicationActive();
    // "Game Window Name" of the preferences (or a parent) once they are
    // loaded; kDefaultName otherwise.
    static String GetGameWindowName();
    // Writes the project's window settings with every key at its default.
    static void WriteDefaultSettings(ResourceConcreteLocation& location);

    bool HasHandle() const { return mpWindow != nullptr; }
    ui::Window* GetHandle() const { return mpWindow; }
    void Show(int32_t command);
    bool IsVisible() const;
    bool IsActive() const;

    // ---- Geometry ----
    // The client rectangle as the last size message left it (zero before).
    const Rect& GetClientRect() const { return mClientRect; }
    // Windowed: the client rectangle; full screen: (0, 0) and the full-screen
    // size.
    Rect GetViewportRect() const;
    // The window's rectangle on the screen; false without a native window.
    bool GetScreenRect(Rect& out) const;
    void GetWindowPosition(int32_t& x, int32_t& y) const;
    // Moves the top-left corner to the screen point; the window stops being
    // top-most.
    void SetWindowPosition(int32_t x, int32_t y);
    void SetClientSize(int32_t width, int32_t height);
    void FocusWindow();
    void UpdateTitle();
    void CaptureMouse();
    // Confines the system pointer to a rectangle of client pixels.
    void ClipCursorToRect(int32_t left, int32_t top, int32_t right, int32_t bottom);
    // True confines the pointer to the viewport, false frees it.
    void ConfineCursorToWindow(bool bConfine);
    // End of a move or resize: "Game Window Position" becomes (left, top, 0,
    // 0); a client size that differs from "Window Size" becomes the render
    // window's size. Nothing while the preferences are not loaded.
    void SaveWindowPosition();
    // Moves the window to the left and top of "Game Window Position" when the
    // loaded preferences (or a parent) hold one.
    void RestoreWindowPosition();

    // ---- Modes ----
    // Whether the system pointer shows over the active window (1 after
    // construction; the play mode clears it).
    void SetShowSystemCursor(uint8_t show) { mbShowSystemCursor = show; }
    uint8_t GetShowSystemCursor() const { return mbShowSystemCursor; }
    // The mode holder (null once the modes are released).
    GameWindow_GameMode* GetModes() const { return mpModes; }
    // Whether the current mode lets game input through (the play mode): the
    // input layer takes it when it comes up after the window.
    bool IsGameInputOn() const;
    // Deletes the modes and forgets the game window.
    void ReleaseModes();
    // The current mode draws into the window's view of the frame being
    // built (the play mode draws the game's pointers); the renderer calls it
    // once per frame. Nothing once the modes are released.
    void DrawMode(RenderView& view);

    // ---- Mice ----
    // Mouse 0 is the system pointer, driving cursor 0 (or the controller's
    // cursor while its sticks are off). While several cursors are enabled
    // the mice are raw input's, each driving its own cursor.
    struct MousePoint {
        int32_t mX = 0;
        int32_t mY = 0;
        bool operator==(const MousePoint&) const = default;
    };
    int32_t GetMouseCount() const;
    // The cursor index mouse i drives; -1 for no such mouse.
    int32_t GetMouseCursorIndex(int32_t mouse) const;
    // The first mouse that drives the cursor; -1 when none does.
    int32_t FindMouseIndex(int32_t cursorIndex) const;
    // Where mouse i is, in client pixels; (0, 0) for no such mouse.
    MousePoint GetMousePosition(int32_t mouse) const;
    // Moves the mouse that drives the cursor to the client point; nothing
    // for a cursor no mouse drives.
    void SetMousePosition(int32_t cursorIndex, int32_t x, int32_t y);

    // ---- Conversions (zeros without a game window) ----
    // The render window's size: the device's, else the client size.
    static MousePoint GetRenderWindowSize();
    // Pixels over the render window's size.
    static Vector2 ToNormalized(float x, float y);
    // Times the render window's size, truncated.
    static MousePoint NormalizedToPixels(const Vector2& position);
    // Times the size of GetViewportRect, truncated.
    static MousePoint NormalizedToViewportPixels(const Vector2& position);
    static Vector2 GetNormalizedMousePosition(int32_t mouse);

    // ---- Picks (no agent without a game window) ----
    // None while another application is active.
    static Agent* PickAgentAtPixel(int32_t x, int32_t y, bool bGameOnly, const Scene* scene = nullptr);
    static Agent* PickAgentAtLogicalPosition(float x, float y, bool bGameOnly, const Scene* scene = nullptr);
    // At the cursor's window position; none for a missing cursor.
    static Agent* PickAgentAtCursor(int32_t cursor, bool bGameOnly);
    static bool IsAgentAtPixel(const Agent* agent, int32_t x, int32_t y);
    static bool IsAgentAtLogicalPosition(const Agent* agent, float x, float y);
    static bool IsAgentUnderCursor(const Agent* agent, int32_t cursor);

private:
    GameWindow();
    ~GameWindow();
    GameWindow(const GameWindow&) = delete;
    GameWindow& operator=(const GameWindow&) = delete;

    static intptr_t HandleMessage(void* owner, const ui::Message& message);
    void ReadClientRect();

    ui::Window* mpWindow = nullptr;
    GameWindowMode* mpCurrentMode = nullptr;
    GameWindow_GameMode* mpModes = nullptr;
    Rect mClientRect;
    uint8_t mbShowSystemCursor = 1;
};
