/*
 * Declares the Language, Localization and Subtitle script collections by name and hands each to
 * the script registry, Language first, Subtitle last.
 */
#include "GameEngine/language/LanguageScriptLibrary.h"

#include "GameEngine/script/ScriptFunctions.h"

DECLARE_SCRIPT_COLLECTION(Language);
DECLARE_SCRIPT_COLLECTION(Localization);
DECLARE_SCRIPT_COLLECTION(Subtitle);

void RegisterLanguageScriptFunctions() {
    RegisterScriptCollection(GetScriptCollection_Language());
    RegisterScriptCollection(GetScriptCollection_Localization());
    RegisterScriptCollection(GetScriptCollection_Subtitle());
}
