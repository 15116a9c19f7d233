// Teardown of the script runtime: every engine object drops its script
// references while the state still exists, then the state closes.

#include "GameEngine/script/ScriptManager.h"

#include "GameEngine/playback/PlaybackController.h"
#include "GameEngine/script/LUAFunction.h"
#include "GameEngine/script/LuaRegistryRef.h"
#include "GameEngine/script/ScriptFunctions.h"
#include "GameEngine/script/ScriptServices.h"
#include "GameEngine/script/ScriptInternal.h"
#include "GameEngine/script/ScriptObject.h"

#include <lua.hpp>

namespace {

constexpr const char* kDeactivateInputMappers = "InputMapperDeactivateAll";
constexpr const char* kDeactivateInputMappersCall = "InputMapperDeactivateAll()";

// Leaves the stack height unchanged; an undefined global reads as nil and gives false.
bool IsRealGlobalFunction(lua_State* L, const char* name) {
    lua_getglobal(L, name);
    const bool isFunction = lua_isfunction(L, -1);
    lua_pop(L, 1);
    return isFunction;
}

}  // namespace

namespace ScriptManager {

void Shutdown() {
    // The flag stays set until the last statement, so a call made from inside a step below returns
    // at once instead of starting a second teardown.
    if (IsShuttingDown())
        return;
    SetShuttingDown(true);

    ClearQueuedCalls();
    // Checked first because calling an undefined global would raise a Lua error.
    if (lua_State* const L = GetLuaState(); L && IsRealGlobalFunction(L, kDeactivateInputMappers))
        ExecuteText(String(kDeactivateInputMappersCall));
    if (ScriptInputService* const input = Service<ScriptInputService>::Get())
        input->ReleaseInputHandlers();
    LUAFunction::ReleaseAllReferences();
    if (ScriptCursorService* const cursors = Service<ScriptCursorService>::Get())
        cursors->ClearRolloverCallbacks();
    ScriptObject::DeleteAllBound();
    KillAllThreads(GetLuaState());
    PlaybackController::DestroyUnreferenced();

    // These steps need an open state, so closing it comes last; with no state, control goes
    // straight to the cleanup below.
    if (lua_State* const L = GetLuaState()) {
        ScriptInternal::ReleaseStateReferences(L);
        ReleaseAgentSetupHooks();
        LuaRegistryRef::ReleaseTable(L);
        ScriptInternal::CloseState();
    }

    KillAllThreads(nullptr);
    // Closing the state runs the remaining finalizers, which reach script objects through the
    // pointer in their hidden userdata, so released objects are deleted only afterwards.
    ScriptObject::DeleteAllReleased();
    PlaybackController::DestroyUnreferenced();
    SetShuttingDown(false);
}

}  // namespace ScriptManager
