// The Rollover script functions built so far: the global functions a cursor
// calls when it rolls onto or off an agent, and forgetting what the cursors
// rolled over. The agent text, colour and mesh switches arrive with the
// agents' text and mesh objects.

#include "GameEngine/app/input/CursorScriptArguments.h"
#include "GameEngine/scene/Cursor.h"
#include "GameEngine/script/ScriptFunctions.h"
#include "GameEngine/script/ScriptManager.h"

#include <lua.hpp>

namespace {

// (function name, [cursor index = 0]): nil or "" means no callback.
void SetRolloverCallback(lua_State* L, void (Cursor::*setter)(const String&)) {
    const int nameType = lua_type(L, 1);
    if (nameType != LUA_TSTRING && nameType != LUA_TNIL) {
        ScriptManager::ReportScriptError(L, "argument 1 is not a function name");
        lua_settop(L, 0);
        return;
    }
    const String name = nameType == LUA_TSTRING ? String(lua_tostring(L, 1)) : String();
    if (Cursor* const cursor = ScriptCursorArgument(L, 2))
        (cursor->*setter)(name);
    lua_settop(L, 0);
}

} // namespace

LEGACY_SCRIPT_COLLECTION(Rollover)

// RolloverResetStatus(): every cursor forgets its agent without a roll-off.
// The input mapping's own rolled-over agent is forgotten here too once the
// mappers report rollover events.
LEGACY_SCRIPT_FUNCTION(Rollover, RolloverResetStatus) {
    lua_settop(L, 0);
    Cursor::ReleaseAllRolloverAgents();
    return 0;
}

// RolloverSetRolledOnCallback(function name, [cursor index = 0]).
LEGACY_SCRIPT_FUNCTION(Rollover, RolloverSetRolledOnCallback) {
    SetRolloverCallback(L, &Cursor::SetRolledOnCallback);
    return 0;
}

// RolloverSetRolledOffCallback(function name, [cursor index = 0]).
LEGACY_SCRIPT_FUNCTION(Rollover, RolloverSetRolledOffCallback) {
    SetRolloverCallback(L, &Cursor::SetRolledOffCallback);
    return 0;
}
