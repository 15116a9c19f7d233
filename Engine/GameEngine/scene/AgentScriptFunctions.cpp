// The Agent script functions built so far: finding agents, their names,
// scenes and property sets, hiding them and placing them. An agent moves
// through the "Scene: Location Info" key of its runtime set, whose callback
// moves its node.

#include "GameEngine/render/core/Node.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/LocationInfo.h"
#include "GameEngine/scene/Scene.h"
#include "GameEngine/scene/SceneKeys.h"
#include "GameEngine/script/ScriptFunctions.h"

namespace {

int ReturnAgentSet(ScriptCall& call, bool bRuntime) {
    const Agent* const agent = call.GetAgent(1);
    if (!agent)
        return call.ReturnNil();
    return call.ReturnHandle(bRuntime ? agent->GetRuntimePropertiesHandle() : agent->GetAgentPropertiesHandle());
}

} // namespace

// AgentFind(name) -> agent, nil when none lives
SCRIPT_FUNCTION(AgentFind) { return call.ReturnAgent(Agent::FindAgent(call.GetSymbol(1)).Get()); }

// AgentExists(name) -> bool
SCRIPT_FUNCTION(AgentExists) { return call.ReturnBool(Agent::FindAgent(call.GetSymbol(1)) != nullptr); }

// AgentGetName(agent) -> text
SCRIPT_FUNCTION(AgentGetName) {
    const Agent* const agent = call.GetAgent(1);
    return agent ? call.ReturnText(agent->GetName().c_str()) : call.ReturnNil();
}

// AgentGetScene(agent) -> the handle of the agent's scene
SCRIPT_FUNCTION(AgentGetScene) {
    const Agent* const agent = call.GetAgent(1);
    const Scene* const scene = agent ? agent->GetScene() : nullptr;
    return scene ? call.ReturnHandle(scene->GetHandle()) : call.ReturnNil();
}

// AgentGetProperties(agent) -> the agent's property set
SCRIPT_FUNCTION(AgentGetProperties) { return ReturnAgentSet(call, false); }

// AgentGetRuntimeProperties(agent) -> the set a saved game keeps
SCRIPT_FUNCTION(AgentGetRuntimeProperties) { return ReturnAgentSet(call, true); }

// AgentHide(agent, hide, attached too): the agent changes at once, then the
// visibility key of its runtime set keeps the state a saved game restores
// (its callback finds the agent already changed). With the third argument
// the state goes down to the agents attached below, changed or not.
SCRIPT_FUNCTION(AgentHide) {
    Agent* const agent = call.ToAgent(1);
    const bool bHidden = call.ToBool(2);
    const bool bAttachedToo = call.ToBool(3);
    if (!agent)
        return call.Return();
    if (agent->IsHidden() != bHidden) {
        agent->SetHidden(bHidden);
        if (PropertySet* const runtime = agent->GetRuntimeProperties())
            runtime->SetKeyValue<bool>(SceneKeys::RuntimeVisible(), !bHidden);
    }
    if (bAttachedToo)
        agent->PropagateHidden(bHidden, nullptr);
    return call.Return();
}

// AgentIsHidden(agent) -> bool, nil without an agent
SCRIPT_FUNCTION(AgentIsHidden) {
    const Agent* const agent = call.ToAgent(1);
    return agent ? call.ReturnBool(agent->IsHidden()) : call.ReturnNil();
}

// AgentGetPos(agent) -> the position relative to what the agent is attached to
SCRIPT_FUNCTION(AgentGetPos) {
    const Agent* const agent = call.GetAgent(1);
    const Node* const node = agent ? agent->GetNode() : nullptr;
    return node ? call.ReturnVector3(node->GetLocalTransform().mTrans) : call.ReturnNil();
}

// AgentSetPos(agent, position): moves the agent relative to what it is
// attached to. The runtime set's location key keeps the placement; the node
// moves at once, and the key's callback then finds it already there. A
// position that is no Vector3 is reported and changes nothing.
SCRIPT_FUNCTION(AgentSetPos) {
    Agent* const agent = call.GetAgent(1);
    Vector3 position;
    const bool bGiven = call.GetVector3(2, position);
    PropertySet* const runtime = agent ? agent->GetRuntimeProperties() : nullptr;
    if (!runtime || !bGiven)
        return call.Return();
    LocationInfo info;
    runtime->GetKeyValue(SceneKeys::LocationInfo(), info, 1);
    info.SetInitialLocalPosition(position);
    runtime->SetKeyValue(SceneKeys::LocationInfo(), info);
    agent->OnLocationInfoChanged(info);
    return call.Return();
}

// AgentGetWorldPos(agent) -> the position in the world
SCRIPT_FUNCTION(AgentGetWorldPos) {
    Agent* const agent = call.GetAgent(1);
    return agent ? call.ReturnVector3(agent->GetWorldPosition()) : call.ReturnNil();
}

SCRIPT_COLLECTION(Agent,
    SCRIPT_ENTRY(AgentFind),
    SCRIPT_ENTRY(AgentExists),
    SCRIPT_ENTRY(AgentGetName),
    SCRIPT_ENTRY(AgentGetScene),
    SCRIPT_ENTRY(AgentGetProperties),
    SCRIPT_ENTRY(AgentGetRuntimeProperties),
    SCRIPT_ENTRY(AgentHide),
    SCRIPT_ENTRY(AgentIsHidden),
    SCRIPT_ENTRY(AgentGetPos),
    SCRIPT_ENTRY(AgentSetPos),
    SCRIPT_ENTRY(AgentGetWorldPos))
