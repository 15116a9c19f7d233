#include "GameEngine/animation/values/AnimationTables.h"

#include "GameEngine/animation/values/AnimationFullWeights.h"
#include "GameEngine/animation/values/ValueMetaOperations.h"

void AnimationTables::Initialize() {
    InstallValueMetaOperations();
    AnimationFullWeights::Get();
}
