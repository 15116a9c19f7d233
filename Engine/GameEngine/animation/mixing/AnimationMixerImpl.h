#pragma once

// The bodies of AnimationMixer<T>, for the files that instantiate mixers.
// A value type of a higher folder instantiates its mixer there with
//     ENGINE_ANIMATION_MIXER_INSTANCE(Type)
// after specialising AnimationMixerRules<Type>.

#include "GameEngine/animation/mixing/AnimationMixer.h"
#include "GameEngine/animation/mixing/AnimationMixerWalk.h"
#include "GameEngine/core/BlockPool.h"
#include "GameEngine/meta/MetaOperations.h"

namespace AnimationMixerDetail {
BlockPool* MixerPool();
}

template <class T>
void* AnimationMixer<T>::operator new(size_t size) noexcept {
    static_assert(sizeof(AnimationMixer) <= kAnimationMixerBlockSize);
    return AnimationMixerDetail::MixerPool()->Alloc(uint32_t(size), "AnimationMixer");
}

template <class T>
void AnimationMixer<T>::operator delete(void* block) noexcept {
    if (block)
        AnimationMixerDetail::MixerPool()->Free(block);
}

template <class T>
void AnimationMixer<T>::ComputeValue(void* out, PlaybackController*, float, const float* contribution) {
    ComputeMixerWalk<T>(*this, *static_cast<ComputedValue<T>*>(out), contribution);
}

#define ENGINE_ANIMATION_MIXER_INSTANCE(Type) template class AnimationMixer<Type>;
