// The script function that writes the preferences file.

#include "GameEngine/app/services/EnginePreferences.h"
#include "GameEngine/script/ScriptFunctions.h"

#include <lua.hpp>

LEGACY_SCRIPT_COLLECTION(PreferenceSave)

// Arguments stay on the stack below the result.
LEGACY_SCRIPT_FUNCTION(PreferenceSave, SavePrefs) {
    lua_pushboolean(L, SavePreferences());
    return 1;
}
