/*
 * Turns the first cursor's position into a window pixel, from which the functions that take any
 * pixel derive a normalised position or the agent under it.
 */
#include "GameEngine/input/InputPointer.h"

#include "GameEngine/render/core/Viewport.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/Cursor.h"
#include "GameEngine/scene/Selectable.h"
#include "GameEngine/services/GameWindow.h"

namespace InputPointer {
namespace {

CursorPoint FirstCursorWindowPixel() {
    const CursorPoint position = Cursor::GetViewportPositionByIndex(0);
    // The cursor position is relative to the viewport, so a cursor at (10, 20) with a viewport
    // offset of (0, 60) is at window pixel (10, 80).
    const ViewportExtent offset = GetViewportOffset();
    return {position.mX + offset.mX, position.mY + offset.mY};
}

} // namespace

Vector2 NormalizeWindowPixel(int32_t x, int32_t y) {
    const ViewportExtent size = GetRenderWindowSize();
    if (!GameWindow::Get() || size.mX <= 0 || size.mY <= 0)
        return Vector2(0.0f, 0.0f);
    // In a 1280 by 720 window, pixel (640, 180) gives (0.5, 0.25). Nothing is clamped: x = -64
    // gives -0.05.
    return Vector2(float(x) / float(size.mX), float(y) / float(size.mY));
}

Vector2 GetFirstCursorNormalized() {
    const CursorPoint pixel = FirstCursorWindowPixel();
    return NormalizeWindowPixel(pixel.mX, pixel.mY);
}

Agent* PickAgentAtWindowPixel(int32_t x, int32_t y) {
    const GameWindow* const window = GameWindow::Get();
    if (!window || !window->IsActive())
        return nullptr;
    Selectable* const picked = Selectable::PickAtPixel(x, y, true, nullptr);
    return picked ? picked->GetAgent().Get() : nullptr;
}

Agent* PickAgentUnderFirstCursor() {
    const CursorPoint pixel = FirstCursorWindowPixel();
    return PickAgentAtWindowPixel(pixel.mX, pixel.mY);
}

} // namespace InputPointer
