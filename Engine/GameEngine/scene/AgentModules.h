#pragma once

// The agent modules (camera, sound, walk animator, triggers and the like):
// each looks at a new agent's property chain and, when the agent uses it,
// attaches its module object to the agent's node. No module exists yet.

#include "GameEngine/core/Ptr.h"

class Agent;

class AgentModules {
public:
    // Run once by an agent's first set-up. Modules arrive with their
    // subsystems; until then no agent gets a module object.
    static void CreateModulesForAgent(const Ptr<Agent>& agent);

private:
    AgentModules() = default;
};
