#include "GameEngine/scene/Cursor.h"

#include "GameEngine/render/core/ImmediateDraw.h"
#include "GameEngine/render/core/Viewport.h"

#include <algorithm>

namespace {

// The cursor's own texture, else the first cursor's; null when neither loads.
K3Texture* CursorTexture(const Cursor& cursor) {
    if (K3Texture* const own = cursor.GetTexture().Get())
        return own;
    const Cursor* const first = Cursor::GetByIndex(0);
    return first ? first->GetTexture().Get() : nullptr;
}

} // namespace

void DrawCursors(RenderView& view) {
    // The 2D space is the letterboxed picture the view covers, so a cursor
    // is drawn at its viewport position whatever the bars.
    const ViewportExtent size = GetViewportSize();
    if (size.mX <= 0 || size.mY <= 0)
        return;
    DrawSettings2D settings;
    settings.mpName = "DrawCursors";
    settings.mTargetWidth = size.mX;
    settings.mTargetHeight = size.mY;
    for (const int32_t field : {eRenderState_CullMode, eRenderState_ZEnable, eRenderState_ZWrite})
        settings.mRenderState.SetValue(field, 0);
    settings.mRenderState.SetValue(eRenderState_ZFunc, 3);
    const float width = float(size.mX);
    const float height = float(size.mY);

    // The looks drawn are those the rollovers leave.
    Cursor::UpdateRollovers();
    for (int32_t i = 0; i < Cursor::GetCount(); ++i) {
        Cursor* const cursor = Cursor::GetByIndex(i);
        if (!cursor || !cursor->IsVisible())
            continue;
        const CursorPoint position = cursor->GetViewportPosition();
        K3Texture* const texture = CursorTexture(*cursor);
        if (!texture)
            continue;
        const float x = std::clamp(float(position.mX), 0.0f, width);
        const float y = std::clamp(float(position.mY), 0.0f, height);
        DrawSettings2D draw = settings;
        draw.mpTexture = texture;
        draw.mColor = cursor->GetColor();
        // The offset's y is upward.
        const Vector2 offset = cursor->GetOffset();
        const float side = cursor->GetSize();
        DrawBillboard(view, draw, Vector2((x + offset.x) / width, (y - offset.y) / height), Vector2(side, side),
                      0.0f);
    }
}
