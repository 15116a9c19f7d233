/*
 * Start-up fills the full-weight table through its accessor, discarding the returned pointer.
 */
#include "GameEngine/animation/values/AnimationTables.h"

#include "GameEngine/animation/values/AnimationFullWeights.h"

void AnimationTables::Initialize() { AnimationFullWeights::Get(); }
