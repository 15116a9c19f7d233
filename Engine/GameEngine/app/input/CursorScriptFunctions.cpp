// The Cursor script functions: where the cursors are, whether they are shown
// and follow their mouse, and how they look. A cursor index argument is
// optional (cursor 0); an index that names no cursor is reported. Picking,
// 3D rays and pointer confinement arrive with the renderer's cursor pass.

#include "GameEngine/app/input/CursorScriptArguments.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/render/core/Viewport.h"
#include "GameEngine/render/resources/K3Texture.h"
#include "GameEngine/scene/Cursor.h"
#include "GameEngine/script/ScriptFunctions.h"
#include "GameEngine/script/ScriptGetHandle.h"
#include "GameEngine/script/ScriptManager.h"

#include <lua.hpp>

#include <algorithm>
#include <cmath>

namespace {

// Numbers at slots first..first + count - 1; false (reported) when one is not a number.
bool NumberArguments(lua_State* L, int first, int count, float* out) {
    for (int i = 0; i < count; ++i) {
        if (!lua_isnumber(L, first + i)) {
            ScriptManager::ReportScriptError(L, "argument %d is not a number", first + i);
            return false;
        }
        out[i] = float(lua_tonumberx(L, first + i, nullptr));
    }
    return true;
}

// A flag argument that must be given (nil counts as false).
bool FlagArgument(lua_State* L, int slot, bool& out) {
    if (lua_isnone(L, slot)) {
        ScriptManager::ReportScriptError(L, "argument %d is missing", slot);
        return false;
    }
    out = lua_toboolean(L, slot) != 0;
    return true;
}

// (x, y, 0) of the indexed cursor's point, nil for no cursor.
int PushCursorPoint(lua_State* L, Vector2 (*point)(const Cursor& cursor)) {
    const Cursor* const cursor = ScriptCursorArgument(L, 1);
    lua_settop(L, 0);
    if (!cursor) {
        lua_pushnil(L);
        return 1;
    }
    const Vector2 position = point(*cursor);
    ScriptManager::PushVector3(L, Vector3(position.x, position.y, 0.0f));
    return 1;
}

} // namespace

LEGACY_SCRIPT_COLLECTION(Cursor)

// CursorEnableMultiple(on, [count = 1]): cursors are added, never removed.
LEGACY_SCRIPT_FUNCTION(Cursor, CursorEnableMultiple) {
    bool bOn = false;
    float count = 1.0f;
    const bool bValid = FlagArgument(L, 1, bOn) && (lua_isnoneornil(L, 2) || NumberArguments(L, 2, 1, &count));
    lua_settop(L, 0);
    if (!bValid)
        return 0;
    Cursor::SetMultipleEnabled(bOn);
    while (float(Cursor::GetCount()) < count) {
        if (!Cursor::Create())
            break;
    }
    return 0;
}

// CursorSet(property set, [index]): default and current look; a set that
// does not load changes nothing.
LEGACY_SCRIPT_FUNCTION(Cursor, CursorSet) {
    const Handle<PropertySet> settings = ScriptGetHandle<PropertySet>(L, 1);
    Cursor* const cursor = ScriptCursorArgument(L, 2);
    if (cursor && !settings.Get())
        ScriptManager::ReportScriptError(L, "the cursor settings do not load");
    else if (cursor)
        cursor->SetProperties(settings);
    lua_settop(L, 0);
    return 0;
}

// CursorReset([index]): applies the current properties again.
LEGACY_SCRIPT_FUNCTION(Cursor, CursorReset) {
    if (Cursor* const cursor = ScriptCursorArgument(L, 1))
        cursor->ApplySettings();
    lua_settop(L, 0);
    return 0;
}

// CursorGetPos([index]) -> Vector3(x, y, 0), the position over the viewport size.
LEGACY_SCRIPT_FUNCTION(Cursor, CursorGetPos) {
    return PushCursorPoint(L, [](const Cursor& cursor) { return cursor.GetNormalizedPosition(); });
}

// CursorGetDevicePos([index]) -> Vector3(x, y, 0) in window pixels.
LEGACY_SCRIPT_FUNCTION(Cursor, CursorGetDevicePos) {
    return PushCursorPoint(L, [](const Cursor& cursor) {
        const CursorPoint position = cursor.GetWindowPosition();
        return Vector2(float(position.mX), float(position.mY));
    });
}

// CursorSetPos(Vector2, [index]): each component clamped into [0, 1] and
// scaled to the viewport, so that CursorGetPos gives it back.
LEGACY_SCRIPT_FUNCTION(Cursor, CursorSetPos) {
    const bool bVector = lua_type(L, 1) == LUA_TTABLE || ScriptManager::IsVector3(L, 1);
    if (!bVector)
        ScriptManager::ReportScriptError(L, "argument 1 is not a Vector2");
    const Vector2 wanted = bVector ? ScriptManager::GetVector2(L, 1) : Vector2();
    Cursor* const cursor = bVector ? ScriptCursorArgument(L, 2) : nullptr;
    lua_settop(L, 0);
    if (!cursor)
        return 0;
    // NaN clamps to 0.
    const float x = std::isnan(wanted.x) ? 0.0f : std::clamp(wanted.x, 0.0f, 1.0f);
    const float y = std::isnan(wanted.y) ? 0.0f : std::clamp(wanted.y, 0.0f, 1.0f);
    const ViewportExtent size = GetViewportSize();
    cursor->SetPosition(int32_t(x * float(size.mX)), int32_t(y * float(size.mY)));
    return 0;
}

// CursorHide(hide, [index]).
LEGACY_SCRIPT_FUNCTION(Cursor, CursorHide) {
    bool bHide = false;
    Cursor* const cursor = FlagArgument(L, 1, bHide) ? ScriptCursorArgument(L, 2) : nullptr;
    if (cursor)
        cursor->SetVisible(!bHide);
    lua_settop(L, 0);
    return 0;
}

// CursorHidden([index]) -> bool; nil, without a report, for no cursor.
LEGACY_SCRIPT_FUNCTION(Cursor, CursorHidden) {
    const Cursor* const cursor = ScriptCursorArgument(L, 1, true);
    lua_settop(L, 0);
    if (cursor)
        lua_pushboolean(L, !cursor->IsVisible());
    else
        lua_pushnil(L);
    return 1;
}

// CursorEnable(on, [index]): only enabled cursors follow their mouse.
LEGACY_SCRIPT_FUNCTION(Cursor, CursorEnable) {
    bool bOn = false;
    Cursor* const cursor = FlagArgument(L, 1, bOn) ? ScriptCursorArgument(L, 2) : nullptr;
    if (cursor)
        cursor->SetEnabled(bOn);
    lua_settop(L, 0);
    return 0;
}

// CursorIsEnabled([index]) -> bool, nil for no cursor.
LEGACY_SCRIPT_FUNCTION(Cursor, CursorIsEnabled) {
    const Cursor* const cursor = ScriptCursorArgument(L, 1);
    lua_settop(L, 0);
    if (cursor)
        lua_pushboolean(L, cursor->IsEnabled());
    else
        lua_pushnil(L);
    return 1;
}

// CursorSetTexture(texture, [index]): nil empties the texture.
LEGACY_SCRIPT_FUNCTION(Cursor, CursorSetTexture) {
    const bool bNone = lua_isnoneornil(L, 1);
    const Handle<K3Texture> texture = bNone ? Handle<K3Texture>() : ScriptGetHandle<K3Texture>(L, 1);
    // The reader has reported an argument that names no texture.
    if (bNone || !texture.IsEmpty()) {
        if (Cursor* const cursor = ScriptCursorArgument(L, 2))
            cursor->SetTexture(texture);
    }
    lua_settop(L, 0);
    return 0;
}

// CursorGetTexture([index]) -> texture, nil for none.
LEGACY_SCRIPT_FUNCTION(Cursor, CursorGetTexture) {
    const Cursor* const cursor = ScriptCursorArgument(L, 1);
    lua_settop(L, 0);
    if (!cursor || cursor->GetTexture().IsEmpty()) {
        lua_pushnil(L);
        return 1;
    }
    const Handle<K3Texture> texture = cursor->GetTexture();
    ScriptManager::PushValue(L, &texture, GetMetaClassDescription<Handle<K3Texture>>());
    return 1;
}

// CursorSetOffset(x, y, [index]).
LEGACY_SCRIPT_FUNCTION(Cursor, CursorSetOffset) {
    float offset[2] = {};
    Cursor* const cursor = NumberArguments(L, 1, 2, offset) ? ScriptCursorArgument(L, 3) : nullptr;
    if (cursor)
        cursor->SetOffset(offset[0], offset[1]);
    lua_settop(L, 0);
    return 0;
}

// CursorSetSize(size, [index]).
LEGACY_SCRIPT_FUNCTION(Cursor, CursorSetSize) {
    float size = 0.0f;
    Cursor* const cursor = NumberArguments(L, 1, 1, &size) ? ScriptCursorArgument(L, 2) : nullptr;
    if (cursor)
        cursor->SetSize(size);
    lua_settop(L, 0);
    return 0;
}

// CursorSetColor(r, g, b, a, [index]).
LEGACY_SCRIPT_FUNCTION(Cursor, CursorSetColor) {
    float rgba[4] = {};
    Cursor* const cursor = NumberArguments(L, 1, 4, rgba) ? ScriptCursorArgument(L, 5) : nullptr;
    if (cursor)
        cursor->SetColor(Color(rgba[0], rgba[1], rgba[2], rgba[3]));
    lua_settop(L, 0);
    return 0;
}
