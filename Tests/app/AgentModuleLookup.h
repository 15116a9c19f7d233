#pragma once

// The module object of type T on the agent of that name in a running
// engine; null when there is no such agent or it has no such module.

#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/AgentModules.h"

namespace EngineTest {

template <class T>
T* FindAgentModule(const char* agentName) {
    const Ptr<Agent> agent = Agent::FindAgent(Symbol(agentName));
    return agent ? static_cast<T*>(AgentModules::FindModuleObject(agent.Get(), GetMetaClassDescription<T>()))
                 : nullptr;
}

} // namespace EngineTest
