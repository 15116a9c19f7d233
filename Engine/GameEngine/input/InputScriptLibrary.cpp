/*
 * Hands the script collections of the four input areas to the script registry one after another;
 * the collections themselves are defined where their script functions are.
 */
#include "GameEngine/input/InputScriptLibrary.h"

#include "GameEngine/script/ScriptFunctions.h"

DECLARE_SCRIPT_COLLECTION(Input);
DECLARE_SCRIPT_COLLECTION(Cursor);
DECLARE_SCRIPT_COLLECTION(Rollover);
DECLARE_SCRIPT_COLLECTION(Joystick);

void RegisterInputScriptFunctions() {
    RegisterScriptCollection(GetScriptCollection_Input());
    RegisterScriptCollection(GetScriptCollection_Cursor());
    RegisterScriptCollection(GetScriptCollection_Rollover());
    RegisterScriptCollection(GetScriptCollection_Joystick());
}
