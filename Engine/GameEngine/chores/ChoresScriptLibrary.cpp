/*
 * Hands seven script collections to the script registry in a fixed order. Each
 * DECLARE_SCRIPT_COLLECTION line names a collection, and RegisterChoresScriptFunctions fetches it
 * through the matching getter, so a new collection needs a line in both places.
 */
#include "GameEngine/chores/ChoresScriptLibrary.h"

#include "GameEngine/script/ScriptFunctions.h"

DECLARE_SCRIPT_COLLECTION(Rules);
DECLARE_SCRIPT_COLLECTION(Animation);
DECLARE_SCRIPT_COLLECTION(AgentAnimation);
DECLARE_SCRIPT_COLLECTION(CameraChore);
DECLARE_SCRIPT_COLLECTION(PathAgent);
DECLARE_SCRIPT_COLLECTION(Controller);
DECLARE_SCRIPT_COLLECTION(Chore);

void RegisterChoresScriptFunctions() {
    RegisterScriptCollection(GetScriptCollection_Rules());
    RegisterScriptCollection(GetScriptCollection_Animation());
    RegisterScriptCollection(GetScriptCollection_AgentAnimation());
    RegisterScriptCollection(GetScriptCollection_CameraChore());
    RegisterScriptCollection(GetScriptCollection_PathAgent());
    RegisterScriptCollection(GetScriptCollection_Controller());
    RegisterScriptCollection(GetScriptCollection_Chore());
}
