// Note categories from scripts (globals).

#include "GameEngine/dialog/NoteCategory.h"
#include "GameEngine/script/ScriptFunctions.h"
#include "GameEngine/script/ScriptManager.h"

#include <lua.hpp>

LEGACY_SCRIPT_COLLECTION(Note)

// NoteAddCategory(name, colour): a colour that is no table is reported and
// counts as opaque black.
LEGACY_SCRIPT_FUNCTION(Note, NoteAddCategory) {
    const String name = ScriptManager::GetText(L, 1);
    Color color(0.0f, 0.0f, 0.0f, 1.0f);
    if (lua_type(L, 2) == LUA_TTABLE)
        color = ScriptManager::GetColor(L, 2);
    else
        ScriptManager::ReportScriptError(L, "argument 2 is not a Color");
    if (NoteCategoryRegistry::Add(name, color) == NoteCategoryRegistry::AddResult::eNameTaken)
        ScriptManager::ReportScriptOutput(L, "a note category of that name exists");
    lua_settop(L, 0);
    return 0;
}
