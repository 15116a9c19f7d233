#include "GameEngine/input/InputScriptLibrary.h"

#include "GameEngine/script/ScriptFunctions.h"

DECLARE_SCRIPT_COLLECTION(Input);
DECLARE_SCRIPT_COLLECTION(Cursor);
DECLARE_SCRIPT_COLLECTION(Rollover);

void RegisterInputScriptFunctions() {
    RegisterScriptCollection(GetScriptCollection_Input());
    RegisterScriptCollection(GetScriptCollection_Cursor());
    RegisterScriptCollection(GetScriptCollection_Rollover());
}
