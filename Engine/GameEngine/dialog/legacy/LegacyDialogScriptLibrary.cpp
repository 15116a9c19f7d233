/*
 * Defines the Dialog script collection and hands it to the script registry.
 */
#include "GameEngine/dialog/legacy/LegacyDialogScriptLibrary.h"

#include "GameEngine/script/ScriptFunctions.h"

DECLARE_SCRIPT_COLLECTION(Dialog);

void RegisterLegacyDialogScriptFunctions() { RegisterScriptCollection(GetScriptCollection_Dialog()); }
