// The script function that writes the preferences file.

#include "GameEngine/services/EnginePreferences.h"
#include "GameEngine/script/ScriptFunctions.h"

// SavePrefs() -> its arguments, then whether the preferences were saved
SCRIPT_FUNCTION(SavePrefs) {
    call.PushBool(SavePreferences());
    return call.ReturnArguments();
}

SCRIPT_COLLECTION(PreferenceSave,
    SCRIPT_ENTRY(SavePrefs))
