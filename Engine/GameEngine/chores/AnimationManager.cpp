#include "GameEngine/chores/AnimationManager.h"

void AnimationManager::UpdateAll() {}
