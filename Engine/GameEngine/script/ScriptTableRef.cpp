/*
 * Creates an empty table on the engine's Lua stack, anchors it in the registry and restores the
 * stack height.
 */
#include "GameEngine/script/ScriptTableRef.h"

#include "GameEngine/script/ScriptManager.h"

#include <lua.hpp>

LuaRegistryRef MakeScriptTableRef() {
    LuaRegistryRef reference;
    lua_State* const L = ScriptManager::GetLuaState();
    if (!L || !lua_checkstack(L, 1))
        return reference;
    lua_newtable(L);
    reference.Set(L, -1);
    lua_pop(L, 1);
    return reference;
}
