/*
 * Settles the index of an optional Lua argument first and then looks the cursor up, so a bad type
 * and an unknown index both end in null.
 */
#include "GameEngine/app/input/CursorScriptArguments.h"

#include "GameEngine/scene/Cursor.h"
#include "GameEngine/script/ScriptManager.h"

#include <lua.hpp>

Cursor* ScriptCursorArgument(lua_State* L, int slot, bool bSilent) {
    int32_t index = 0;
    if (!lua_isnoneornil(L, slot)) {
        // lua_isnumber also accepts a string that converts to a number, such as "1".
        if (!lua_isnumber(L, slot)) {
            if (!bSilent)
                ScriptManager::ReportScriptError(L, "the cursor index is not a number");
            return nullptr;
        }
        index = ScriptManager::GetInt32(L, slot);
    }
    Cursor* const cursor = Cursor::GetByIndex(index);
    if (!cursor && !bSilent)
        ScriptManager::ReportScriptError(L, "there is no cursor %d", int(index));
    return cursor;
}
