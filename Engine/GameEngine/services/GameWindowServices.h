#pragma once

// What the game window asks of the layers above it: the game's pause, the
// render device, the game's input and the scenes' agents and cursors. Each
// is installed by the layer that implements it; not installed, the window
// does without as each says. Main thread only.

#include "GameEngine/core/Service.h"

#include <cstdint>

class Agent;
struct RenderView;
class Scene;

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

// Whole pixels, as the device measures its window.
struct WindowPixels {
    int32_t mX = 0;
    int32_t mY = 0;
    bool operator==(const WindowPixels&) const = default;
};

// What the game window asks of the render device: to follow a new client
// size, to switch between windowed and full screen (Alt+Enter, which also
// stores "Windowed"), to hear when the application gains or loses the
// player, and the sizes it draws at. The renderer installs it;
// not installed, the device keeps its sizes and mode, the window counts as
// windowed and its client area is the render window.
class WindowDeviceService {
public:
    static constexpr const char* kServiceName = "WindowDeviceService";

    virtual void OnClientSizeChanged(int32_t width, int32_t height) = 0;
    virtual void OnToggleWindowed() = 0;
    // Only when the application's active state changed.
    virtual void OnApplicationActivate(bool bActive) = 0;
    virtual bool IsWindowed() = 0;
    // "Fullscreen Size", truncated.
    virtual WindowPixels GetFullscreenSize() = 0;
    // The back buffer's size, which positions given to scripts divide by.
    virtual WindowPixels GetRenderWindowSize() = 0;
    // Where the viewport sits inside the render window, and its size.
    virtual WindowPixels GetViewportOffset() = 0;
    virtual WindowPixels GetViewportSize() = 0;

protected:
    ~WindowDeviceService() = default;
};

// The game's input as the window's play mode feeds it: one queue of raw
// events that the input pass hands to the input mappers. The input layer
// installs it; not installed, the window's input goes nowhere.
class GameInputService {
public:
    static constexpr const char* kServiceName = "GameInputService";

    // Nothing is queued while input is disabled.
    virtual void SetInputEnabled(bool bEnabled) = 0;
    // The engine code of a key; 0 for a key the game does not use.
    virtual int32_t VirtualKeyToInputCode(int32_t virtualKey) = 0;
    // Appends one event; a platform code becomes its engine codes. x and y
    // are normalised positions (or axis values), the agent may be null, and
    // controller -1 means the keyboard or the system mouse.
    virtual void QueueRawEvent(int32_t code, int32_t event, float x, float y, Agent* agent, int32_t controller) = 0;
    // A raw-input message of the mice that drive several cursors.
    virtual void OnRawInput(intptr_t handle) = 0;
    // Those mice, in order of appearance: the cursor each drives and its
    // position in client pixels (an index out of range reads (0, 0)).
    virtual int32_t GetRawMouseCount() = 0;
    virtual int32_t GetRawMouseCursorIndex(int32_t mouse) = 0;
    virtual void GetRawMousePosition(int32_t mouse, float& x, float& y) = 0;
    virtual void SetRawMousePosition(int32_t mouse, float x, float y) = 0;
    // While the controller's sticks are off, its left stick moves a cursor
    // of its own, in client pixels.
    virtual bool AreSticksEnabled() = 0;
    virtual void GetGamepadCursor(float& x, float& y) = 0;
    virtual void SetGamepadCursor(float x, float y) = 0;

protected:
    ~GameInputService() = default;
};

// What the window asks of the scenes: the agent under a point (through the
// selectables; game-selectable agents only when asked, and only the given
// scene's when one is given), where the cursors are, and the cursors drawn
// into the frame. The scene layer installs it; not installed, no agent is
// under any point, every cursor sits at (0, 0) and none is drawn.
class GameWindowSceneService {
public:
    static constexpr const char* kServiceName = "GameWindowSceneService";

    // At a window pixel, and at a logical position ((0, 0) top left, (1, 1)
    // bottom right of the viewport).
    virtual Agent* PickAgentAtPixel(int32_t x, int32_t y, bool bGameOnly, const Scene* scene) = 0;
    virtual Agent* PickAgentAtLogical(float x, float y, bool bGameOnly, const Scene* scene) = 0;
    // The agent's own selectable answers; false when it has none.
    virtual bool IsAgentAtPixel(const Agent& agent, int32_t x, int32_t y) = 0;
    virtual bool IsAgentAtLogical(const Agent& agent, float x, float y) = 0;
    // The cursor's position in window pixels, as the pixel picks take it;
    // false when the cursor does not exist.
    virtual bool GetCursorWindowPosition(int32_t cursor, WindowPixels& out) = 0;
    // While several mice drive several cursors, raw input reports them.
    virtual bool IsMultipleCursorsEnabled() = 0;
    // The game's own pointers over the window's view of the frame being
    // built (their rollovers follow the agents under them).
    virtual void DrawCursors(RenderView& view) = 0;

protected:
    ~GameWindowSceneService() = default;
};
