// Teardown of the script runtime: every engine object drops its script
// references while the state still exists, then the state closes.

#include "GameEngine/script/ScriptManager.h"

#include "GameEngine/script/LUAFunction.h"
#include "GameEngine/script/LuaRegistryRef.h"
#include "GameEngine/script/ScriptFunctions.h"
#include "GameEngine/script/ScriptHooks.h"
#include "GameEngine/script/ScriptInternal.h"
#include "GameEngine/script/ScriptObject.h"

#include <lua.hpp>

namespace {

constexpr const char* kDeactivateInputMappers = "InputMapperDeactivateAll";
constexpr const char* kDeactivateInputMappersCall = "InputMapperDeactivateAll()";

void RunHook(void (*hook)()) {
    if (hook)
        hook();
}

// Only a real function: neither nil nor the stand-in of a pending one.
bool IsRealGlobalFunction(lua_State* L, const char* name) {
    lua_getglobal(L, name);
    const bool isFunction = lua_isfunction(L, -1);
    lua_pop(L, 1);
    return isFunction && !IsPendingScriptFunction(name);
}

}  // namespace

namespace ScriptManager {

void Shutdown() {
    if (IsShuttingDown())
        return;
    SetShuttingDown(true);
    const ScriptHooks& hooks = GetScriptHooks();

    ClearQueuedCalls();
    RunHook(hooks.mShutdown.mpStopAllSubtitles);
    RunHook(hooks.mDialogs.mpClearPendingDialog);
    if (lua_State* const L = GetLuaState(); L && IsRealGlobalFunction(L, kDeactivateInputMappers))
        ExecuteText(String(kDeactivateInputMappersCall));
    RunHook(hooks.mShutdown.mpDeactivateInputMappers);
    LUAFunction::ReleaseAllReferences();
    RunHook(hooks.mShutdown.mpClearTriggerCallbacks);
    RunHook(hooks.mShutdown.mpClearCursorRolloverCallbacks);
    ScriptObject::DeleteAllBound();
    KillAllThreads(GetLuaState());
    RunHook(hooks.mControllers.mpDestroyUnreferenced);

    if (lua_State* const L = GetLuaState()) {
        ScriptInternal::ReleaseStateReferences(L);
        ReleaseAgentSetupHooks();
        LuaRegistryRef::ReleaseTable(L);
        ScriptInternal::CloseState();
    }

    KillAllThreads(nullptr);
    ScriptObject::DeleteAllReleased();
    RunHook(hooks.mControllers.mpDestroyUnreferenced);
    SetShuttingDown(false);
}

}  // namespace ScriptManager
