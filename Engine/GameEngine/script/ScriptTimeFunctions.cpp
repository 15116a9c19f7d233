// The time-scale functions (globals) over the frame timer.

#include "GameEngine/core/FrameTimer.h"
#include "GameEngine/script/ScriptFunctions.h"
#include "GameEngine/script/ScriptManager.h"

#include <lua.hpp>

SCRIPT_COLLECTION(Time)

// SetTimeScale(scale): the frame timer clamps it to 0..10.
SCRIPT_FUNCTION(Time, SetTimeScale) {
    if (lua_type(L, 1) != LUA_TNUMBER) {
        ScriptManager::ReportScriptError(L, "argument 1 is not a number");
        lua_settop(L, 0);
        return 0;
    }
    const float scale = float(lua_tonumberx(L, 1, nullptr));
    lua_settop(L, 0);
    FrameTimer::SetTimeScale(scale);
    return 0;
}

SCRIPT_FUNCTION(Time, GetTimeScale) {
    lua_settop(L, 0);
    lua_pushnumber(L, FrameTimer::GetTimeScale());
    return 1;
}
