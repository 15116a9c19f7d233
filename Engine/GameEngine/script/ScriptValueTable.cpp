/*
 * Lets a script table supply a value that the engine asks for by time. Reading the table copies
 * its descriptive fields and takes two registry references, one to the table and one to the method
 * name, which keep both alive between calls. Each evaluation fetches them again and calls the
 * method with the table, a controller and the time. The references must be released when the
 * holder is done; 0 stands for none.
 */
#include "GameEngine/script/ScriptValueTable.h"

#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/playback/PlaybackController.h"
#include "GameEngine/script/ScriptCall.h"
#include "GameEngine/script/ScriptManager.h"

#include <lua.hpp>

namespace {

// The text of the field of the table on top, or empty.
String FieldText(lua_State* L, const char* key) {
    lua_getfield(L, -1, key);
    const int type = lua_type(L, -1);
    // The type test keeps other values out; a number is converted in the stack copy, not in the
    // table.
    const char* const text = type == LUA_TSTRING || type == LUA_TNUMBER ? lua_tostring(L, -1) : nullptr;
    String result(text ? text : "");
    lua_pop(L, 1);
    return result;
}

// Also accepts a string that reads as a number; anything else gives 0.
int64_t FieldInteger(lua_State* L, const char* key) {
    lua_getfield(L, -1, key);
    const int64_t result = lua_isnumber(L, -1) ? int64_t(lua_tointeger(L, -1)) : 0;
    lua_pop(L, 1);
    return result;
}

} // namespace

bool ReadScriptValueTable(const ScriptCall& call, int arg, ScriptValueTable& out) {
    lua_State* const L = call.GetState();
    if (!L || lua_type(L, arg) != LUA_TTABLE)
        return false;
    // Made absolute because the pushes below would shift a negative index.
    const int index = lua_absindex(L, arg);
    const int top = lua_gettop(L);
    lua_pushvalue(L, index);
    const int reference = luaL_ref(L, LUA_REGISTRYINDEX);
    // Overwrites what `out` held, so earlier references have to be released first.
    out.mReference.mTable = reference > 0 ? reference : 0;
    lua_pushliteral(L, "ComputeValue");
    const int methodName = luaL_ref(L, LUA_REGISTRYINDEX);
    out.mReference.mMethodName = methodName > 0 ? methodName : 0;
    lua_pushvalue(L, index);
    out.mName = FieldText(L, "name");
    out.mDataType = FieldText(L, "data_type");
    out.mType = FieldInteger(L, "type");
    out.mBehaviour = FieldInteger(L, "behaviour");
    lua_settop(L, top);
    return true;
}

void CallScriptValueTable(const ScriptValueTableReference& reference, PlaybackController* controller, float time,
                          void* out, MetaClassDescription* type) {
    lua_State* const L = ScriptManager::GetLuaState();
    if (!L || reference.mTable <= 0 || reference.mMethodName <= 0)
        return;
    const int top = lua_gettop(L);
    lua_rawgeti(L, LUA_REGISTRYINDEX, reference.mTable);
    if (lua_type(L, -1) == LUA_TTABLE) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, reference.mMethodName);
        // Replaces the name with the method. If that is nil, the protected call fails and `out` is
        // left alone.
        lua_gettable(L, -2);
        lua_pushvalue(L, -2);
        // The pushed object's reference goes at once; the stack holds it.
        if (controller)
            ScriptManager::PushValue(L, controller, GetMetaClassDescription<PlaybackController>());
        else
            lua_pushnil(L);
        lua_pushnumber(L, time);
        // Every result is kept; the last one is the value.
        if (ScriptManager::PCallN(L, 3, LUA_MULTRET) && lua_gettop(L) > top + 1 && type && out) {
            if (type == GetMetaClassDescription<float>() && lua_type(L, -1) == LUA_TNUMBER)
                *static_cast<float*>(out) = float(lua_tonumber(L, -1));
            else
                ScriptManager::GetValue(L, -1, out, type);
        }
    }
    lua_settop(L, top);
}

void ReleaseScriptValueTable(ScriptValueTableReference& reference) {
    if (!ScriptManager::IsShuttingDown()) {
        for (const int32_t taken : {reference.mTable, reference.mMethodName})
            if (taken > 0)
                ScriptManager::ReleaseReference(taken);
    }
    // Cleared during shutdown too, so the old numbers are not used again.
    reference = {};
}
