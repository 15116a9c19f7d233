/*
 * Generates the mixers of this folder's value types from one type list, which drives both the
 * template instantiations and the installing of their creation operation.
 */
#include "GameEngine/animation/mixing/AnimationMixerImpl.h"

#include "GameEngine/animation/values/LocationInfo.h"
#include "GameEngine/core/Color.h"
#include "GameEngine/core/String.h"
#include "GameEngine/core/Transform.h"
#include "GameEngine/meta/PhonemeKey.h"
#include "GameEngine/meta/ScriptEnum.h"
#include "GameEngine/meta/Symbol.h"

BlockPool* AnimationMixerDetail::MixerPool() {
    // Looked up once, on the first call; the result is kept afterwards.
    static BlockPool* const pool = BlockPool::FindByName("AnimationMixerBase");
    return pool;
}

ENGINE_ANIMATION_MIXER_LOW_TYPES(ENGINE_ANIMATION_MIXER_INSTANCE)

void InstallAnimationMixerOperations() {
#define ENGINE_ANIMATION_MIXER_INSTALL(Type) InstallAnimationMixerCreation<Type>();
    ENGINE_ANIMATION_MIXER_LOW_TYPES(ENGINE_ANIMATION_MIXER_INSTALL)
#undef ENGINE_ANIMATION_MIXER_INSTALL
}
