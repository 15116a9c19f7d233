// The script function that writes the preferences file.

#include "GameEngine/services/EnginePreferences.h"
#include "GameEngine/script/ScriptFunctions.h"

// The answer follows the arguments, which stay where they are.
SCRIPT_FUNCTION(SavePrefs) {
    call.PushBool(SavePreferences());
    return call.ReturnArguments();
}

SCRIPT_COLLECTION(PreferenceSave,
    SCRIPT_ENTRY(SavePrefs))
