#pragma once

// The engine's script state over the handle registry, started once per
// benchmark process.

#include "HandleRuntime.h"

#include "GameEngine/script/ScriptManager.h"
#include "GameEngine/script/ScriptServices.h"

struct lua_State;

namespace BenchSupport {

// The engine's state; null when it could not start.
inline lua_State* StartScriptRuntime() {
    static lua_State* const L = [] {
        SetUpHandleRuntime();
        InstallScriptServices();
        ScriptManager::Initialize(false, false);
        return ScriptManager::GetLuaState();
    }();
    return L;
}

} // namespace BenchSupport
