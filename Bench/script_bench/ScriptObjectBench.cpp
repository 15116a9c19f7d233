// The script objects' hot paths against their floors, in one run:
// - pushing the table of an object already bound, among 4096 bound objects,
//   against pushing a table straight from its registry reference (the
//   map look-up is the difference);
// - a script summing 10^5 container elements through the container
//   metatable, against the same sum over a plain Lua table and through an
//   "__index" that answers a constant (the metamethod call alone).

#include "../support/ScriptRuntime.h"

#include "GameEngine/containers/DCArray.h"
#include "GameEngine/script/ScriptManager.h"
#include "GameEngine/script/ScriptObject.h"

#include <benchmark/benchmark.h>

#include <lua.hpp>

#include <vector>

namespace ObjectBench {
struct BenchObject {
    int32_t mValue = 0;
};
}  // namespace ObjectBench

ENGINE_STRUCT_TYPE_NAME(ObjectBench::BenchObject);

namespace {

using ObjectBench::BenchObject;

constexpr int kBoundObjects = 4096;
constexpr int kElements = 100000;

lua_State* StartState() { return BenchSupport::StartScriptRuntime(); }

std::vector<BenchObject>& BoundObjects() {
    static std::vector<BenchObject> objects = [] {
        std::vector<BenchObject> made(kBoundObjects);
        lua_State* const L = StartState();
        for (BenchObject& object : made) {
            ScriptObject::FindOrCreate(&object, GetMetaClassDescription<BenchObject>())->Push(L, false);
            lua_pop(L, 1);
        }
        return made;
    }();
    return objects;
}

void PushBoundObject(benchmark::State& state) {
    lua_State* const L = StartState();
    std::vector<BenchObject>& objects = BoundObjects();
    size_t next = 0;
    for (auto _ : state) {
        BenchObject* const object = &objects[next];
        next = (next + 977) % objects.size();
        ScriptObject::FindOrCreate(object, GetMetaClassDescription<BenchObject>())->Push(L, false);
        lua_pop(L, 1);
    }
}
BENCHMARK(PushBoundObject);

void PushFromReferenceFloor(benchmark::State& state) {
    lua_State* const L = StartState();
    std::vector<int> references;
    for (int i = 0; i < kBoundObjects; ++i) {
        lua_newtable(L);
        references.push_back(luaL_ref(L, LUA_REGISTRYINDEX));
    }
    size_t next = 0;
    for (auto _ : state) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, references[next]);
        next = (next + 977) % references.size();
        lua_pop(L, 1);
    }
    for (const int reference : references)
        luaL_unref(L, LUA_REGISTRYINDEX, reference);
}
BENCHMARK(PushFromReferenceFloor);

constexpr const char* kSumScript = R"(
    local list, count = ...
    local sum = 0
    for i = 0, count - 1 do sum = sum + list[i] end
    return sum
)";

void RunSum(benchmark::State& state, lua_State* L) {
    for (auto _ : state) {
        luaL_loadstring(L, kSumScript);
        lua_pushvalue(L, 1);
        lua_pushinteger(L, kElements);
        lua_pcall(L, 2, 1, 0);
        benchmark::DoNotOptimize(lua_tonumberx(L, -1, nullptr));
        lua_settop(L, 1);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kElements);
    lua_settop(L, 0);
}

void SumContainerElements(benchmark::State& state) {
    lua_State* const L = StartState();
    static DCArray<int32_t> elements = [] {
        DCArray<int32_t> made;
        for (int i = 0; i < kElements; ++i)
            made.PushBack(i & 1023);
        return made;
    }();
    ScriptManager::PushValue(L, &elements, GetMetaClassDescription<DCArray<int32_t>>());
    RunSum(state, L);
}
BENCHMARK(SumContainerElements)->Unit(benchmark::kMillisecond);

void SumPlainTableFloor(benchmark::State& state) {
    lua_State* const L = StartState();
    lua_createtable(L, kElements, 0);
    for (int i = 0; i < kElements; ++i) {
        lua_pushinteger(L, i & 1023);
        lua_rawseti(L, -2, i);
    }
    RunSum(state, L);
}
BENCHMARK(SumPlainTableFloor)->Unit(benchmark::kMillisecond);

// A metatable whose "__index" is a C function answering 1: the cost of the
// metamethod call itself.
int ConstantIndex(lua_State* L) {
    lua_settop(L, 0);
    lua_pushinteger(L, 1);
    return 1;
}

void SumThroughPlainIndexFloor(benchmark::State& state) {
    lua_State* const L = StartState();
    lua_newtable(L);
    lua_newtable(L);
    lua_pushcfunction(L, ConstantIndex);
    lua_setfield(L, -2, "__index");
    lua_setmetatable(L, -2);
    RunSum(state, L);
}
BENCHMARK(SumThroughPlainIndexFloor)->Unit(benchmark::kMillisecond);

}  // namespace
