// The window and full-screen sizes, the adapter's display resolutions, the
// forced aspect ratio and gamma, for scripts. The size functions act only
// while the game window exists. A number argument that is no number reads
// as 0, without a report.

#include "GameEngine/core/Vector.h"
#include "GameEngine/render/core/RenderDevice.h"
#include "GameEngine/render/core/Viewport.h"
#include "GameEngine/script/ScriptFunctions.h"
#include "GameEngine/services/GameWindow.h"

#include <vector>

namespace {

// The longest side of a surface a Direct3D 9 device makes.
constexpr int32_t kMaxScreenSide = 16384;

Vector2 ToVector2(const ViewportExtent& extent) { return Vector2(float(extent.mX), float(extent.mY)); }

} // namespace

// RenderSetScreenSize(width, height): whole pixels, stored as both the
// window and the full-screen size; the next rendering step applies them.
// A size without a pixel on either side, or with more on one than a device
// holds, is left out: no device could be made with it, now or at the next
// start that reads it back. Too many pixels are reported.
SCRIPT_FUNCTION(RenderSetScreenSize) {
    const int32_t width = call.ToInt32(1);
    const int32_t height = call.ToInt32(2);
    const int32_t sides[] = {width, height};
    for (int arg = 1; arg <= 2; ++arg) {
        if (sides[arg - 1] > kMaxScreenSide)
            call.ArgError(arg, "%d pixels are more than a screen side holds (%d)", sides[arg - 1], kMaxScreenSide);
    }
    if (!GameWindow::Get() || width < 1 || height < 1 || width > kMaxScreenSide || height > kMaxScreenSide)
        return call.Return();
    const Vector2 size{float(width), float(height)};
    RenderDevice::SetWindowSize(size);
    RenderDevice::SetFullscreenSize(size);
    return call.Return();
}

// TestResolution(width, height): whether the adapter offers that exact mode.
SCRIPT_FUNCTION(TestResolution) {
    const int32_t width = call.ToInt32(1);
    const int32_t height = call.ToInt32(2);
    return call.ReturnBool(GameWindow::Get() && RenderDevice::IsResolutionSupported(width, height));
}

// RenderGetDisplayResolutions(): each size the adapter offers once, in the
// adapter's order, as {x, y}; nothing when it offers none.
SCRIPT_FUNCTION(RenderGetDisplayResolutions) {
    std::vector<Vector2> sizes;
    RenderDevice::GetDisplayResolutions(sizes);
    if (sizes.empty())
        return call.Return();
    return call.ReturnArray(int32_t(sizes.size()), [&](int32_t i) { call.PushVector2(sizes[size_t(i)]); });
}

// RenderForce_16_by_9_AspectRatio(): letterboxes the viewport to 16:9 from
// the next rendering step on; the argument changes nothing.
SCRIPT_FUNCTION(RenderForce_16_by_9_AspectRatio) {
    SetForceAspect(true);
    SetForcedAspectRatio(kDefaultAspectRatio);
    return call.Return();
}

SCRIPT_FUNCTION(RenderSetAspectRatio) {
    SetForcedAspectRatio(call.ToNumber(1));
    return call.Return();
}

SCRIPT_FUNCTION(RenderGetAspectRatio) { return call.ReturnNumber(GetViewportAspectRatio()); }

// The viewport, letterboxed when the aspect ratio is forced.
SCRIPT_FUNCTION(RenderGetScreenResolution) { return call.ReturnVector2(ToVector2(GetViewportSize())); }

// The render window (the back buffer).
SCRIPT_FUNCTION(RenderGetDeviceResolution) { return call.ReturnVector2(ToVector2(GetRenderWindowSize())); }

// Kept for scripts to read back; nothing else uses it.
SCRIPT_FUNCTION(RenderSetGamma) {
    RenderDevice::SetGamma(call.ToNumber(1));
    return call.Return();
}

SCRIPT_FUNCTION(RenderGetGamma) { return call.ReturnNumber(RenderDevice::GetGamma()); }

SCRIPT_COLLECTION(Display,
    SCRIPT_ENTRY(RenderSetScreenSize),
    SCRIPT_ENTRY(TestResolution),
    SCRIPT_ENTRY(RenderGetDisplayResolutions),
    SCRIPT_ENTRY(RenderForce_16_by_9_AspectRatio),
    SCRIPT_ENTRY(RenderSetAspectRatio),
    SCRIPT_ENTRY(RenderGetAspectRatio),
    SCRIPT_ENTRY(RenderGetScreenResolution),
    SCRIPT_ENTRY(RenderGetDeviceResolution),
    SCRIPT_ENTRY(RenderSetGamma),
    SCRIPT_ENTRY(RenderGetGamma))
