#include "GameEngine/script/GeneralScriptLibrary.h"

#include "GameEngine/script/ScriptFunctions.h"

DECLARE_SCRIPT_COLLECTION(Time);

void RegisterGeneralScriptFunctions() {
    RegisterScriptCollection(GetScriptCollection_Time());
}
