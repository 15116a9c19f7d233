// Vector3 arithmetic called from Lua, against its floor in the same run:
// - 10^6 calls of an engine vector function (two Vector3 read through the
//   argument readers, the sum pushed as a new Vector3), against the same sum
//   written in plain Lua on {x, y, z} tables (the "vs_lua_tables" counter is
//   the ratio of the two times);
// - 10^6 sums through the Vector3 "__add" operator, against the same floor.

#include "GameEngine/core/Vector.h"

#include "../support/LuaLoops.h"

namespace {

using LuaLoops::kCallsPerRun;

// The benchmark's own script function: VectorAddForBench(a, b) -> a + b.
int VectorAddForBench(lua_State* L) {
    const Vector3* a = ScriptManager::GetVector3(L, 1);
    const Vector3* b = ScriptManager::GetVector3(L, 2);
    const Vector3 sum = a && b ? *a + *b : Vector3::Zero;
    lua_settop(L, 0);
    ScriptManager::PushVector3(L, sum);
    return 1;
}

// The engine's state with the benchmark function and three loop functions,
// each taking the call count and answering the final x.
lua_State* SetUpState() {
    static lua_State* const L = [] {
        lua_State* const state = LuaLoops::EngineState();
        lua_register(state, "VectorAddForBench", &VectorAddForBench);
        lua_register(state, "MakeVector3ForBench", [](lua_State* s) {
            const Vector3 v(float(lua_tonumber(s, 1)), float(lua_tonumber(s, 2)), float(lua_tonumber(s, 3)));
            lua_settop(s, 0);
            ScriptManager::PushVector3(s, v);
            return 1;
        });
        const char* const loops = R"(
            function EngineCallLoop(n)
                local v = MakeVector3ForBench(0, 0, 0)
                local step = MakeVector3ForBench(1, 2, 3)
                for i = 1, n do v = VectorAddForBench(v, step) end
                return v.x
            end
            function OperatorLoop(n)
                local v = MakeVector3ForBench(0, 0, 0)
                local step = MakeVector3ForBench(1, 2, 3)
                for i = 1, n do v = v + step end
                return v.x
            end
            local function add(a, b) return {x = a.x + b.x, y = a.y + b.y, z = a.z + b.z} end
            function TableLoop(n)
                local v = {x = 0, y = 0, z = 0}
                local step = {x = 1, y = 2, z = 3}
                for i = 1, n do v = add(v, step) end
                return v.x
            end
        )";
        LuaLoops::Define(state, loops);
        return state;
    }();
    return L;
}

void RunAgainstTables(benchmark::State& state, const char* loop) {
    LuaLoops::RunAgainst(state, SetUpState(), loop, "TableLoop", "vs_lua_tables");
}

void BM_EngineVectorFunction(benchmark::State& state) { RunAgainstTables(state, "EngineCallLoop"); }
BENCHMARK(BM_EngineVectorFunction)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_Vector3AddOperator(benchmark::State& state) { RunAgainstTables(state, "OperatorLoop"); }
BENCHMARK(BM_Vector3AddOperator)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_LuaTableVectors(benchmark::State& state) { LuaLoops::RunAlone(state, SetUpState(), "TableLoop"); }
BENCHMARK(BM_LuaTableVectors)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
