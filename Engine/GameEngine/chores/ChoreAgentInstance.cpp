#include "GameEngine/chores/ChoreAgentInstance.h"

void ChoreAgentInstance::UpdateAll() {}
