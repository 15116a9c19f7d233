// PropertyGet and PropertySet called from Lua, against their floor in the
// same run: 10^6 reads of a key that the set holds two parents up, and 10^6
// writes of that key (the first write makes it the set's own, as scripts
// write), each against the same number of reads or writes of a field of a
// Lua table. The "vs_lua_table" counter is the ratio of the two times.

#include "GameEngine/handles/HandleObjectInfoRegistry.h"
#include "GameEngine/properties/PropertySet.h"

#include "../support/LuaLoops.h"

namespace {

// A new set known under a name, as a loaded "prop" file is.
Handle<PropertySet> NamedSet(const char* name) {
    Handle<PropertySet> handle;
    HandleObjectInfoRegistry::Get()->AddCachedObject(handle, Symbol(name), new PropertySet(),
                                                     GetMetaClassDescription<PropertySet>(), false);
    return handle;
}

// The engine's state with three sets (child -> mid -> base, "Speed" in base
// only) and the loop functions, each taking the call count.
lua_State* SetUpState() {
    lua_State* const L = LuaLoops::EngineState();
    lua_getglobal(L, "PropertyGetLoop");
    const bool ready = lua_isfunction(L, -1);
    lua_settop(L, 0);
    if (ready)
        return L;
    static const Handle<PropertySet> base = NamedSet("bench_base.prop");
    static const Handle<PropertySet> mid = NamedSet("bench_mid.prop");
    static const Handle<PropertySet> child = NamedSet("bench_child.prop");
    base->SetKeyValue<float>(Symbol("Speed"), 1.0f);
    mid->AddParent(base, PropertySet::eAddParent_CheckDuplicateChild);
    child->AddParent(mid, PropertySet::eAddParent_CheckDuplicateChild);
    child->SetKeyValue<bool>(Symbol("Own"), true);
    const char* const loops = R"(
        local set = PropertyGetValuePropertySet("bench_child", "Own")
        function PropertyGetLoop(n)
            local sum = 0
            for i = 1, n do sum = sum + PropertyGet(set, "Speed") end
            return sum
        end
        function PropertySetLoop(n)
            for i = 1, n do PropertySet(set, "Speed", i) end
            PropertyRemove(set, "Speed")
            return n
        end
        local t = {Speed = 1}
        function TableGetLoop(n)
            local sum = 0
            for i = 1, n do sum = sum + t.Speed end
            return sum
        end
        function TableSetLoop(n)
            for i = 1, n do t.Speed = i end
            return t.Speed
        end
    )";
    LuaLoops::Define(L, loops);
    return L;
}

void RunAgainstTable(benchmark::State& state, const char* loop, const char* floor) {
    LuaLoops::RunAgainst(state, SetUpState(), loop, floor, "vs_lua_table");
}

void BM_PropertyGetTwoParentsUp(benchmark::State& state) { RunAgainstTable(state, "PropertyGetLoop", "TableGetLoop"); }
BENCHMARK(BM_PropertyGetTwoParentsUp)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_PropertySetTwoParentsUp(benchmark::State& state) { RunAgainstTable(state, "PropertySetLoop", "TableSetLoop"); }
BENCHMARK(BM_PropertySetTwoParentsUp)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_LuaTableFieldRead(benchmark::State& state) { LuaLoops::RunAlone(state, SetUpState(), "TableGetLoop"); }
BENCHMARK(BM_LuaTableFieldRead)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_LuaTableFieldWrite(benchmark::State& state) { LuaLoops::RunAlone(state, SetUpState(), "TableSetLoop"); }
BENCHMARK(BM_LuaTableFieldWrite)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
