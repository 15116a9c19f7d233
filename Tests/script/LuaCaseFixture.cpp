/*
 * Prepares a script state with helper functions for Lua cases and owns the named property sets
 * those cases use. NewNamedSet appends a set and its handle to two lists, which TearDown empties
 * once scripting has shut down. SetUp has to finish first, since it loads common.lua.
 */
#include "LuaCaseFixture.h"

#include "GameEngine/handles/HandleObjectInfo.h"
#include "GameEngine/properties/PropertySetInternal.h"

#include <lua.hpp>

namespace ScriptTest {

void LuaCaseFixture::SetUp() {
    ScriptFixture::SetUp();
    RegisterSymbolMaker(L, "Sym");
    lua_register(L, "Reports", [](lua_State* state) {
        const uint32_t count = ScriptManager::GetReportCount(lua_tostring(state, 1));
        lua_settop(state, 0);
        lua_pushnumber(state, lua_Number(count));
        return 1;
    });
    ASSERT_TRUE(RunLuaFile("common.lua"));
}

void LuaCaseFixture::TearDown() {
    ScriptManager::Shutdown();
    // Pending callbacks run here while the sets still exist.
    PropertySet::ProcessPendingCallbacks();
    // Reverse creation order: base, mid, child are deleted as child, mid, base, so a parent has to
    // be created before its children.
    for (auto it = mSets.rbegin(); it != mSets.rend(); ++it) {
        // Each named record lets go of its set before the set dies.
        for (const Handle<PropertySet>& named : mNamed)
            if (named.GetHandleObjectInfo()->GetObject() == *it)
                named.GetHandleObjectInfo()->SetHandleObjectPointer(nullptr);
        delete *it;
    }
    mSets.clear();
    mNamed.clear();
    ScriptFixture::TearDown();
}

PropertySet* LuaCaseFixture::NewNamedSet(const char* name) {
    PropertySet* const set = new PropertySet();
    Handle<PropertySet> handle;
    HandleObjectInfoRegistry::Get()->AddCachedObject(handle, Symbol(name), set, GetMetaClassDescription<PropertySet>(),
                                                     false);
    PropertySetOwnHandle::Take(set, handle.GetHandleObjectInfo());
    mSets.push_back(set);
    mNamed.push_back(handle);
    return set;
}

}  // namespace ScriptTest
