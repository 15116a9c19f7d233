#include "GameEngine/render/core/PostEffects.h"

namespace {

int32_t gPassTableLevel = -1;

} // namespace

void PostEffects::Update() {}

void PostEffects::BuildPassTable(int32_t level) { gPassTableLevel = level; }

int32_t PostEffects::GetPassTableLevel() { return gPassTableLevel; }
