// The Agent script functions built so far: finding agents, their names and
// scenes, and hiding them.

#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/Scene.h"
#include "GameEngine/scene/SceneKeys.h"
#include "GameEngine/script/ScriptFunctions.h"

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

SCRIPT_COLLECTION(Agent,
    SCRIPT_ENTRY(AgentFind),
    SCRIPT_ENTRY(AgentExists),
    SCRIPT_ENTRY(AgentGetName),
    SCRIPT_ENTRY(AgentGetScene),
    SCRIPT_ENTRY(AgentHide),
    SCRIPT_ENTRY(AgentIsHidden))
