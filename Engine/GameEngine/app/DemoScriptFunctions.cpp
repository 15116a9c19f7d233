// The demo game's script functions: a console line from the script, and the
// values the demo cannot make otherwise until their script families exist.

#include "GameEngine/core/Console.h"
#include "GameEngine/core/Vector.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/script/ScriptFunctions.h"
#include "GameEngine/script/ScriptManager.h"

#include <lua.hpp>

namespace {

const char* const kScriptSettingsFile = "demo.prop";

} // namespace

// DemoLog(text): one console line.
SCRIPT_FUNCTION(Demo, DemoLog) {
    if (!ScriptManager::IsString(L, 1)) {
        ScriptManager::ReportScriptError(L, "argument 1 is not text");
        lua_settop(L, 0);
        return 0;
    }
    ConsolePrintf("Script: %s\n", ScriptManager::ToCString(L, 1));
    lua_settop(L, 0);
    return 0;
}

// DemoVector(x, y, z): a Vector3.
SCRIPT_FUNCTION(Demo, DemoVector) {
    const Vector3 value(float(lua_tonumberx(L, 1, nullptr)), float(lua_tonumberx(L, 2, nullptr)),
                        float(lua_tonumberx(L, 3, nullptr)));
    lua_settop(L, 0);
    ScriptManager::PushVector3(L, value);
    return lua_gettop(L);
}

// DemoSymbol(text): the Symbol of the text.
SCRIPT_FUNCTION(Demo, DemoSymbol) {
    const Symbol symbol = ScriptManager::GetSymbol(L, 1);
    lua_settop(L, 0);
    ScriptManager::PushSymbol(L, symbol);
    return lua_gettop(L);
}

// DemoSettings(): the game's settings set "demo.prop".
SCRIPT_FUNCTION(Demo, DemoSettings) {
    lua_settop(L, 0);
    const Handle<PropertySet> settings{Symbol(kScriptSettingsFile)};
    if (!settings.Get()) {
        ScriptManager::ReportScriptError(L, "\"%s\" is not loaded", kScriptSettingsFile);
        return 0;
    }
    ScriptManager::PushHandle(L, settings);
    return lua_gettop(L);
}
