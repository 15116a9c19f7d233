#pragma once

// The typed mixers: AnimationMixer<T> is the animated value that stands in
// a target's place when several controllers drive it. Its ComputeValue
// computes every active contribution at its own controller's time and
// merges the results into one ComputedValue<T> record. Mixers come from the
// "AnimationMixerBase" pool and are destroyed through their (deleting)
// destructor; meta operation 7 of a value type makes one.
//
// Mixers of float, bool and text (String) exist; they still blend in list
// order, a float blending each contribution over the ones before by its
// weight, a bool or a text taking the strongest.

#include "GameEngine/animation/mixing/AnimationMixerGlue.h"
#include "GameEngine/animation/values/AnimationMixerBase.h"
#include "GameEngine/core/String.h"
#include "GameEngine/meta/MetaClassDescription.h"

#include <cstdint>

// What a mixer evaluates to; the weight is 0 when nothing contributed.
template <class T>
struct AnimationMixResult {
    T mValue{};
    T mAdditive{};
    float mWeight = 0.0f;
};

template <class T>
class AnimationMixer final : public AnimationMixerBase {
public:
    MetaClassDescription* GetValueType() const override { return ::GetMetaClassDescription<T>(); }
    // Writes the mix: its value with its weight, and its additive part.
    void ComputeValue(void* out, PlaybackController* controller, float time, const float* contribution) override;
    MetaClassDescription* GetMetaClassDescription() const override {
        return ::GetMetaClassDescription<AnimationMixer>();
    }
    AnimationMixResult<T> Evaluate();

    // From the mixer pool; null when it is exhausted.
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;
    // In place (the description's Construct and CopyConstruct).
    static void* operator new(size_t, void* place) noexcept { return place; }
    static void operator delete(void*, void*) noexcept {}
};

extern template class AnimationMixer<float>;
extern template class AnimationMixer<bool>;
extern template class AnimationMixer<String>;

// Installs operation 7 on the float, bool and String descriptions.
void InstallAnimationMixerOperations();
