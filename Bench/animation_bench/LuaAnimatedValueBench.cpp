// 10k animated values computed by a script table's "ComputeValue" into float
// records, against 10k protected calls of the same Lua function on the same
// state with the same arguments (each value's table, no controller, the
// time).

#include "../support/ScriptRuntime.h"

#include "GameEngine/chores/LuaAnimatedValue.h"
#include "GameEngine/containers/ComputedValue.h"
#include "GameEngine/script/ScriptCall.h"

#include <benchmark/benchmark.h>

#include <lua.hpp>

#include <memory>
#include <vector>

namespace {

// Times two routes to the same Lua function, 10000 calls per iteration: a plain lua_pcall, and
// ComputeValue on native value objects that write into a float record. Both work on one Lua state,
// made on first use, whose global bench_tables holds a table per value. The native objects are
// built from those tables once and kept, so neither timed loop pays for setup. Both report calls
// as items, so their rates compare directly.
constexpr int kValueCount = 10000;

// The 10000 is typed out here and must agree with kValueCount, which bounds the loops that index
// this table. The entries share one closure that returns half the time: 0.25 in gives 0.125 out.
constexpr const char* kTables = "bench_tables = {}\n"
                                "local function compute(self, controller, time) return time * 0.5 end\n"
                                "for i = 1, 10000 do\n"
                                "    bench_tables[i] = {name = 'v', data_type = 'float', type = 5,\n"
                                "                       ComputeValue = compute}\n"
                                "end\n";

lua_State* StartState() {
    // The initialiser runs once, so a failed start is remembered as null and later callers do not
    // retry it.
    static lua_State* const L = [] {
        lua_State* const state = BenchSupport::StartScriptRuntime();
        if (state && luaL_dostring(state, kTables) != LUA_OK)
            return static_cast<lua_State*>(nullptr);
        return state;
    }();
    return L;
}

// The values, each holding its own table, made once for the process.
std::vector<std::unique_ptr<LuaAnimatedValueBase>>& Values() {
    static std::vector<std::unique_ptr<LuaAnimatedValueBase>> values = [] {
        std::vector<std::unique_ptr<LuaAnimatedValueBase>> made;
        lua_State* const L = StartState();
        if (!L)
            return made;
        lua_getglobal(L, "bench_tables");
        for (int i = 1; i <= kValueCount; ++i) {
            lua_rawgeti(L, -1, i);
            const ScriptCall call(L);
            auto value = std::make_unique<LuaAnimatedValueBase>();
            value->InitFromTable(call, lua_gettop(L));
            lua_pop(L, 1);
            // The value's table is already popped, so leaving early keeps the stack balanced. The
            // short list shows up in the size check of BM_LuaValuesCompute.
            if (!value->HasTable())
                break;
            made.push_back(std::move(value));
        }
        lua_pop(L, 1);
        return made;
    }();
    return values;
}

void BM_LuaValuesProtectedCalls(benchmark::State& state) {
    lua_State* const L = StartState();
    if (!L) {
        state.SkipWithError("no script state");
        return;
    }
    lua_getglobal(L, "bench_tables");
    const int tables = lua_gettop(L);
    lua_rawgeti(L, tables, 1);
    lua_getfield(L, -1, "ComputeValue");
    // Absolute indices, because pushes inside the loop shift what a negative index refers to.
    const int function = lua_gettop(L);
    float sum = 0.0f;
    for (auto _ : state) {
        for (int i = 1; i <= kValueCount; ++i) {
            lua_pushvalue(L, function);
            lua_rawgeti(L, tables, i);
            lua_pushnil(L);
            lua_pushnumber(L, 0.25);
            if (lua_pcall(L, 3, 1, 0) == LUA_OK)
                sum += float(lua_tonumber(L, -1));
            // lua_pcall leaves one slot either way, the result or an error message, so one pop
            // balances both.
            lua_pop(L, 1);
        }
        benchmark::DoNotOptimize(sum);
    }
    lua_settop(L, tables - 1);
    state.SetItemsProcessed(state.iterations() * kValueCount);
}

void BM_LuaValuesCompute(benchmark::State& state) {
    const std::vector<std::unique_ptr<LuaAnimatedValueBase>>& values = Values();
    if (values.size() != size_t(kValueCount)) {
        state.SkipWithError("the values were not made");
        return;
    }
    ComputedValue<float> record;
    float sum = 0.0f;
    for (auto _ : state) {
        for (const std::unique_ptr<LuaAnimatedValueBase>& value : values) {
            value->ComputeValue(&record, nullptr, 0.25f, nullptr);
            sum += record.mValue;
        }
        benchmark::DoNotOptimize(sum);
    }
    // The record is reused, so this sees the last value's result. 0.25 * 0.5 is exact in binary,
    // which allows an exact comparison.
    if (record.mValue != 0.125f)
        state.SkipWithError("the value was not computed");
    state.SetItemsProcessed(state.iterations() * kValueCount);
}

} // namespace

BENCHMARK(BM_LuaValuesProtectedCalls)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LuaValuesCompute)->Unit(benchmark::kMicrosecond);
