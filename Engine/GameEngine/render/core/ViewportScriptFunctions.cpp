// Points between the game window, the render window and the letterboxed
// viewport, and the viewport's dimensions (globals). Points are fractions
// (0..1) of the area they belong to; results are Vector3 with z = 0.

#include "GameEngine/services/GameWindow.h"
#include "GameEngine/core/Vector.h"
#include "GameEngine/render/core/Viewport.h"
#include "GameEngine/script/ScriptFunctions.h"
#include "Platform/window/Window.h"

#include <cstdint>
#include <optional>

namespace {

// The game window's drawing rectangle, when the window exists.
std::optional<ui::Rect> GameWindowDrawRect() {
    GameWindow* const window = GameWindow::Get();
    if (!window || !window->GetHandle())
        return std::nullopt;
    return window->GetHandle()->GetClientRect();
}

// Toward zero; a value beyond the integers (or not a number) is held to them.
int32_t Truncate(float value) {
    if (!(value > -2147483648.0f))
        return value < 0.0f ? INT32_MIN : 0;
    return value < 2147483648.0f ? int32_t(value) : INT32_MAX;
}

// A pixel of an area of `width` x `height` at the fraction `point`.
ViewportExtent PixelAt(const Vector2& point, int32_t width, int32_t height) {
    return {Truncate(float(width) * point.x), Truncate(float(height) * point.y)};
}

// A pixel of the render window as a fraction of the viewport; nothing for
// an empty viewport.
std::optional<Vector3> WindowPixelToViewport(const ViewportExtent& pixel) {
    const ViewportExtent size = GetViewportSize();
    const ViewportExtent offset = GetViewportOffset();
    if (size.mX <= 0 || size.mY <= 0)
        return std::nullopt;
    return Vector3(float(pixel.mX - offset.mX) / float(size.mX), float(pixel.mY - offset.mY) / float(size.mY), 0.0f);
}

std::optional<Vector3> ViewportToWindow(const Vector2& point) {
    const ViewportExtent size = GetViewportSize();
    const ViewportExtent offset = GetViewportOffset();
    const ViewportExtent window = GetRenderWindowSize();
    if (window.mX <= 0 || window.mY <= 0)
        return std::nullopt;
    const ViewportExtent pixel = PixelAt(point, size.mX, size.mY);
    return Vector3(float(pixel.mX + offset.mX) / float(window.mX), float(pixel.mY + offset.mY) / float(window.mY), 0.0f);
}

// Reads the point and answers the converted point, or nil without a game
// window or with an empty area.
template <class Convert>
int ConvertPoint(const ScriptCall& call, Convert convert) {
    const Vector2 point = call.GetVector2(1);
    const std::optional<Vector3> result = GameWindow::Get() ? convert(point) : std::nullopt;
    return result ? call.ReturnVector3(*result) : call.ReturnNil();
}

int ReturnViewportDimensions(const ScriptCall& call) {
    const ViewportExtent size = GetViewportSize();
    return call.ReturnVector3(Vector3(float(size.mX), float(size.mY), 0.0f));
}

} // namespace

SCRIPT_FUNCTION(DeviceToViewport) {
    return ConvertPoint(call, [](const Vector2& point) -> std::optional<Vector3> {
        const std::optional<ui::Rect> rect = GameWindowDrawRect();
        if (!rect)
            return std::nullopt;
        return WindowPixelToViewport(PixelAt(point, rect->Width(), rect->Height()));
    });
}

SCRIPT_FUNCTION(ScreenToViewport) {
    return ConvertPoint(call, [](const Vector2& point) {
        const ViewportExtent window = GetRenderWindowSize();
        return WindowPixelToViewport(PixelAt(point, window.mX, window.mY));
    });
}

SCRIPT_FUNCTION(ViewportToDevice) { return ConvertPoint(call, &ViewportToWindow); }
SCRIPT_FUNCTION(ViewportToScreen) { return ConvertPoint(call, &ViewportToWindow); }

SCRIPT_FUNCTION(GetViewportDimensions) { return ReturnViewportDimensions(call); }
SCRIPT_FUNCTION(GetDeviceDimensions) { return ReturnViewportDimensions(call); }

// The physical size of the display is not known.
SCRIPT_FUNCTION(GetDevicePhysicalSize) { return call.ReturnVector3(Vector3(0.0f, 0.0f, 0.0f)); }

SCRIPT_COLLECTION(Viewport,
    SCRIPT_ENTRY(DeviceToViewport),
    SCRIPT_ENTRY(ScreenToViewport),
    SCRIPT_ENTRY(ViewportToDevice),
    SCRIPT_ENTRY(ViewportToScreen),
    SCRIPT_ENTRY(GetViewportDimensions),
    SCRIPT_ENTRY(GetDeviceDimensions),
    SCRIPT_ENTRY(GetDevicePhysicalSize))
