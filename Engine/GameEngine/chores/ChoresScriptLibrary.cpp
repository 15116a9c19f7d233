#include "GameEngine/chores/ChoresScriptLibrary.h"

#include "GameEngine/script/ScriptFunctions.h"

DECLARE_SCRIPT_COLLECTION(Rules);

void RegisterChoresScriptFunctions() {
    RegisterScriptCollection(GetScriptCollection_Rules());
}
