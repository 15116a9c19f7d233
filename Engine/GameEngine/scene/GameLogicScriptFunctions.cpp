// The GameLogic script functions: the game-logic set as scripts see it.

#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/GameLogic.h"
#include "GameEngine/script/ScriptFunctions.h"

// GameLogicClear(): every key and parent of the game-logic set goes
SCRIPT_FUNCTION(GameLogicClear) {
    GameLogic::Clear();
    return call.Return();
}

// GameLogicSet(set): the set becomes the game-logic set's only parent
SCRIPT_FUNCTION(GameLogicSet) {
    const Handle<PropertySet> parent = call.GetHandleOf<PropertySet>(1);
    if (parent.IsEmpty())
        call.ArgError(1, "names no property set");
    GameLogic::SetParent(parent);
    return call.Return();
}

// GameLogicGet() -> the game-logic set
SCRIPT_FUNCTION(GameLogicGet) {
    const Handle<PropertySet>& handle = *GetGameLogicPropertiesHandle();
    return call.ReturnValue(&handle, GetMetaClassDescription<Handle<PropertySet>>());
}

// GameLogicSetAgent(agent): the agent's property set becomes the game-logic set
SCRIPT_FUNCTION(GameLogicSetAgent) {
    GameLogic::SetAgent(Ptr<Agent>(call.GetAgent(1)));
    return call.Return();
}

// GameLogicSetChangedCallback(name): kept for older scripts; does nothing
SCRIPT_FUNCTION(GameLogicSetChangedCallback) { return call.Return(); }

SCRIPT_COLLECTION(GameLogic,
    SCRIPT_ENTRY(GameLogicClear),
    SCRIPT_ENTRY(GameLogicSet),
    SCRIPT_ENTRY(GameLogicGet),
    SCRIPT_ENTRY(GameLogicSetAgent),
    SCRIPT_ENTRY(GameLogicSetChangedCallback))
