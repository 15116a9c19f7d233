// Build queries: this runtime is never a tool build, and Print writes nothing.

#include "GameEngine/script/ScriptFunctions.h"

#include <lua.hpp>

LEGACY_SCRIPT_COLLECTION(Query)

namespace {

int AnswerFalse(lua_State* L) {
    lua_settop(L, 0);
    lua_pushboolean(L, false);
    return 1;
}

} // namespace

LEGACY_SCRIPT_FUNCTION(Query, IsToolBuild) { return AnswerFalse(L); }
LEGACY_SCRIPT_FUNCTION(Query, IsToolBuildRaw) { return AnswerFalse(L); }

LEGACY_SCRIPT_FUNCTION(Query, Print) {
    lua_settop(L, 0);
    return 0;
}
