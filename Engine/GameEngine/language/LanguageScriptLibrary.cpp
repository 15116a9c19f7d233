#include "GameEngine/language/LanguageScriptLibrary.h"

#include "GameEngine/script/ScriptFunctions.h"

DECLARE_SCRIPT_COLLECTION(Subtitle);

void RegisterLanguageScriptFunctions() { RegisterScriptCollection(GetScriptCollection_Subtitle()); }
