#include "GameEngine/dialog/DialogScriptLibrary.h"

#include "GameEngine/script/ScriptFunctions.h"

void RegisterDialogScriptFunctions() {}
