// The script function that writes the preferences file.

#include "GameEngine/services/EnginePreferences.h"
#include "GameEngine/script/ScriptFunctions.h"

SCRIPT_FUNCTION(SavePrefs) { return call.ReturnBool(SavePreferences()); }

SCRIPT_COLLECTION(PreferenceSave,
    SCRIPT_ENTRY(SavePrefs))
