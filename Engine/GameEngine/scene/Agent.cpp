#include "GameEngine/scene/Agent.h"

namespace {
uint32_t gAgentPasses = 0;
}

void Agent::ProcessPendingAgents() { ++gAgentPasses; }

uint32_t Agent::GetPendingCount() { return 0; }

uint32_t Agent::GetProcessPassCount() { return gAgentPasses; }
