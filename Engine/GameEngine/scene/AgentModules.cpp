#include "GameEngine/scene/AgentModules.h"

#include "GameEngine/scene/Agent.h"

void AgentModules::CreateModulesForAgent(const Ptr<Agent>&) {}
