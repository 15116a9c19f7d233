#include "GameEngine/dialog/DialogScriptLibrary.h"

#include "GameEngine/script/ScriptFunctions.h"

DECLARE_SCRIPT_COLLECTION(Note);

void RegisterDialogScriptFunctions() {
    RegisterScriptCollection(GetScriptCollection_Note());
}
