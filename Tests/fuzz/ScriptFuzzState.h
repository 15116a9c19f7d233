#pragma once

// The engine's script state for the script fuzzers: handles, the general
// script functions and the script services, no engine or system script.

#include "FuzzSetup.h"

#include "GameEngine/script/GeneralScriptLibrary.h"
#include "GameEngine/script/ScriptManager.h"
#include "GameEngine/script/ScriptServices.h"

#include <cstdlib>

namespace FuzzSetup {

inline lua_State* StartScriptState() {
    StartHandles();
    RegisterGeneralScriptFunctions();
    InstallScriptServices();
    if (!ScriptManager::Initialize(false, false))
        abort();
    return ScriptManager::GetLuaState();
}

}  // namespace FuzzSetup
