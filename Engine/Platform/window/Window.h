#pragma once

// A headless top-level window: it keeps the state a real window would have
// (rectangles, visibility, activation, title, the pointer's state) and
// answers queries from it. Nothing is drawn. Tests change what the user
// would change (activation, the pointer) through the Inject calls, which
// also queue the messages the system would send. Main thread only, except
// where a call says otherwise.

#include "Platform/window/Message.h"

#include <cstdint>
#include <string>

namespace ui {

struct Rect {
    int32_t mLeft = 0;
    int32_t mTop = 0;
    int32_t mRight = 0;
    int32_t mBottom = 0;
    int32_t Width() const { return mRight - mLeft; }
    int32_t Height() const { return mBottom - mTop; }
    bool operator==(const Rect&) const = default;
};

struct Point {
    int32_t mX = 0;
    int32_t mY = 0;
    bool operator==(const Point&) const = default;
};

// The style bits of the window (the style long) and of its extended style
// (the extended long) that the game changes. A new window has the windowed
// style: border, caption and minimise box; application window and window
// edge, and top-most when created so.
constexpr uint32_t WS_BORDER = 0x1;
constexpr uint32_t WS_CAPTION = 0x2;
constexpr uint32_t WS_MINIMIZEBOX = 0x4;
constexpr uint32_t WS_POPUP = 0x8;
constexpr uint32_t WS_EX_APPWINDOW = 0x1;
constexpr uint32_t WS_EX_WINDOWEDGE = 0x2;
constexpr uint32_t WS_EX_TOPMOST = 0x4;

enum class WindowLong { Style, ExStyle };
constexpr WindowLong GWL_STYLE = WindowLong::Style;
constexpr WindowLong GWL_EXSTYLE = WindowLong::ExStyle;

// The window procedure: answers a dispatched message.
using WindowProcedure = intptr_t (*)(void* owner, const Message& message);

class Window {
public:
    // The window exists hidden until Show. Its client area equals the window
    // rectangle (no frame in this layer). Posts Create.
    static Window* Create(const Rect& rect, bool bTopMost, int32_t iconId, WindowProcedure procedure, void* owner);
    // Every window that exists (tests).
    static uint32_t GetLiveCount();

    // Whether the window exists (a message may outlive its window).
    static bool IsLive(const Window* window);
    // The most recently made visible window whose rectangle holds the screen
    // point; null when none does.
    static Window* FromPoint(Point screenPoint);
    // Hides the window, hands Destroy to its procedure at once (the window
    // is still valid there), drops its queued messages and deletes it; true
    // when it existed.
    static bool Destroy(Window* window);

    // 0 hides, anything else shows. Hiding the active window leaves the
    // process without one; showing does not activate.
    void Show(int32_t command);
    bool IsVisible() const;
    // The active window of the process (the one with the keyboard focus).
    bool IsActive() const;
    // Makes a visible window the active one (posts Activate to it).
    void Focus();

    Rect GetWindowRect() const;
    Rect GetClientRect() const;
    // Keeps the top-left corner; posts Size (lParam: width in the low 16
    // bits, height in the next 16).
    void SetClientSize(int32_t width, int32_t height);
    // Moves the window, keeping its size; it stops being top-most. Posts Move.
    void SetPosition(int32_t x, int32_t y);
    bool IsTopMost() const;
    void SetTitle(const std::string& title);
    const std::string& GetTitle() const;
    int32_t GetIconId() const;
    Point ClientToScreen(Point point) const;
    Point ScreenToClient(Point point) const;

    intptr_t CallProcedure(const Message& message);

    // The style record. Every SetWindowLong counts as a write, changed or
    // not, so a test sees a caller that writes without need. The top-most
    // bit follows IsTopMost both ways.
    uint32_t GetWindowLong(WindowLong which) const;
    // Returns the previous value.
    uint32_t SetWindowLong(WindowLong which, uint32_t value);
    uint32_t GetStyleWriteCount(WindowLong which) const;
    // The system's SetForegroundWindow: activates a visible window and
    // counts the request either way.
    void SetForeground();
    uint32_t GetForegroundRequestCount() const;

    // What the user does: activation of the application with this window
    // (posts ActivateApp and Activate when the state changes), closing
    // (posts Close), a power event (posts Power).
    void InjectActivation(bool bActive);
    void InjectClose();
    void InjectPower(uintptr_t event);
    // A key pressed (KeyDown, with the repeat bit when the key was already
    // down) or released (KeyUp) while the window has the focus; the key state
    // follows. While a text box is open the box takes the key instead.
    void InjectKey(int32_t virtualKey, bool bDown, bool bRepeat = false);
    // A key pressed while Alt is held (Alt+Enter, Alt+F4): SystemKeyDown then
    // SystemKeyUp, both with the Alt bit.
    void InjectAltKey(int32_t virtualKey);
    // A mouse button, double click or wheel message at a client point.
    void InjectMouse(MessageId id, Point client, uintptr_t wParam = 0);
    // The user drags the window to a screen point or sizes its client area:
    // the window changes, then Move or Size, then ExitSizeMove.
    void InjectUserMove(int32_t x, int32_t y);
    void InjectUserResize(int32_t width, int32_t height);
    // A raw-input message carrying the handle.
    void InjectRawInput(intptr_t handle);

private:
    Window() = default;
    ~Window() = default;

    Rect mRect;
    std::string mTitle;
    WindowProcedure mpProcedure = nullptr;
    void* mpOwner = nullptr;
    int32_t mIconId = 0;
    uint32_t mStyle = WS_BORDER | WS_CAPTION | WS_MINIMIZEBOX;
    uint32_t mExStyle = WS_EX_APPWINDOW | WS_EX_WINDOWEDGE;
    uint32_t mStyleWrites = 0;
    uint32_t mExStyleWrites = 0;
    uint32_t mForegroundRequests = 0;
    bool mbVisible = false;
};

// The process's pointer and keyboard state.
namespace Pointer {

// Win32 counting: each show adds one, each hide takes one; the cursor is
// shown while the count is 0 or more. Returns the new count.
int32_t ShowCursor(bool bShow);
int32_t GetDisplayCount();
bool IsCursorShown();
// Screen position of the pointer.
Point GetCursorPosition();
void SetCursorPosition(Point point);
// Confines the pointer (null: free).
void ClipCursor(const Rect* rect);
bool GetClipRect(Rect& out);
void SetCapture(Window* window);
void ReleaseCapture();
Window* GetCapture();
// The shape the system draws for the pointer over the window; the arrow at
// start, none once a window removes it (full screen).
void SetCursorShape(bool bArrow);
bool HasCursorShape();
// Posts MouseLeave to the window once the pointer leaves it (one time).
void TrackMouseLeave(Window* window);
// Drops capture and tracking of a window that goes away.
void ForgetWindow(const Window* window);
bool AreButtonsSwapped();
void InjectButtonsSwapped(bool bSwapped);
// Non-zero while the key is held or when it was pressed since the last
// query (the low bit), as the system's asynchronous key state.
int16_t GetAsyncKeyState(int32_t virtualKey);
// The system's key state: the high bit while the key is held; no other
// state changes.
int16_t GetKeyState(int32_t virtualKey);

// What the user does: moves the pointer (posts MouseMove to the capturing
// window, else to the visible window under it; MouseLeave to a tracked window
// it left), holds or releases a key.
void InjectMove(Point screenPoint);
void InjectKey(int32_t virtualKey, bool bDown);
// A left button press and release at the pointer's position (posts
// LeftButtonDown and LeftButtonUp, lParam the client point, to the capturing
// window, else to the visible window under the pointer).
void InjectLeftClick();
// Back to the start state (tests).
void Reset();

} // namespace Pointer

} // namespace ui
