/*
 * Implements windows as heap objects with a rectangle, styles and a procedure, and no real display
 * behind them. A list of live windows decides whether a pointer may still be used. State changes
 * take effect at once, and many also post a message that reaches the procedure later, when the
 * queue's reader passes it to Dispatch; destruction calls the procedure directly instead. The
 * Inject functions play the system and the user.
 */
#include "Platform/window/Window.h"

#include "Platform/window/TextBox.h"

#include <algorithm>
#include <vector>

namespace ui {
namespace {

// Oldest first; touched on the main thread only.
std::vector<Window*>& LiveWindows() {
    static std::vector<Window*> windows;
    return windows;
}

Window* spActiveWindow = nullptr;

void PostTo(Window* window, MessageId id, uintptr_t wParam = 0, intptr_t lParam = 0) {
    Message message;
    message.mpWindow = window;
    message.mId = id;
    message.mWParam = wParam;
    message.mLParam = lParam;
    MessageQueue::Post(message);
}

} // namespace

Window* Window::Create(const Rect& rect, bool bTopMost, int32_t iconId, WindowProcedure procedure, void* owner) {
    // The procedure is required because CallProcedure calls it without a check. An empty rectangle
    // is allowed, a negative size is not.
    if (!procedure || rect.Width() < 0 || rect.Height() < 0)
        return nullptr;
    Window* const window = new Window();
    window->mRect = rect;
    if (bTopMost)
        window->mExStyle |= WS_EX_TOPMOST;
    window->mIconId = iconId;
    window->mpProcedure = procedure;
    window->mpOwner = owner;
    LiveWindows().push_back(window);
    // Posted, not called, so the procedure does not run inside this function.
    PostTo(window, MessageId::Create);
    return window;
}

uint32_t Window::GetLiveCount() {
    return static_cast<uint32_t>(LiveWindows().size());
}

bool Window::IsLive(const Window* window) {
    const std::vector<Window*>& live = LiveWindows();
    return window && std::find(live.begin(), live.end(), window) != live.end();
}

Window* Window::FromPoint(Point screenPoint) {
    const std::vector<Window*>& live = LiveWindows();
    // Searched from the newest back, so the window created last wins an overlap. Right and bottom
    // edges are exclusive.
    for (auto it = live.rbegin(); it != live.rend(); ++it) {
        const Rect& rect = (*it)->mRect;
        if ((*it)->mbVisible && screenPoint.mX >= rect.mLeft && screenPoint.mX < rect.mRight &&
            screenPoint.mY >= rect.mTop && screenPoint.mY < rect.mBottom)
            return *it;
    }
    return nullptr;
}

bool Window::Destroy(Window* window) {
    if (!IsLive(window))
        return false;
    // The order matters. Hiding drops the active mark, and the text box answers while the window
    // is still live. The procedure is called directly, since a posted Destroy would be removed
    // with the window's other messages; removing them afterwards also drops what the procedure
    // posts to this window. Pointer state and the list entry go before the delete, so neither
    // keeps a dangling pointer.
    window->Show(0);
    Message destroy;
    destroy.mpWindow = window;
    destroy.mId = MessageId::Destroy;
    TextBoxes::CloseOwnedBy(window);
    window->CallProcedure(destroy);
    MessageQueue::RemoveWindowMessages(window);
    Pointer::ForgetWindow(window);
    std::erase(LiveWindows(), window);
    delete window;
    return true;
}

void Window::Show(int32_t command) {
    // Any nonzero command shows the window. Showing does not activate it; that takes Focus.
    mbVisible = command != 0;
    if (!mbVisible && spActiveWindow == this)
        spActiveWindow = nullptr;
}

bool Window::IsVisible() const {
    return mbVisible;
}

bool Window::IsActive() const {
    return spActiveWindow == this;
}

void Window::Focus() {
    if (!mbVisible || spActiveWindow == this)
        return;
    // The loser's message is queued before the winner's, so a reader sees the deactivation first.
    if (spActiveWindow)
        PostTo(spActiveWindow, MessageId::Activate, 0);
    spActiveWindow = this;
    PostTo(this, MessageId::Activate, 1);
}

Rect Window::GetWindowRect() const {
    return mRect;
}

Rect Window::GetClientRect() const {
    // There is no frame: client and window areas have the same size and differ only in origin.
    return Rect{0, 0, mRect.Width(), mRect.Height()};
}

void Window::SetClientSize(int32_t width, int32_t height) {
    // The top-left corner stays put: with a left edge of 100, a width of 640 gives a right edge of
    // 740. Negative sizes become 0.
    mRect.mRight = mRect.mLeft + std::max(width, 0);
    mRect.mBottom = mRect.mTop + std::max(height, 0);
    PostTo(this, MessageId::Size, 0, MakePointParam(mRect.Width(), mRect.Height()));
}

void Window::SetPosition(int32_t x, int32_t y) {
    const int32_t width = mRect.Width();
    const int32_t height = mRect.Height();
    mRect = Rect{x, y, x + width, y + height};
    // InjectUserMove leaves this style alone. The change bypasses SetWindowLong, so it is not
    // counted as a style write.
    mExStyle &= ~WS_EX_TOPMOST;
    PostTo(this, MessageId::Move, 0, MakePointParam(x, y));
}

bool Window::IsTopMost() const {
    return (mExStyle & WS_EX_TOPMOST) != 0;
}

void Window::SetTitle(const std::string& title) {
    mTitle = title;
}

const std::string& Window::GetTitle() const {
    return mTitle;
}

int32_t Window::GetIconId() const {
    return mIconId;
}

Point Window::ClientToScreen(Point point) const {
    return Point{point.mX + mRect.mLeft, point.mY + mRect.mTop};
}

Point Window::ScreenToClient(Point point) const {
    return Point{point.mX - mRect.mLeft, point.mY - mRect.mTop};
}

intptr_t Window::CallProcedure(const Message& message) {
    return mpProcedure(mpOwner, message);
}

uint32_t Window::GetWindowLong(WindowLong which) const {
    return which == WindowLong::Style ? mStyle : mExStyle;
}

uint32_t Window::SetWindowLong(WindowLong which, uint32_t value) {
    uint32_t& held = which == WindowLong::Style ? mStyle : mExStyle;
    // Counts every call, even one that stores the value already held.
    ++(which == WindowLong::Style ? mStyleWrites : mExStyleWrites);
    const uint32_t previous = held;
    held = value;
    return previous;
}

uint32_t Window::GetStyleWriteCount(WindowLong which) const {
    return which == WindowLong::Style ? mStyleWrites : mExStyleWrites;
}

void Window::SetForeground() {
    ++mForegroundRequests;
    Focus();
}

uint32_t Window::GetForegroundRequestCount() const {
    return mForegroundRequests;
}

void Window::InjectActivation(bool bActive) {
    // Repeating the current state posts nothing. Unlike Focus, this path does not require a
    // visible window and also posts ActivateApp.
    if (bActive == (spActiveWindow == this))
        return;
    spActiveWindow = bActive ? this : nullptr;
    PostTo(this, MessageId::ActivateApp, bActive ? 1 : 0);
    PostTo(this, MessageId::Activate, bActive ? 1 : 0);
}

void Window::InjectClose() {
    PostTo(this, MessageId::Close);
}

void Window::InjectPower(uintptr_t event) {
    PostTo(this, MessageId::Power, event);
}

void Window::InjectKey(int32_t virtualKey, bool bDown, bool bRepeat) {
    // Recorded before the text box check, so the key-state queries also see keys typed while a box
    // is open.
    Pointer::InjectKey(virtualKey, bDown);
    // An open text box has the keyboard: its keys never reach the window.
    if (TextBoxes::IsOpen())
        return;
    // A release carries no repeat bit, even when bRepeat is set.
    const intptr_t repeat = bDown && bRepeat ? kKeyRepeatBit : 0;
    PostTo(this, bDown ? MessageId::KeyDown : MessageId::KeyUp, uintptr_t(virtualKey), repeat);
}

void Window::InjectAltKey(int32_t virtualKey) {
    PostTo(this, MessageId::SystemKeyDown, uintptr_t(virtualKey), kAltContextBit);
    PostTo(this, MessageId::SystemKeyUp, uintptr_t(virtualKey), kAltContextBit);
}

void Window::InjectMouse(MessageId id, Point client, uintptr_t wParam) {
    PostTo(this, id, wParam, MakePointParam(client.mX, client.mY));
}

void Window::InjectUserMove(int32_t x, int32_t y) {
    const int32_t width = mRect.Width();
    const int32_t height = mRect.Height();
    mRect = Rect{x, y, x + width, y + height};
    PostTo(this, MessageId::Move, 0, MakePointParam(x, y));
    // Only the user paths post ExitSizeMove; SetPosition and SetClientSize do not.
    PostTo(this, MessageId::ExitSizeMove);
}

void Window::InjectUserResize(int32_t width, int32_t height) {
    mRect.mRight = mRect.mLeft + std::max(width, 0);
    mRect.mBottom = mRect.mTop + std::max(height, 0);
    PostTo(this, MessageId::Size, 0, MakePointParam(mRect.Width(), mRect.Height()));
    PostTo(this, MessageId::ExitSizeMove);
}

void Window::InjectRawInput(intptr_t handle) {
    PostTo(this, MessageId::RawInput, 0, handle);
}

intptr_t MessageQueue::Dispatch(const Message& message) {
    // Checked before the pointer is followed, because a message already taken from the queue may
    // outlive its window. A null window fails the check too and gives 0.
    if (!Window::IsLive(message.mpWindow))
        return 0;
    return message.mpWindow->CallProcedure(message);
}

} // namespace ui
