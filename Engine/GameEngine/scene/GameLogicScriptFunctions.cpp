// The GameLogic script functions: the game-logic set as scripts see it.

#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/GameLogic.h"
#include "GameEngine/script/ScriptFunctions.h"
#include "GameEngine/script/ScriptGetHandle.h"
#include "GameEngine/script/ScriptManager.h"

#include <lua.hpp>

LEGACY_SCRIPT_COLLECTION(GameLogic)

// GameLogicClear(): every key and parent of the game-logic set goes
LEGACY_SCRIPT_FUNCTION(GameLogic, GameLogicClear) {
    lua_settop(L, 0);
    GameLogic::Clear();
    return 0;
}

// GameLogicSet(set): the set becomes the game-logic set's only parent
LEGACY_SCRIPT_FUNCTION(GameLogic, GameLogicSet) {
    const Handle<PropertySet> parent = ScriptGetHandle<PropertySet>(L, 1);
    if (parent.IsEmpty())
        ScriptManager::ReportScriptError(L, "GameLogicSet: argument 1 names no property set");
    lua_settop(L, 0);
    GameLogic::SetParent(parent);
    return 0;
}

// GameLogicGet() -> the game-logic set
LEGACY_SCRIPT_FUNCTION(GameLogic, GameLogicGet) {
    lua_settop(L, 0);
    const Handle<PropertySet>& handle = *GetGameLogicPropertiesHandle();
    ScriptManager::PushValue(L, &handle, GetMetaClassDescription<Handle<PropertySet>>());
    return 1;
}

// GameLogicSetAgent(agent): the agent's property set becomes the game-logic set
LEGACY_SCRIPT_FUNCTION(GameLogic, GameLogicSetAgent) {
    Agent* const agent = static_cast<Agent*>(ScriptManager::GetAgent(L, 1));
    lua_settop(L, 0);
    GameLogic::SetAgent(Ptr<Agent>(agent));
    return 0;
}

// GameLogicSetChangedCallback(name): kept for older scripts; reads its text only
LEGACY_SCRIPT_FUNCTION(GameLogic, GameLogicSetChangedCallback) {
    (void)ScriptManager::ToString(L, 1);
    lua_settop(L, 0);
    return 0;
}
