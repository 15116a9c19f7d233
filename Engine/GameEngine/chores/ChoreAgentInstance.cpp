#include "GameEngine/chores/ChoreAgentInstance.h"

namespace {
uint32_t gChoreAgentInstanceUpdates = 0;
}

void ChoreAgentInstance::UpdateAll() { ++gChoreAgentInstanceUpdates; }

uint32_t ChoreAgentInstance::GetUpdateCount() { return gChoreAgentInstanceUpdates; }
