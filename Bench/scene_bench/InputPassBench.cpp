// One input pass: 100 events through 10 active mappers of 50 mappings each,
// every event matching one mapping of every mapper (1,000 calls of an empty
// Lua function, each with its event table), against the floor of as many
// protected calls of the same empty function from C++ in the same run (the
// "vs_empty_calls" counter is the ratio of the two times).

#include "CrowdGame.h"

#include "GameEngine/input/InputMapper.h"
#include "GameEngine/input/InputMapperRawEvent.h"

#include <lua.hpp>

#include <chrono>
#include <memory>
#include <vector>

namespace {

using CrowdBench::CrowdGame;

constexpr int kMapperCount = 10;
constexpr int kMappingsPerMapper = 50;
constexpr int kEventsPerPass = 100;

bool WriteNothing(const std::string&) { return true; }

void BM_InputPass(benchmark::State& state) {
    CrowdGame game("none.scene", WriteNothing);
    if (!game.IsReady(state, false))
        return;
    lua_State* const L = ScriptManager::GetLuaState();
    luaL_dostring(L, "function BenchEmpty(event) end");
    lua_settop(L, 0);

    std::vector<std::unique_ptr<InputMapper>> mappers;
    for (int m = 0; m < kMapperCount; ++m) {
        mappers.push_back(std::make_unique<InputMapper>());
        for (int code = 1; code <= kMappingsPerMapper; ++code)
            mappers.back()->AddEvent(code, 0, "BenchEmpty", InputMapper::kNoControllerOverride);
        mappers.back()->SetActive(true);
    }
    InputMapper::SetInputEnabled(true);
    // The mappers join the active list in the first pass.
    InputMapper::ProcessEvents();

    lua_getglobal(L, "BenchEmpty");
    const int function = luaL_ref(L, LUA_REGISTRYINDEX);
    double passSeconds = 0, floorSeconds = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kEventsPerPass; ++i)
            InputMapper::QueueRawEvent(1 + i % kMappingsPerMapper, 0, 0.5f, 0.5f, nullptr, -1, nullptr);
        InputMapper::ProcessEvents();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        passSeconds += seconds;
        state.SetIterationTime(seconds);

        start = std::chrono::steady_clock::now();
        for (int i = 0; i < kEventsPerPass * kMapperCount; ++i) {
            lua_rawgeti(L, LUA_REGISTRYINDEX, function);
            lua_pcall(L, 0, 0, 0);
        }
        floorSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    luaL_unref(L, LUA_REGISTRYINDEX, function);
    for (const auto& mapper : mappers)
        mapper->SetActive(false);
    InputMapper::SetInputEnabled(false);
    state.SetItemsProcessed(state.iterations() * kEventsPerPass);
    state.counters["vs_empty_calls"] = floorSeconds > 0 ? passSeconds / floorSeconds : 0;
    state.SetLabel("100 events, 10 mappers x 50 mappings");
}
BENCHMARK(BM_InputPass)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace
