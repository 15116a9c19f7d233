#include "GameEngine/dialog/DialogScriptLibrary.h"

#include "GameEngine/script/ScriptFunctions.h"

DECLARE_SCRIPT_COLLECTION(Note);
DECLARE_SCRIPT_COLLECTION(Dlg);

void RegisterDialogScriptFunctions() {
    RegisterScriptCollection(GetScriptCollection_Note());
    RegisterScriptCollection(GetScriptCollection_Dlg());
}
