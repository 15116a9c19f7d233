// The Camera script function that names a chore for the navigation camera.
// The key holds an AnimOrChore, which the chores own, so the function
// stands here and joins the Camera family from here.

#include "GameEngine/chores/AnimOrChore.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/script/ScriptFunctions.h"

// CameraSetNavChore(agent, chore): "NavCam - Animation" holds the chore and
// no animation; an empty chore argument clears the key's value
SCRIPT_FUNCTION(CameraSetNavChore) {
    Agent* const agent = call.GetAgent(1);
    PropertySet* const properties = agent ? agent->GetAgentProperties() : nullptr;
    if (!properties)
        return call.Return();
    AnimOrChore value;
    value.mhChore = call.GetHandleOf<Chore>(2);
    properties->SetKeyValue(Symbol("NavCam - Animation"), value);
    return call.Return();
}

SCRIPT_COLLECTION(CameraChore,
    SCRIPT_ENTRY(CameraSetNavChore))
