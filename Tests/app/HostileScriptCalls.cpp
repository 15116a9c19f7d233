/*
 * Lets Lua tests call a script function under lua_pcall and see both its Lua error and the console
 * lines it caused. RegisterHostileCalls binds two globals to the state; one lists the functions,
 * the other calls them. During a call a console listener gathers lines into a local object, which
 * is then copied into a Lua table.
 */
#include "HostileScriptCalls.h"

#include "GameEngine/core/Console.h"
#include "GameEngine/script/ScriptFunctions.h"

#include <lua.hpp>

#include <string>
#include <vector>

namespace EngineTest {

namespace {

struct HostileReports {
    std::vector<std::string> mLines;
    static void Listen(const TextBuffer::Line& line, void* user) {
        // The category may be null, so it is tested before a std::string is built from it.
        if (line.category && std::string(line.category) == "ScriptError")
            static_cast<HostileReports*>(user)->mLines.push_back(line.GetText());
    }
};

int HostileCall(lua_State* L) {
    const int count = int(luaL_checkinteger(L, 2));
    // Both checks can raise a Lua error, so they run before the listener is attached.
    luaL_checkstack(L, count + 4, "hostile call");
    lua_pushvalue(L, 1);
    for (int i = 0; i < count; ++i)
        lua_pushvalue(L, 3 + i);
    HostileReports reports;
    ConsoleBase* const console = ConsoleBase::GetConsole();
    if (console)
        console->AddListener(&HostileReports::Listen, &reports);
    // The level below the pushed function: with two arguments, 4 slots grow to 7, and 7 - 2 - 1
    // gives 4.
    const int top = lua_gettop(L) - count - 1;
    const bool ok = lua_pcall(L, count, LUA_MULTRET, 0) == LUA_OK;
    // The listener holds a pointer to the local reports, so it is removed whether the call
    // succeeded or failed.
    if (console)
        console->RemoveListener(&HostileReports::Listen, &reports);
    // Copied before lua_settop drops the error value; one that is neither string nor number
    // becomes "(no message)".
    const std::string error = ok ? std::string() : (lua_tostring(L, -1) ? lua_tostring(L, -1) : "(no message)");
    lua_settop(L, top);
    lua_pushboolean(L, ok);
    lua_pushstring(L, error.c_str());
    lua_createtable(L, int(reports.mLines.size()), 0);
    for (size_t i = 0; i < reports.mLines.size(); ++i) {
        lua_pushstring(L, reports.mLines[i].c_str());
        lua_rawseti(L, -2, int(i + 1));
    }
    return 3;
}

int HostileCollections(lua_State* L) {
    lua_newtable(L);
    for (const ScriptCollection* collection : GetScriptCollections()) {
        lua_createtable(L, int(collection->mCount), 0);
        for (size_t i = 0; i < collection->mCount; ++i) {
            lua_pushstring(L, collection->mpFunctions[i].mpName);
            lua_rawseti(L, -2, int(i + 1));
        }
        // The names fill indices from 1, so the string key "library" can share their table.
        if (collection->mpLibraryName) {
            lua_pushstring(L, collection->mpLibraryName);
            lua_setfield(L, -2, "library");
        }
        lua_setfield(L, -2, collection->mpCollectionName);
    }
    return 1;
}

} // namespace

void RegisterHostileCalls(lua_State* L) {
    lua_register(L, "HostileCall", &HostileCall);
    lua_register(L, "HostileCollections", &HostileCollections);
}

} // namespace EngineTest
