#pragma once

// Helpers shared by the effect parameter tests.

#include "GameEngine/render/core/K3EffectParameterBuffer.h"

#include <cstdint>

class K3Texture;

namespace effecttest {

// Textures are only passed through groups and the binder, never read there;
// distinct addresses stand for them.
inline K3Texture* TextureStandIn(int32_t index) {
    alignas(8) static char standIns[8];
    return reinterpret_cast<K3Texture*>(&standIns[index]);
}

// A buffer of that size holding one reference; with no deferred lists the
// last release deletes it at once.
inline K3EffectParameterBuffer* MakeParameterBuffer(uint32_t floats) {
    auto* const buffer = new K3EffectParameterBuffer();
    buffer->ModifyRefCount(1);
    buffer->SetSize(floats, 1);
    return buffer;
}

} // namespace effecttest
