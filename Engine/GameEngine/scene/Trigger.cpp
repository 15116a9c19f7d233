#include "GameEngine/scene/Trigger.h"

namespace {
uint32_t gTriggerUpdates = 0;
}

void Trigger::UpdateAll() { ++gTriggerUpdates; }

uint32_t Trigger::GetUpdateCount() { return gTriggerUpdates; }
