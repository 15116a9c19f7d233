#include "GameEngine/script/ScriptTextThread.h"

#include "GameEngine/script/LuaRegistryRef.h"
#include "GameEngine/script/ScriptManager.h"

#include <lua.hpp>

namespace ScriptManager {

namespace {

// Replaces the globals of the chunk at `chunk` with a table holding only
// `self`, whose reads and writes of any other name go to the old globals.
void GiveChunkSelf(lua_State* L, int chunk, const LuaRegistryRef& self) {
    if (!lua_getupvalue(L, chunk, 1))
        return;
    const int globals = lua_gettop(L);
    lua_createtable(L, 0, 1);
    self.Push(L);
    lua_setfield(L, -2, "self");
    lua_createtable(L, 0, 2);
    lua_pushvalue(L, globals);
    lua_setfield(L, -2, "__index");
    lua_pushvalue(L, globals);
    lua_setfield(L, -2, "__newindex");
    lua_setmetatable(L, -2);
    lua_setupvalue(L, chunk, 1);
    lua_pop(L, 1);
}

}  // namespace

ScriptThread* StartTextThreadWithSelf(const String& text, const LuaRegistryRef& self) {
    lua_State* const resuming = GetResumingState();
    lua_State* const L = resuming ? resuming : GetLuaState();
    if (!L || !lua_checkstack(L, 8))
        return nullptr;
    const int top = lua_gettop(L);
    if (!LoadBuffer(L, text.c_str(), text.size()))
        return nullptr;
    const int chunk = lua_gettop(L);
    GiveChunkSelf(L, chunk, self);
    ScriptThread* const thread = StartThread(L, chunk, 0);
    lua_settop(L, top);
    return thread;
}

}  // namespace ScriptManager
