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
    const char* const text = type == LUA_TSTRING || type == LUA_TNUMBER ? lua_tostring(L, -1) : nullptr;
    String result(text ? text : "");
    lua_pop(L, 1);
    return result;
}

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
    const int index = lua_absindex(L, arg);
    const int top = lua_gettop(L);
    lua_pushvalue(L, index);
    const int reference = luaL_ref(L, LUA_REGISTRYINDEX);
    out.mReference = reference > 0 ? reference : 0;
    lua_pushvalue(L, index);
    out.mName = FieldText(L, "name");
    out.mDataType = FieldText(L, "data_type");
    out.mType = FieldInteger(L, "type");
    out.mBehaviour = FieldInteger(L, "behaviour");
    lua_settop(L, top);
    return true;
}

void CallScriptValueTable(int32_t reference, PlaybackController* controller, float time, void* out,
                          MetaClassDescription* type) {
    lua_State* const L = ScriptManager::GetLuaState();
    if (!L || reference <= 0)
        return;
    const int top = lua_gettop(L);
    lua_rawgeti(L, LUA_REGISTRYINDEX, reference);
    if (lua_type(L, -1) == LUA_TTABLE) {
        lua_getfield(L, -1, "ComputeValue");
        const int function = lua_gettop(L);
        lua_pushvalue(L, -2);
        // The pushed object's reference goes at once; the stack holds it.
        ScriptManager::PushValue(L, controller, GetMetaClassDescription<PlaybackController>());
        lua_pushnumber(L, time);
        if (ScriptManager::PCall(L, function) && lua_gettop(L) >= function && type && out)
            ScriptManager::GetValue(L, -1, out, type);
    }
    lua_settop(L, top);
}

void ReleaseScriptValueTable(int32_t reference) {
    if (reference > 0 && !ScriptManager::IsShuttingDown())
        ScriptManager::ReleaseReference(reference);
}
