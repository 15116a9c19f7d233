/*
 * Simulates the pointer and keyboard state of a desktop. One mutex-guarded State holds it all, and
 * the public functions take the lock for themselves. Injected mouse input picks a target, the
 * capture holder or else the window under the pointer, and posts messages to it; injected keys
 * only change the tables that the key queries read. State keeps raw window pointers, so a window
 * must be forgotten here before it is deleted.
 */
#include "Platform/window/Window.h"

#include <algorithm>
#include <array>
#include <mutex>

namespace ui::Pointer {
namespace {

constexpr int32_t kKeyCount = 256;
// The sign bit of the 16-bit result, so a held key reads as negative.
constexpr int16_t kKeyHeld = int16_t(0x8000);
constexpr int16_t kKeyPressedSinceQuery = 1;

struct State {
    // Not recursive: code holding it must not call a function here that locks it again.
    std::mutex mLock;
    // The cursor counts as shown from 0 up, so two hides starting at 0 give -2 and need two shows
    // to undo.
    int32_t mDisplayCount = 0;
    Point mPosition;
    Rect mClip;
    bool mbClipped = false;
    Window* mpCapture = nullptr;
    Window* mpTracked = nullptr;
    bool mbButtonsSwapped = false;
    bool mbCursorShape = true;
    std::array<bool, kKeyCount> mHeld{};
    std::array<bool, kKeyCount> mPressedSinceQuery{};
};

State& TheState() {
    static State state;
    return state;
}

// Win32 clipping keeps the pointer inside [left, right) x [top, bottom).
Point Clamped(const State& state, Point point) {
    if (!state.mbClipped)
        return point;
    const Rect& clip = state.mClip;
    // The right edge is exclusive: a clip from 0 to 640 allows x up to 639. The inner max keeps
    // the upper bound from falling below the lower one for an empty clip, which std::clamp does
    // not permit.
    point.mX = std::clamp(point.mX, clip.mLeft, std::max(clip.mLeft, clip.mRight - 1));
    point.mY = std::clamp(point.mY, clip.mTop, std::max(clip.mTop, clip.mBottom - 1));
    return point;
}

void PostTo(Window* window, MessageId id, intptr_t lParam) {
    Message message;
    message.mpWindow = window;
    message.mId = id;
    message.mLParam = lParam;
    MessageQueue::Post(message);
}

} // namespace

int32_t ShowCursor(bool bShow) {
    State& state = TheState();
    const std::lock_guard<std::mutex> hold(state.mLock);
    state.mDisplayCount += bShow ? 1 : -1;
    return state.mDisplayCount;
}

int32_t GetDisplayCount() {
    State& state = TheState();
    const std::lock_guard<std::mutex> hold(state.mLock);
    return state.mDisplayCount;
}

bool IsCursorShown() {
    return GetDisplayCount() >= 0;
}

Point GetCursorPosition() {
    State& state = TheState();
    const std::lock_guard<std::mutex> hold(state.mLock);
    return state.mPosition;
}

void SetCursorPosition(Point point) {
    State& state = TheState();
    const std::lock_guard<std::mutex> hold(state.mLock);
    state.mPosition = Clamped(state, point);
}

void ClipCursor(const Rect* rect) {
    State& state = TheState();
    const std::lock_guard<std::mutex> hold(state.mLock);
    state.mbClipped = rect != nullptr;
    state.mClip = rect ? *rect : Rect{};
    // A new clip pulls the pointer inside at once, without posting a move.
    state.mPosition = Clamped(state, state.mPosition);
}

// Leaves out untouched when no clip is set.
bool GetClipRect(Rect& out) {
    State& state = TheState();
    const std::lock_guard<std::mutex> hold(state.mLock);
    if (state.mbClipped)
        out = state.mClip;
    return state.mbClipped;
}

void SetCapture(Window* window) {
    // A window that is not live is ignored, and the earlier capture stays.
    if (!Window::IsLive(window))
        return;
    State& state = TheState();
    const std::lock_guard<std::mutex> hold(state.mLock);
    state.mpCapture = window;
}

void ReleaseCapture() {
    State& state = TheState();
    const std::lock_guard<std::mutex> hold(state.mLock);
    state.mpCapture = nullptr;
}

Window* GetCapture() {
    State& state = TheState();
    const std::lock_guard<std::mutex> hold(state.mLock);
    return state.mpCapture;
}

void SetCursorShape(bool bArrow) {
    State& state = TheState();
    const std::lock_guard<std::mutex> hold(state.mLock);
    state.mbCursorShape = bArrow;
}

bool HasCursorShape() {
    State& state = TheState();
    const std::lock_guard<std::mutex> hold(state.mLock);
    return state.mbCursorShape;
}

void TrackMouseLeave(Window* window) {
    if (!Window::IsLive(window))
        return;
    State& state = TheState();
    const std::lock_guard<std::mutex> hold(state.mLock);
    state.mpTracked = window;
}

// Window::Destroy calls this before the delete, so that no later input is aimed at a window that
// is gone.
void ForgetWindow(const Window* window) {
    State& state = TheState();
    const std::lock_guard<std::mutex> hold(state.mLock);
    if (state.mpCapture == window)
        state.mpCapture = nullptr;
    if (state.mpTracked == window)
        state.mpTracked = nullptr;
}

bool AreButtonsSwapped() {
    State& state = TheState();
    const std::lock_guard<std::mutex> hold(state.mLock);
    return state.mbButtonsSwapped;
}

void InjectButtonsSwapped(bool bSwapped) {
    State& state = TheState();
    const std::lock_guard<std::mutex> hold(state.mLock);
    state.mbButtonsSwapped = bSwapped;
}

// Reading consumes the pressed mark. For a key pressed and still held, the first call gives 0x8000
// | 1 and the next 0x8000; a key pressed and released between two calls still gives 1 once.
int16_t GetAsyncKeyState(int32_t virtualKey) {
    if (virtualKey < 0 || virtualKey >= kKeyCount)
        return 0;
    State& state = TheState();
    const std::lock_guard<std::mutex> hold(state.mLock);
    int16_t result = state.mHeld[virtualKey] ? kKeyHeld : int16_t(0);
    if (state.mPressedSinceQuery[virtualKey])
        result |= kKeyPressedSinceQuery;
    state.mPressedSinceQuery[virtualKey] = false;
    return result;
}

// Unlike GetAsyncKeyState, leaves the pressed mark in place.
int16_t GetKeyState(int32_t virtualKey) {
    if (virtualKey < 0 || virtualKey >= kKeyCount)
        return 0;
    State& state = TheState();
    const std::lock_guard<std::mutex> hold(state.mLock);
    return state.mHeld[virtualKey] ? kKeyHeld : int16_t(0);
}

void InjectLeftClick() {
    Window* target = nullptr;
    Point position;
    {
        State& state = TheState();
        const std::lock_guard<std::mutex> hold(state.mLock);
        position = state.mPosition;
        // Capture wins over the hit test, so the client point may lie outside the target: screen x
        // 90 against a left edge of 100 gives -10, which GetParamX reads back as -10.
        target = state.mpCapture ? state.mpCapture : Window::FromPoint(position);
    }
    if (!target)
        return;
    const Point client = target->ScreenToClient(position);
    const intptr_t point = MakePointParam(client.mX, client.mY);
    PostTo(target, MessageId::LeftButtonDown, point);
    PostTo(target, MessageId::LeftButtonUp, point);
}

void InjectMove(Point screenPoint) {
    Window* target = nullptr;
    Window* left = nullptr;
    Point position;
    {
        State& state = TheState();
        const std::lock_guard<std::mutex> hold(state.mLock);
        state.mPosition = Clamped(state, screenPoint);
        position = state.mPosition;
        target = state.mpCapture ? state.mpCapture : Window::FromPoint(position);
        // Leaving is judged by the window under the pointer, even during capture. Clearing the
        // mark makes it fire once; TrackMouseLeave must be called again for the next one.
        if (state.mpTracked && state.mpTracked != Window::FromPoint(position)) {
            left = state.mpTracked;
            state.mpTracked = nullptr;
        }
    }
    // Posted after the lock is released, and ahead of the move, so the old window's leave is
    // queued before the new window's first move.
    if (left)
        PostTo(left, MessageId::MouseLeave, 0);
    if (target) {
        const Point client = target->ScreenToClient(position);
        PostTo(target, MessageId::MouseMove, MakePointParam(client.mX, client.mY));
    }
}

void InjectKey(int32_t virtualKey, bool bDown) {
    if (virtualKey < 0 || virtualKey >= kKeyCount)
        return;
    State& state = TheState();
    const std::lock_guard<std::mutex> hold(state.mLock);
    state.mHeld[virtualKey] = bDown;
    if (bDown)
        state.mPressedSinceQuery[virtualKey] = true;
}

void Reset() {
    State& state = TheState();
    const std::lock_guard<std::mutex> hold(state.mLock);
    state.mDisplayCount = 0;
    state.mPosition = Point{};
    state.mClip = Rect{};
    state.mbClipped = false;
    state.mpCapture = nullptr;
    state.mpTracked = nullptr;
    state.mbButtonsSwapped = false;
    state.mbCursorShape = true;
    state.mHeld.fill(false);
    state.mPressedSinceQuery.fill(false);
}

} // namespace ui::Pointer
