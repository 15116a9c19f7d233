/*
 * Gathers the script collections defined in the files of this folder into one registration call.
 */
#include "GameEngine/services/ServicesScriptLibrary.h"

#include "GameEngine/script/ScriptFunctions.h"

// Each declaration makes the matching GetScriptCollection_ function known here, so a new
// collection needs both a line in this list and a call below.
DECLARE_SCRIPT_COLLECTION(EngineQuery);
DECLARE_SCRIPT_COLLECTION(EngineControl);
DECLARE_SCRIPT_COLLECTION(System);
DECLARE_SCRIPT_COLLECTION(PreferenceSave);
DECLARE_SCRIPT_COLLECTION(TextBox);
DECLARE_SCRIPT_COLLECTION(PlatformServices);
DECLARE_SCRIPT_COLLECTION(Install);
DECLARE_SCRIPT_COLLECTION(Mail);
DECLARE_SCRIPT_COLLECTION(Platform);

// The calls run in the written order; keep it when adding a collection.
void RegisterServicesScriptFunctions() {
    RegisterScriptCollection(GetScriptCollection_EngineQuery());
    RegisterScriptCollection(GetScriptCollection_EngineControl());
    RegisterScriptCollection(GetScriptCollection_System());
    RegisterScriptCollection(GetScriptCollection_PreferenceSave());
    RegisterScriptCollection(GetScriptCollection_TextBox());
    RegisterScriptCollection(GetScriptCollection_PlatformServices());
    RegisterScriptCollection(GetScriptCollection_Install());
    RegisterScriptCollection(GetScriptCollection_Mail());
    RegisterScriptCollection(GetScriptCollection_Platform());
}
