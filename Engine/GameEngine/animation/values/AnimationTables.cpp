#include "GameEngine/animation/values/AnimationTables.h"

#include "GameEngine/animation/values/ValueMetaOperations.h"

void AnimationTables::Initialize() {
    InstallValueMetaOperations();
}
