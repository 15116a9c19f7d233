// Scripts reach no Lua loader that takes binary chunks and no engine
// internal: the routes of lua/sandbox/routes.lua each end in a refusal, and
// what lua/sandbox/kept.lua uses of load, loadstring and debug still works.

#include "LuaCaseFixture.h"

#include "GameEngine/containers/DCArray.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/script/ScriptManager.h"

#include <lua.hpp>

namespace {

using ScriptTest::RunLuaFile;

class ScriptSandbox : public ScriptTest::LuaCaseFixture {
protected:
    void SetUp() override {
        LuaCaseFixture::SetUp();
        // `props`: a property set with "List" = {1, 2}, whose table carries
        // an engine metatable and a hidden record, and whose list is a
        // container with an iterator closure.
        PropertySet* const set = NewNamedSet("sandbox.prop");
        DCArray<int32_t> list;
        list.PushBack(1);
        list.PushBack(2);
        set->SetKeyValue(Symbol("List"), list);
        ScriptManager::PushHandleOrNil(L, mNamed.back());
        lua_setglobal(L, "props");
    }
};

TEST_F(ScriptSandbox, EveryRouteToABytecodeLoaderOrAnInternalIsRefused) {
    EXPECT_TRUE(RunLuaFile("sandbox/routes.lua"));
}

TEST_F(ScriptSandbox, WhatScriptsUseOfLoadAndDebugStillWorks) { EXPECT_TRUE(RunLuaFile("sandbox/kept.lua")); }

// The refusals leave the stack as Lua's own functions would: two results,
// nil and the reason.
TEST_F(ScriptSandbox, RefusalsAnswerNilAndTheReason) {
    for (const char* call : {"return debug.getregistry()", "return debug.sethook(print, 'l')",
                             "return string.dump(print)", "return debug.getmetatable(1)"}) {
        ASSERT_EQ(luaL_loadstring(L, call), LUA_OK) << call;
        ASSERT_EQ(lua_pcall(L, 0, LUA_MULTRET, 0), LUA_OK) << call;
        EXPECT_EQ(lua_gettop(L), 2) << call;
        EXPECT_TRUE(lua_isnil(L, 1)) << call;
        EXPECT_EQ(lua_type(L, 2), LUA_TSTRING) << call;
        lua_settop(L, 0);
    }
}

}  // namespace
