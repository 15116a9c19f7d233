// The per-frame thread pass: 1,000 script threads in a long timed sleep
// (each pass only counts their time down), against the pass over no thread
// (its floor), and 1,000 threads that yield every pass (each pass resumes
// them all).

#include "GameEngine/core/FrameTimer.h"
#include "GameEngine/core/Thread.h"
#include "GameEngine/script/GeneralScriptLibrary.h"
#include "GameEngine/script/ScriptManager.h"
#include "GameEngine/script/ScriptServices.h"
#include "GameEngine/script/ScriptThread.h"

#include <benchmark/benchmark.h>

#include <lua.hpp>

namespace {

constexpr int kThreads = 1000;

// A fresh state with `count` threads started by `body` (a function text).
lua_State* StartThreads(int count, const char* body) {
    Thread::Initialize();
    RegisterGeneralScriptFunctions();
    InstallScriptServices();
    ScriptManager::Initialize(false, false);
    lua_State* const L = ScriptManager::GetLuaState();
    const std::string code = "for i = 1, " + std::to_string(count) + " do ThreadStart(" + body + ") end";
    luaL_loadstring(L, code.c_str());
    lua_pcall(L, 0, 0, 0);
    FrameTimer::Reset();
    FrameTimer::UpdateWithElapsed(1.0f / 30.0f);
    return L;
}

void RunPasses(benchmark::State& state, lua_State* L) {
    for (auto _ : state)
        ScriptManager::UpdateThreads(L);
    state.counters["threads"] = double(ScriptThread::GetCount());
    ScriptManager::Shutdown();
}

void BM_UpdateThreads_NoThreads(benchmark::State& state) {
    RunPasses(state, StartThreads(0, "function() end"));
}
BENCHMARK(BM_UpdateThreads_NoThreads);

void BM_UpdateThreads_1000Sleeping(benchmark::State& state) {
    RunPasses(state, StartThreads(kThreads, "function() Sleep(1e9) end"));
}
BENCHMARK(BM_UpdateThreads_1000Sleeping)->Unit(benchmark::kMicrosecond);

void BM_UpdateThreads_1000Yielding(benchmark::State& state) {
    RunPasses(state, StartThreads(kThreads, "function() while true do Yield() end end"));
}
BENCHMARK(BM_UpdateThreads_1000Yielding)->Unit(benchmark::kMicrosecond);

}  // namespace
