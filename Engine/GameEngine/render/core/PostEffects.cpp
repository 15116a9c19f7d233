#include "GameEngine/render/core/PostEffects.h"

namespace {
uint32_t gUpdateCount = 0;
}

void PostEffects::Update() {
    ++gUpdateCount;
}

uint32_t PostEffects::GetUpdateCount() {
    return gUpdateCount;
}
