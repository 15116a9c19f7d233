// The Cursor script functions: where the cursors are, whether they are shown
// and follow their mouse, and how they look. A cursor index argument is
// optional (cursor 0); an index that names no cursor is reported. Picking,
// 3D rays and pointer confinement arrive with the renderer's cursor pass.

#include "GameEngine/input/CursorScriptArguments.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/render/core/Viewport.h"
#include "GameEngine/render/resources/K3Texture.h"
#include "GameEngine/scene/Cursor.h"
#include "GameEngine/script/ScriptFunctions.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int32_t kMaxScriptCursors = 16;

// Numbers at arguments first..first + count - 1; false (reported) when one is not a number.
bool NumberArguments(const ScriptCall& call, int first, int count, float* out) {
    for (int i = 0; i < count; ++i) {
        const int arg = first + i;
        if (!call.IsNumber(arg)) {
            call.ArgError(arg, "number expected, got %s", call.KindName(arg));
            return false;
        }
        out[i] = call.ToNumber(arg);
    }
    return true;
}

// A flag argument that must be given (nil counts as false).
bool FlagArgument(const ScriptCall& call, int arg, bool& out) {
    if (call.IsNone(arg)) {
        call.ArgError(arg, "boolean expected, got %s", call.KindName(arg));
        return false;
    }
    out = call.ToBool(arg);
    return true;
}

// (x, y, 0) of the indexed cursor's point, nil for no cursor.
int ReturnCursorPoint(const ScriptCall& call, Vector2 (*point)(const Cursor& cursor)) {
    const Cursor* const cursor = ScriptCursorArgument(call, 1);
    if (!cursor)
        return call.ReturnNil();
    const Vector2 position = point(*cursor);
    return call.ReturnVector3(Vector3(position.x, position.y, 0.0f));
}

} // namespace

// CursorEnableMultiple(on, [count = 1]): cursors are added, never removed.
// A count past the most cursors a game may have (one per mouse and the
// gamepad's, with room to spare) is refused and changes nothing: a script
// asking for millions would otherwise take all memory, or never stop.
SCRIPT_FUNCTION(CursorEnableMultiple) {
    bool bOn = false;
    float count = 1.0f;
    if (!FlagArgument(call, 1, bOn) || !(call.IsNil(2) || NumberArguments(call, 2, 1, &count)))
        return call.Return();
    if (!(count <= float(kMaxScriptCursors))) {
        call.ArgError(2, "at most %d cursors, not %g", int(kMaxScriptCursors), double(count));
        return call.Return();
    }
    Cursor::SetMultipleEnabled(bOn);
    while (float(Cursor::GetCount()) < count) {
        if (!Cursor::Create())
            break;
    }
    return call.Return();
}

// CursorSet(property set, [index]): default and current look; a set that
// does not load changes nothing.
SCRIPT_FUNCTION(CursorSet) {
    const Handle<PropertySet> settings = call.GetHandleOf<PropertySet>(1);
    Cursor* const cursor = ScriptCursorArgument(call, 2);
    if (cursor && !settings.Get())
        call.ArgError(1, "the cursor settings do not load");
    else if (cursor)
        cursor->SetProperties(settings);
    return call.Return();
}

// CursorReset([index]): applies the current properties again.
SCRIPT_FUNCTION(CursorReset) {
    if (Cursor* const cursor = ScriptCursorArgument(call, 1))
        cursor->ApplySettings();
    return call.Return();
}

// CursorGetPos([index]) -> Vector3(x, y, 0), the position over the viewport size.
SCRIPT_FUNCTION(CursorGetPos) {
    return ReturnCursorPoint(call, [](const Cursor& cursor) { return cursor.GetNormalizedPosition(); });
}

// CursorGetDevicePos([index]) -> Vector3(x, y, 0) in window pixels.
SCRIPT_FUNCTION(CursorGetDevicePos) {
    return ReturnCursorPoint(call, [](const Cursor& cursor) {
        const CursorPoint position = cursor.GetWindowPosition();
        return Vector2(float(position.mX), float(position.mY));
    });
}

// CursorSetPos(Vector2, [index]): each component clamped into [0, 1] and
// scaled to the viewport, so that CursorGetPos gives it back.
SCRIPT_FUNCTION(CursorSetPos) {
    if (!call.IsTable(1) && !call.IsVector3(1)) {
        call.ArgError(1, "Vector2 expected, got %s", call.KindName(1));
        return call.Return();
    }
    const Vector2 wanted = call.GetVector2(1);
    Cursor* const cursor = ScriptCursorArgument(call, 2);
    if (!cursor)
        return call.Return();
    // NaN clamps to 0.
    const float x = std::isnan(wanted.x) ? 0.0f : std::clamp(wanted.x, 0.0f, 1.0f);
    const float y = std::isnan(wanted.y) ? 0.0f : std::clamp(wanted.y, 0.0f, 1.0f);
    const ViewportExtent size = GetViewportSize();
    cursor->SetPosition(int32_t(x * float(size.mX)), int32_t(y * float(size.mY)));
    return call.Return();
}

// CursorHide(hide, [index]).
SCRIPT_FUNCTION(CursorHide) {
    bool bHide = false;
    Cursor* const cursor = FlagArgument(call, 1, bHide) ? ScriptCursorArgument(call, 2) : nullptr;
    if (cursor)
        cursor->SetVisible(!bHide);
    return call.Return();
}

// CursorHidden([index]) -> bool; nil, without a report, for no cursor.
SCRIPT_FUNCTION(CursorHidden) {
    const Cursor* const cursor = ScriptCursorArgument(call, 1, true);
    return cursor ? call.ReturnBool(!cursor->IsVisible()) : call.ReturnNil();
}

// CursorEnable(on, [index]): only enabled cursors follow their mouse.
SCRIPT_FUNCTION(CursorEnable) {
    bool bOn = false;
    Cursor* const cursor = FlagArgument(call, 1, bOn) ? ScriptCursorArgument(call, 2) : nullptr;
    if (cursor)
        cursor->SetEnabled(bOn);
    return call.Return();
}

// CursorIsEnabled([index]) -> bool, nil for no cursor.
SCRIPT_FUNCTION(CursorIsEnabled) {
    const Cursor* const cursor = ScriptCursorArgument(call, 1);
    return cursor ? call.ReturnBool(cursor->IsEnabled()) : call.ReturnNil();
}

// CursorSetTexture(texture, [index]): nil empties the texture.
SCRIPT_FUNCTION(CursorSetTexture) {
    const bool bNone = call.IsNil(1);
    const Handle<K3Texture> texture = bNone ? Handle<K3Texture>() : call.GetHandleOf<K3Texture>(1);
    // The reader has reported an argument that names no texture.
    if (bNone || !texture.IsEmpty()) {
        if (Cursor* const cursor = ScriptCursorArgument(call, 2))
            cursor->SetTexture(texture);
    }
    return call.Return();
}

// CursorGetTexture([index]) -> texture, nil for none.
SCRIPT_FUNCTION(CursorGetTexture) {
    const Cursor* const cursor = ScriptCursorArgument(call, 1);
    if (!cursor || cursor->GetTexture().IsEmpty())
        return call.ReturnNil();
    const Handle<K3Texture> texture = cursor->GetTexture();
    return call.ReturnValue(&texture, GetMetaClassDescription<Handle<K3Texture>>());
}

// CursorSetOffset(x, y, [index]).
SCRIPT_FUNCTION(CursorSetOffset) {
    float offset[2] = {};
    Cursor* const cursor = NumberArguments(call, 1, 2, offset) ? ScriptCursorArgument(call, 3) : nullptr;
    if (cursor)
        cursor->SetOffset(offset[0], offset[1]);
    return call.Return();
}

// CursorSetSize(size, [index]).
SCRIPT_FUNCTION(CursorSetSize) {
    float size = 0.0f;
    Cursor* const cursor = NumberArguments(call, 1, 1, &size) ? ScriptCursorArgument(call, 2) : nullptr;
    if (cursor)
        cursor->SetSize(size);
    return call.Return();
}

// CursorSetColor(r, g, b, a, [index]).
SCRIPT_FUNCTION(CursorSetColor) {
    float rgba[4] = {};
    Cursor* const cursor = NumberArguments(call, 1, 4, rgba) ? ScriptCursorArgument(call, 5) : nullptr;
    if (cursor)
        cursor->SetColor(Color(rgba[0], rgba[1], rgba[2], rgba[3]));
    return call.Return();
}

SCRIPT_COLLECTION(Cursor,
    SCRIPT_ENTRY(CursorEnableMultiple),
    SCRIPT_ENTRY(CursorSet),
    SCRIPT_ENTRY(CursorReset),
    SCRIPT_ENTRY(CursorGetPos),
    SCRIPT_ENTRY(CursorGetDevicePos),
    SCRIPT_ENTRY(CursorSetPos),
    SCRIPT_ENTRY(CursorHide),
    SCRIPT_ENTRY(CursorHidden),
    SCRIPT_ENTRY(CursorEnable),
    SCRIPT_ENTRY(CursorIsEnabled),
    SCRIPT_ENTRY(CursorSetTexture),
    SCRIPT_ENTRY(CursorGetTexture),
    SCRIPT_ENTRY(CursorSetOffset),
    SCRIPT_ENTRY(CursorSetSize),
    SCRIPT_ENTRY(CursorSetColor))
