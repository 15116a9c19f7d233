/*
 * Hands the three script collections declared here to the script registry, the Style one first,
 * then LipSync, then Idle.
 */
#include "GameEngine/acting/ActingScriptLibrary.h"

#include "GameEngine/script/ScriptFunctions.h"

DECLARE_SCRIPT_COLLECTION(Style);
DECLARE_SCRIPT_COLLECTION(LipSync);
DECLARE_SCRIPT_COLLECTION(Idle);

void RegisterActingScriptFunctions() {
    RegisterScriptCollection(GetScriptCollection_Style());
    RegisterScriptCollection(GetScriptCollection_LipSync());
    RegisterScriptCollection(GetScriptCollection_Idle());
}
