// The Agent script functions built so far: finding agents, their names,
// scenes and property sets, hiding them and placing them. An agent moves
// through the "Scene: Location Info" key of its runtime set, whose callback
// moves its node.

#include "GameEngine/render/core/Node.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/LocationInfo.h"
#include "GameEngine/scene/Scene.h"
#include "GameEngine/scene/SceneKeys.h"
#include "GameEngine/scene/SceneScriptFunctions.h"
#include "GameEngine/script/ScriptFunctions.h"
#include "GameEngine/script/ScriptManager.h"

#include <lua.hpp>

using SceneScript::AgentArgument;
using SceneScript::PushAgentOrNil;
using ScriptManager::PushHandleOrNil;

namespace {

int PushAgentSet(lua_State* L, bool bRuntime) {
    const Agent* const agent = AgentArgument(L, 1);
    lua_settop(L, 0);
    if (agent)
        PushHandleOrNil(L, bRuntime ? agent->GetRuntimePropertiesHandle() : agent->GetAgentPropertiesHandle());
    else
        lua_pushnil(L);
    return 1;
}

} // namespace

LEGACY_SCRIPT_COLLECTION(Agent)

// AgentFind(name) -> agent, nil when none lives
LEGACY_SCRIPT_FUNCTION(Agent, AgentFind) {
    const Symbol name = ScriptManager::GetSymbol(L, 1);
    lua_settop(L, 0);
    PushAgentOrNil(L, Agent::FindAgent(name).Get());
    return 1;
}

// AgentExists(name) -> bool
LEGACY_SCRIPT_FUNCTION(Agent, AgentExists) {
    const Symbol name = ScriptManager::GetSymbol(L, 1);
    lua_settop(L, 0);
    lua_pushboolean(L, Agent::FindAgent(name) ? 1 : 0);
    return 1;
}

// AgentGetName(agent) -> text
LEGACY_SCRIPT_FUNCTION(Agent, AgentGetName) {
    const Agent* const agent = AgentArgument(L, 1);
    lua_settop(L, 0);
    if (agent)
        lua_pushstring(L, agent->GetName().c_str());
    else
        lua_pushnil(L);
    return 1;
}

// AgentGetScene(agent) -> the handle of the agent's scene
LEGACY_SCRIPT_FUNCTION(Agent, AgentGetScene) {
    const Agent* const agent = AgentArgument(L, 1);
    lua_settop(L, 0);
    const Scene* const scene = agent ? agent->GetScene() : nullptr;
    if (scene)
        PushHandleOrNil(L, scene->GetHandle());
    else
        lua_pushnil(L);
    return 1;
}

// AgentGetProperties(agent) -> the agent's property set
LEGACY_SCRIPT_FUNCTION(Agent, AgentGetProperties) { return PushAgentSet(L, false); }

// AgentGetRuntimeProperties(agent) -> the set a saved game keeps
LEGACY_SCRIPT_FUNCTION(Agent, AgentGetRuntimeProperties) { return PushAgentSet(L, true); }

// AgentHide(agent, flag): the visibility key keeps the state a saved game
// restores; the agent changes at once, and the key's callback then finds it
// already changed.
LEGACY_SCRIPT_FUNCTION(Agent, AgentHide) {
    Agent* const agent = AgentArgument(L, 1);
    const bool bHidden = lua_toboolean(L, 2) != 0;
    lua_settop(L, 0);
    if (!agent)
        return 0;
    if (PropertySet* const props = agent->GetAgentProperties())
        props->SetKeyValue<bool>(SceneKeys::RuntimeVisible(), !bHidden);
    agent->SetHidden(bHidden);
    return 0;
}

// AgentIsHidden(agent) -> bool, nil without an agent
LEGACY_SCRIPT_FUNCTION(Agent, AgentIsHidden) {
    const Agent* const agent = AgentArgument(L, 1);
    lua_settop(L, 0);
    if (agent)
        lua_pushboolean(L, agent->IsHidden() ? 1 : 0);
    else
        lua_pushnil(L);
    return 1;
}

// AgentGetPos(agent) -> the position relative to what the agent is attached to
LEGACY_SCRIPT_FUNCTION(Agent, AgentGetPos) {
    const Agent* const agent = AgentArgument(L, 1);
    lua_settop(L, 0);
    const Node* const node = agent ? agent->GetNode() : nullptr;
    if (node)
        ScriptManager::PushVector3(L, node->GetLocalTransform().mTrans);
    else
        lua_pushnil(L);
    return 1;
}

// AgentSetPos(agent, position): moves the agent relative to what it is
// attached to. The runtime set's location key keeps the placement; the node
// moves at once, and the key's callback then finds it already there.
LEGACY_SCRIPT_FUNCTION(Agent, AgentSetPos) {
    Agent* const agent = AgentArgument(L, 1);
    const Vector3* const given = ScriptManager::GetVector3(L, 2);
    const Vector3 position = given ? *given : Vector3();
    lua_settop(L, 0);
    PropertySet* const runtime = agent ? agent->GetRuntimeProperties() : nullptr;
    if (!runtime || !given)
        return 0;
    LocationInfo info;
    runtime->GetKeyValue(SceneKeys::LocationInfo(), info, 1);
    info.SetInitialLocalPosition(position);
    runtime->SetKeyValue(SceneKeys::LocationInfo(), info);
    agent->OnLocationInfoChanged(info);
    return 0;
}

// AgentGetWorldPos(agent) -> the position in the world
LEGACY_SCRIPT_FUNCTION(Agent, AgentGetWorldPos) {
    Agent* const agent = AgentArgument(L, 1);
    lua_settop(L, 0);
    if (agent)
        ScriptManager::PushVector3(L, agent->GetWorldPosition());
    else
        lua_pushnil(L);
    return 1;
}
