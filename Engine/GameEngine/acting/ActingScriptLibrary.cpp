#include "GameEngine/acting/ActingScriptLibrary.h"

#include "GameEngine/script/ScriptFunctions.h"

DECLARE_SCRIPT_COLLECTION(Style);

void RegisterActingScriptFunctions() { RegisterScriptCollection(GetScriptCollection_Style()); }
