/*
 * Works out where the picture sits inside the render window, with bars when an aspect ratio is
 * forced, and holds the background colour. The window size comes from the device once it has set
 * one, otherwise from the live window; LetterboxViewport then derives the size, and the offset and
 * rectangle follow from it. Aspect settings exist twice, as requested and as in use: a request
 * marks a device reset, and SetRenderWindowSize copies it into use.
 */
#include "GameEngine/render/core/Viewport.h"

#include "GameEngine/core/Thread.h"
#include "GameEngine/render/core/RenderDevice.h"
#include "GameEngine/render/core/RenderThread.h"
#include "GameEngine/render/core/Renderer.h"
#include "GameEngine/services/GameWindow.h"
#include "GameEngine/services/ViewSizeService.h"
#include "Platform/window/Window.h"

#include <cmath>

namespace {

// Ratios closer than this count as equal, which avoids bars a few pixels wide: 1366 × 768 (about
// 1.7786) fills the window when 16:9 (about 1.7778) is forced.
constexpr float kAspectTolerance = 0.01f;

struct ViewportState {
    // Set by the device; until then the window's client size counts.
    bool mbDeviceSize = false;
    ViewportExtent mWindowSize;
    // The requested values, mForcedRatio and mbForceAspect, may run ahead of the in-use pair,
    // which is what the viewport calculations read.
    float mForcedRatio = kDefaultAspectRatio;
    float mRatioInUse = kDefaultAspectRatio;
    bool mbForceAspect = false;
    bool mbForceInUse = false;
    Color mBackground{0.0f, 0.0f, 0.0f, 1.0f};
};

ViewportState& State() {
    static ViewportState state;
    return state;
}

// The device's window comes first, then the renderer's, each only while still live; the game
// window is the last resort. The result can be null.
ui::Window* RenderWindow() {
    for (ui::Window* const window : {RenderDevice::GetWindow(), Renderer::GetWindow()}) {
        if (window && ui::Window::IsLive(window))
            return window;
    }
    GameWindow* gameWindow = GameWindow::Get();
    return gameWindow ? gameWindow->GetHandle() : nullptr;
}

int32_t TruncateToPixels(float value) {
    // Casting a non-finite or out-of-range float to int is undefined, so such values become 0
    // pixels.
    return std::isfinite(value) && std::fabs(value) < 2147483648.0f ? int32_t(value) : 0;
}

} // namespace

// Shrinks only one side, so the result stays within the window. At ratio 1.5, a 1920 × 1080 window
// gives 1620 × 1080 (bars left and right) and a 1200 × 1000 one gives 1200 × 800 (bars above and
// below).
ViewportExtent LetterboxViewport(ViewportExtent window, float ratio, bool bForce) {
    if (!bForce || window.mX <= 0 || window.mY <= 0 || !(ratio > 0.0f) || !std::isfinite(ratio))
        return window;
    const float windowRatio = float(window.mX) / float(window.mY);
    if (!(std::fabs(windowRatio - ratio) >= kAspectTolerance))
        return window;
    if (windowRatio > ratio)
        return {TruncateToPixels(float(window.mY) * ratio), window.mY};
    return {window.mX, TruncateToPixels(float(window.mX) / ratio)};
}

void SetRenderWindowSize(int32_t width, int32_t height) {
    ViewportState& state = State();
    state.mbDeviceSize = true;
    state.mWindowSize = {width, height};
    state.mRatioInUse = state.mForcedRatio;
    state.mbForceInUse = state.mbForceAspect;
    // Notify last, so that listeners asking for the viewport see the new size and ratio.
    NotifyViewSizeChanged();
}

// Returns to the live window's client size. The ratio in use stays and no notification is sent.
void ClearRenderWindowSize() {
    ViewportState& state = State();
    state.mbDeviceSize = false;
    state.mWindowSize = {};
}

bool HasRenderWindow() { return State().mbDeviceSize || RenderWindow() != nullptr; }

ViewportExtent GetRenderWindowSize() {
    const ViewportState& state = State();
    if (state.mbDeviceSize)
        return state.mWindowSize;
    ui::Window* window = RenderWindow();
    if (!window)
        return {};
    const ui::Rect client = window->GetClientRect();
    return {client.Width(), client.Height()};
}

namespace {

// The viewport and its offset from one read of the window, so both agree.
ViewportExtent ViewportInWindow(ViewportExtent window) {
    const ViewportState& state = State();
    return LetterboxViewport(window, state.mRatioInUse, state.mbForceInUse);
}

ViewportExtent CenteredOffset(ViewportExtent window, ViewportExtent viewport) {
    // Integer division: an odd leftover pixel goes to the right or bottom bar.
    return {(window.mX - viewport.mX) / 2, (window.mY - viewport.mY) / 2};
}

} // namespace

ViewportExtent GetViewportSize() { return ViewportInWindow(GetRenderWindowSize()); }

ViewportExtent GetViewportOffset() {
    const ViewportExtent window = GetRenderWindowSize();
    return CenteredOffset(window, ViewportInWindow(window));
}

// Size and offset as fractions of the window. The 1620 × 1080 viewport in 1920 × 1080 gives
// 0.84375, 1, 0.078125 and 0. An empty window returns early, before the divisions.
ViewportRect GetViewportRect() {
    const ViewportExtent window = GetRenderWindowSize();
    if (window.mX <= 0 || window.mY <= 0)
        return {};
    const ViewportExtent viewport = ViewportInWindow(window);
    const ViewportExtent offset = CenteredOffset(window, viewport);
    const float width = float(window.mX);
    const float height = float(window.mY);
    return {float(viewport.mX) / width, float(viewport.mY) / height, float(offset.mX) / width,
            float(offset.mY) / height};
}

float GetViewportAspectRatio() {
    const ViewportExtent viewport = GetViewportSize();
    return viewport.mY > 0 ? float(viewport.mX) / float(viewport.mY) : 0.0f;
}

float GetDefaultAspectRatio() { return kDefaultAspectRatio; }

void SetForcedAspectRatio(float ratio) {
    ViewportState& state = State();
    state.mForcedRatio = ratio;
    // Compared with the ratio in use, not the last request, since only a difference from what is
    // in use needs a reset.
    if (ratio != state.mRatioInUse)
        RenderDevice::SetResetPending();
}

float GetForcedAspectRatio() { return State().mForcedRatio; }

void SetForceAspect(bool bForce) {
    ViewportState& state = State();
    if (bForce == state.mbForceAspect)
        return;
    state.mbForceAspect = bForce;
    RenderDevice::SetResetPending();
}

bool IsAspectForced() { return State().mbForceAspect; }

void SetViewportAspectRatio(float ratio) {
    // Frames in flight read the ratio in use: they finish first.
    if (Thread::IsMainThread())
        RenderThread::Flush();
    ViewportState& state = State();
    // A zero, negative or non-finite ratio turns forcing off and keeps the previous forced ratio.
    // Unlike the two setters above, this takes effect at once, without a device reset.
    state.mbForceAspect = std::isfinite(ratio) && ratio > 0.0f;
    if (state.mbForceAspect)
        state.mForcedRatio = ratio;
    state.mRatioInUse = state.mForcedRatio;
    state.mbForceInUse = state.mbForceAspect;
    NotifyViewSizeChanged();
}

void SetBackgroundColor(const Color& color) {
    // Alpha is not taken from the caller and stays at 1.
    Color& background = State().mBackground;
    background.r = color.r;
    background.g = color.g;
    background.b = color.b;
}

Color GetBackgroundColor() {
    // Converts a copy, so the stored colour stays as it was set and repeated calls do not convert
    // it twice.
    Color color = State().mBackground;
    if (RenderDevice::GetRenderPrefs().mbGammaCorrect)
        color.GammaToLinear();
    return color;
}

uint32_t GetPerfEventColor(int32_t kind) {
    switch (kind) {
    case 0:
        return 0xFFFFFFFFu;
    case 1:
    case 6:
        return 0xFFFF00FFu;
    case 2:
        return 0xFF00FF00u;
    case 5:
        return 0xFF0000FFu;
    default:
        return 0xFF000000u;
    }
}

bool WindowedFlag() { return RenderDevice::IsWindowed(); }

void ToggleWindowMode(bool bSave) { RenderDevice::ToggleWindowed(bSave); }
