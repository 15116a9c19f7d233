#include "GameEngine/animation/values/AnimationTables.h"

#include "GameEngine/animation/values/ValueMetaOperations.h"

namespace {
uint32_t gInitializeCount = 0;
}

void AnimationTables::Initialize() {
    ++gInitializeCount;
    InstallValueMetaOperations();
}

uint32_t AnimationTables::GetInitializeCount() {
    return gInitializeCount;
}
