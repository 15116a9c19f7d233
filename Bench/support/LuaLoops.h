#pragma once

// Loops written in Lua, timed against a floor loop in the same run. A loop
// is a global function of the engine's state taking the call count.

#include "GameEngine/core/Thread.h"
#include "GameEngine/handles/HandleObjectInfoRegistry.h"
#include "GameEngine/script/GeneralScriptLibrary.h"
#include "GameEngine/script/ScriptManager.h"
#include "GameEngine/script/ScriptServices.h"

#include <benchmark/benchmark.h>
#include <lua.hpp>

#include <chrono>
#include <cstdio>

namespace LuaLoops {

constexpr int kCallsPerRun = 1000000;

// The engine's Lua state, started once per process.
inline lua_State* EngineState() {
    if (!ScriptManager::IsInitialized()) {
        Thread::Initialize();
        HandleObjectInfoRegistry::Initialize();
        InstallHandleServices();
        HandleObjectInfoRegistry::CreateNullRecord();
        RegisterGeneralScriptFunctions();
        InstallScriptServices();
        ScriptManager::Initialize(false, false);
    }
    return ScriptManager::GetLuaState();
}

// Runs a Lua chunk that defines the loop functions.
inline void Define(lua_State* L, const char* chunk) {
    if (luaL_dostring(L, chunk) != LUA_OK)
        std::fprintf(stderr, "loop chunk failed: %s\n", lua_tostring(L, -1));
    lua_settop(L, 0);
}

// Seconds one loop took over kCallsPerRun calls.
inline double Run(lua_State* L, const char* loop) {
    const auto start = std::chrono::steady_clock::now();
    lua_getglobal(L, loop);
    lua_pushnumber(L, kCallsPerRun);
    if (lua_pcall(L, 1, 1, 0) != LUA_OK)
        std::fprintf(stderr, "%s failed: %s\n", loop, lua_tostring(L, -1));
    benchmark::DoNotOptimize(lua_tonumber(L, -1));
    lua_settop(L, 0);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Times the loop; the counter holds its time over the floor's.
inline void RunAgainst(benchmark::State& state, lua_State* L, const char* loop, const char* floor,
                       const char* counter) {
    double loopSeconds = 0, floorSeconds = 0;
    for (auto _ : state) {
        const double seconds = Run(L, loop);
        loopSeconds += seconds;
        floorSeconds += Run(L, floor);
        state.SetIterationTime(seconds);
    }
    state.SetItemsProcessed(state.iterations() * kCallsPerRun);
    state.counters[counter] = floorSeconds > 0 ? loopSeconds / floorSeconds : 0;
}

inline void RunAlone(benchmark::State& state, lua_State* L, const char* loop) {
    for (auto _ : state)
        state.SetIterationTime(Run(L, loop));
    state.SetItemsProcessed(state.iterations() * kCallsPerRun);
}

}  // namespace LuaLoops
