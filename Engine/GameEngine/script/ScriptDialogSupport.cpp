/*
 * Gives each dialog caller a fresh Lua table kept in the registry, and runs a named global
 * function for a dialog node in the engine's state.
 */
#include "GameEngine/script/ScriptDialogSupport.h"

#include "GameEngine/core/String.h"
#include "GameEngine/script/ScriptManager.h"

#include <lua.hpp>

LuaRegistryRef MakeScriptTableRef() {
    LuaRegistryRef reference;
    lua_State* const L = ScriptManager::GetLuaState();
    if (!L || !lua_checkstack(L, 1))
        return reference;
    lua_newtable(L);
    // The table is still on the stack after this, so the pop below restores the caller's stack
    // height.
    reference.Set(L, -1);
    lua_pop(L, 1);
    return reference;
}

bool CallDlgNodeCallbackFunction(const String& function, const String& dialogName, uint64_t nodeID,
                                 int32_t executionID, int32_t count) {
    lua_State* const L = ScriptManager::GetLuaState();
    // Five slots: the function plus its four arguments.
    if (!L || !lua_checkstack(L, 5) || !ScriptManager::PushGlobalFunction(L, function))
        return false;
    ScriptManager::PushText(L, dialogName);
    ScriptManager::PushDlgObjectId(L, nodeID);
    lua_pushinteger(L, executionID);
    lua_pushinteger(L, count);
    return ScriptManager::PCallN(L, 4, 0);
}
