#include "GameEngine/chores/AnimationManager.h"

namespace {
uint32_t gAnimationManagerUpdates = 0;
}

void AnimationManager::UpdateAll() { ++gAnimationManagerUpdates; }

uint32_t AnimationManager::GetUpdateCount() { return gAnimationManagerUpdates; }
