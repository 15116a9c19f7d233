// Script functions that restart or quit the engine, keep bits across a
// restart, register the engine's script callbacks and reach the preferences.

#include "GameEngine/app/services/EngineControlFunctions.h"

#include "GameEngine/app/services/EnginePreferences.h"
#include "GameEngine/app/services/GameEngine.h"
#include "GameEngine/app/services/QBPlatform.h"
#include "GameEngine/core/FrameTimer.h"
#include "GameEngine/core/String.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/script/LuaRegistryRef.h"
#include "GameEngine/script/ScriptFunctions.h"
#include "GameEngine/script/ScriptHooks.h"
#include "GameEngine/script/ScriptManager.h"
#include "Platform/window/Message.h"

#include <lua.hpp>

namespace {

constexpr int32_t kQuitExitCode = 1;
// A reset kind that nothing in this engine sets; scripts still tell it apart.
constexpr uint32_t kResetKindOther = 0x40;

int32_t IntegerArgument(lua_State* L, int index) { return int32_t(lua_tonumberx(L, index, nullptr)); }

PropertySet* ProjectProperties() {
    const Handle<PropertySet> project(Symbol("project.prop"));
    return project.Get();
}

}  // namespace

void InstallApplicationScriptHooks() {
    ScriptHooks& hooks = GetScriptHooks();
    hooks.mpStartedWithCommandLine = &GameEngine::IsRunningFromCommandLine;
    hooks.mpGetProjectProperties = &ProjectProperties;
}

SCRIPT_COLLECTION(EngineControl)

SCRIPT_FUNCTION(EngineControl, ResetEngine) {
    lua_settop(L, 0);
    GameEngine::SetResetKind(GameEngine::kResetKindRestart, true);
    GameEngine::RequestRestart();
    return 0;
}

// The platform's hardware reset requests the restart.
SCRIPT_FUNCTION(EngineControl, ResetSystemHardware) {
    lua_settop(L, 0);
    GameEngine::SetResetKind(GameEngine::kResetKindRestart, true);
    if (QBPlatform* const platform = QBPlatform::Get())
        platform->ResetSystemHardware();
    return 0;
}

SCRIPT_FUNCTION(EngineControl, GetNeedResetEngine) {
    lua_settop(L, 0);
    lua_pushboolean(L, GameEngine::NeedResetEngine());
    return 1;
}

SCRIPT_FUNCTION(EngineControl, GetResetCode) {
    lua_settop(L, 0);
    const uint32_t kind = GameEngine::GetResetCode() & GameEngine::kResetKindMask;
    lua_pushinteger(L, kind == GameEngine::kResetKindRestart ? 2 : kind == kResetKindOther ? 3 : 1);
    return 1;
}

SCRIPT_FUNCTION(EngineControl, SetResetUserBit) {
    const int32_t bit = IntegerArgument(L, 1);
    const bool bValue = lua_toboolean(L, 2) != 0;
    lua_settop(L, 0);
    GameEngine::SetResetUserBit(bit, bValue);
    return 0;
}

SCRIPT_FUNCTION(EngineControl, GetResetUserBit) {
    const int32_t bit = IntegerArgument(L, 1);
    lua_settop(L, 0);
    lua_pushboolean(L, GameEngine::GetResetUserBit(bit));
    return 1;
}

// The arguments come back to the caller.
SCRIPT_FUNCTION(EngineControl, EngineQuit) {
    ui::MessageQueue::PostQuit(kQuitExitCode);
    return lua_gettop(L);
}

SCRIPT_FUNCTION(EngineControl, RegisterShutdownCallback) {
    const String name = ScriptManager::ToString(L, 1);
    lua_settop(L, 0);
    GameEngine::SetShutdownCallback(name);
    return 0;
}

// A name that is not a global function, or any other value, clears it.
SCRIPT_FUNCTION(EngineControl, RegisterSuspendCallback) {
    LuaRegistryRef callback;
    callback.SetFunctionOrGlobal(L, 1);
    lua_settop(L, 0);
    GameEngine::SetSuspendCallback(callback);
    return 0;
}

SCRIPT_FUNCTION(EngineControl, SetDoPostUpdateScriptCall) {
    const bool bEnabled = lua_toboolean(L, 1) != 0;
    lua_settop(L, 0);
    GameEngine::SetDoPostUpdateScriptCall(bEnabled);
    return 0;
}

SCRIPT_FUNCTION(EngineControl, GetPreferences) {
    lua_settop(L, 0);
    const Handle<PropertySet>* const preferences = GetPreferencesHandle();
    if (!preferences || preferences->IsEmpty())
        return 0;
    ScriptManager::PushHandle(L, *preferences);
    return lua_gettop(L);
}

// The arguments come back to the caller.
SCRIPT_FUNCTION(EngineControl, UpdateUsagePrefs) {
    const Handle<PropertySet> preferences(Symbol("prefs.prop"));
    if (PropertySet* const set = preferences.Get())
        set->SetKeyValue<float>(Symbol("Usage Session Execution Time"), FrameTimer::GetGameTime());
    return lua_gettop(L);
}
