#pragma once

// Pieces of the Http script-function tests: a Lua case function run in a
// script thread until it ends, and a web stand-in's request log as a Lua
// table.

#include "../script/ScriptTestSupport.h"
#include "../support/HangGuard.h"
#include "../support/WebFake.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace HttpScriptTest {

// Runs the named case function in a script thread and steps frames until it
// has ended; `beforeFrame` runs ahead of each frame's script update.
inline void RunCases(lua_State* L, const char* function, void (*beforeFrame)() = nullptr) {
    const std::string code = std::string("cases_done = false; ") + function + "(); cases_done = true";
    ScriptTest::RunLuaThread(code, std::string(function) + ".lua");
    const auto done = [L] {
        lua_getglobal(L, "cases_done");
        const bool ended = lua_toboolean(L, -1) != 0;
        lua_pop(L, 1);
        return ended;
    };
    const auto deadline = HangGuardDeadline();
    while (!done() && std::chrono::steady_clock::now() < deadline) {
        if (beforeFrame)
            beforeFrame();
        ScriptTest::StepFrames(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(done()) << function << " did not end";
}

// Pushes the requests as a list of {method, path, body, headers}, header
// names lower-cased.
inline void PushRequests(lua_State* state, const std::vector<WebFakeRequest>& log) {
    const auto pushText = [state](const std::string& text) { lua_pushlstring(state, text.data(), text.size()); };
    lua_createtable(state, int(log.size()), 0);
    for (size_t i = 0; i < log.size(); ++i) {
        lua_createtable(state, 0, 4);
        pushText(log[i].mMethod);
        lua_setfield(state, -2, "method");
        pushText(log[i].mPath);
        lua_setfield(state, -2, "path");
        pushText(log[i].mBody);
        lua_setfield(state, -2, "body");
        lua_createtable(state, 0, int(log[i].mHeaders.size()));
        for (const auto& [name, value] : log[i].mHeaders) {
            pushText(value);
            lua_setfield(state, -2, name.c_str());
        }
        lua_setfield(state, -2, "headers");
        lua_rawseti(state, -2, int(i + 1));
    }
}

} // namespace HttpScriptTest
