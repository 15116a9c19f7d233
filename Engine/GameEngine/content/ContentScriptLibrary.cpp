/*
 * Hands the content layer's five script collections to the script system one after another; a
 * further collection needs both a declaration and a register call here, placed where its layer
 * belongs.
 */
#include "GameEngine/content/ContentScriptLibrary.h"

#include "GameEngine/script/ScriptFunctions.h"

DECLARE_SCRIPT_COLLECTION(Resource);
DECLARE_SCRIPT_COLLECTION(ResourceLocation);
DECLARE_SCRIPT_COLLECTION(ResourceSet);
DECLARE_SCRIPT_COLLECTION(File);
DECLARE_SCRIPT_COLLECTION(Bundle);

void RegisterContentScriptFunctions() {
    RegisterScriptCollection(GetScriptCollection_Resource());
    RegisterScriptCollection(GetScriptCollection_ResourceLocation());
    RegisterScriptCollection(GetScriptCollection_ResourceSet());
    RegisterScriptCollection(GetScriptCollection_File());
    RegisterScriptCollection(GetScriptCollection_Bundle());
}
