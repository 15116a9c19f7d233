/*
 * Passes the four dialog script collections, declared here by macro, to RegisterScriptCollection
 * one after another; a new collection needs both a declaration and a call.
 */
#include "GameEngine/dialog/DialogScriptLibrary.h"

#include "GameEngine/script/ScriptFunctions.h"

DECLARE_SCRIPT_COLLECTION(Note);
DECLARE_SCRIPT_COLLECTION(Dlg);
DECLARE_SCRIPT_COLLECTION(DlgQuery);
DECLARE_SCRIPT_COLLECTION(DlgEdit);

void RegisterDialogScriptFunctions() {
    RegisterScriptCollection(GetScriptCollection_Note());
    RegisterScriptCollection(GetScriptCollection_Dlg());
    RegisterScriptCollection(GetScriptCollection_DlgQuery());
    RegisterScriptCollection(GetScriptCollection_DlgEdit());
}
