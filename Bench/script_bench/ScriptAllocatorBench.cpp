// A table-heavy script on the script allocator against the same script on
// Lua's default allocator (its floor). Each run makes about 10^7 small
// allocations.

#include "GameEngine/script/ScriptInternal.h"
#include "GameEngine/script/ScriptManager.h"

#include <benchmark/benchmark.h>

#include <lua.hpp>

namespace {

// Four small blocks per round: two tables, each with its array or hash part.
constexpr const char* kTableScript = R"(
    local rounds = ...
    local keep = {}
    for i = 1, rounds do
        local point = {x = i, y = i}
        local list = {i, i + 1, i + 2}
        keep[i % 64 + 1] = point
        keep[(i + 32) % 64 + 1] = list
    end
    return #keep
)";
// At four blocks a round this gives the 10^7 allocations. A table stays in `keep` for 32 rounds
// until the other kind overwrites its slot, so the collector has garbage to free throughout the
// run.
constexpr int kRounds = 2500000;

struct CountingAllocator {
    lua_Alloc mpInner;
    void* mpInnerData;
    uint64_t mAllocations = 0;
};

// Lua passes a null block for a new allocation, and oldSize then tells the kind of object, not a
// size, so the test rests on the block alone. Resizes and frees are forwarded uncounted.
void* CountAllocations(void* userData, void* block, size_t oldSize, size_t newSize) {
    CountingAllocator* const counter = static_cast<CountingAllocator*>(userData);
    if (!block && newSize != 0)
        ++counter->mAllocations;
    return counter->mpInner(counter->mpInnerData, block, oldSize, newSize);
}

// Compiles the script anew on each run and passes kRounds as its `...`. The stack is emptied at
// the end, so repeated runs do not pile up results.
void RunScript(lua_State* L) {
    luaL_loadstring(L, kTableScript);
    lua_pushinteger(L, kRounds);
    lua_pcall(L, 1, 1, 0);
    benchmark::DoNotOptimize(lua_tointegerx(L, -1, nullptr));
    lua_settop(L, 0);
}

lua_State* NewScriptState() {
    // lua_newstate already allocates through ScriptAllocate, so the arena is set up before it.
    ScriptInternal::EnsureScriptArena();
    lua_State* const L = lua_newstate(&ScriptManager::ScriptAllocate, nullptr);
    lua_gc(L, LUA_GCSETPAUSE, 100);
    lua_gc(L, LUA_GCSETSTEPMUL, 400);
    luaL_openlibs(L);
    return L;
}

lua_State* NewDefaultState() {
    lua_State* const L = luaL_newstate();
    // The collector settings must match those of NewScriptState, or the two results would differ
    // by more than the allocator.
    lua_gc(L, LUA_GCSETPAUSE, 100);
    lua_gc(L, LUA_GCSETSTEPMUL, 400);
    luaL_openlibs(L);
    return L;
}

// New blocks of one run, counted once on the state's own allocator.
uint64_t CountRunAllocations(lua_State* L) {
    CountingAllocator counter;
    counter.mpInner = lua_getallocf(L, &counter.mpInnerData);
    lua_setallocf(L, &CountAllocations, &counter);
    RunScript(L);
    // The counter lives on this function's stack, so the state must get its own allocator back
    // before the return. The timed runs then also go without the counting wrapper.
    lua_setallocf(L, counter.mpInner, counter.mpInnerData);
    return counter.mAllocations;
}

// Takes over the state and closes it at the end.
void RunBenchmark(benchmark::State& state, lua_State* L) {
    const uint64_t allocations = CountRunAllocations(L);
    for (auto _ : state)
        RunScript(L);
    state.counters["allocations"] = double(allocations);
    // kIsRate divides the allocations of all iterations by the measured time, and kInvert turns
    // that into time per allocation.
    state.counters["ns_per_allocation"] =
        benchmark::Counter(double(allocations) * double(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    lua_close(L);
}

void BM_ScriptAllocator_TableScript(benchmark::State& state) { RunBenchmark(state, NewScriptState()); }
BENCHMARK(BM_ScriptAllocator_TableScript)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_DefaultAllocator_TableScript(benchmark::State& state) { RunBenchmark(state, NewDefaultState()); }
BENCHMARK(BM_DefaultAllocator_TableScript)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
