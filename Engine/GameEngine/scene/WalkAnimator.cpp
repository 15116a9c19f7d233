#include "GameEngine/scene/WalkAnimator.h"

namespace {
uint32_t gWalkAnimatorUpdates = 0;
double gWalkAnimatorElapsed = 0.0;
}

void WalkAnimator::UpdateAll(float frameTime) {
    ++gWalkAnimatorUpdates;
    gWalkAnimatorElapsed += frameTime;
}

uint32_t WalkAnimator::GetUpdateCount() { return gWalkAnimatorUpdates; }

double WalkAnimator::GetElapsedTime() { return gWalkAnimatorElapsed; }
