#include "GameEngine/animation/values/AnimationTables.h"

namespace {
uint32_t gInitializeCount = 0;
}

void AnimationTables::Initialize() {
    ++gInitializeCount;
}

uint32_t AnimationTables::GetInitializeCount() {
    return gInitializeCount;
}
