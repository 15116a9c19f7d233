#include "GameEngine/chores/ChoresScriptLibrary.h"

#include "GameEngine/script/ScriptFunctions.h"

DECLARE_SCRIPT_COLLECTION(Rules);
DECLARE_SCRIPT_COLLECTION(AgentAnimation);

void RegisterChoresScriptFunctions() {
    RegisterScriptCollection(GetScriptCollection_Rules());
    RegisterScriptCollection(GetScriptCollection_AgentAnimation());
}
