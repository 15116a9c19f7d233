#pragma once

// The typed mixers: AnimationMixer<T> is the animated value that stands in
// a target's place when several controllers drive it. Its ComputeValue
// computes every active contribution at its own controller's time and
// merges the results into one ComputedValue<T> record by the walk of
// AnimationMixerWalk.h and the rules of T (AnimationMixerRules.h). The
// controller and time it is given are ignored; the contribution scales
// every contribution's weight. Mixers come from the "AnimationMixerBase"
// pool and are destroyed through their (deleting) destructor; meta
// operation 7 of a value type makes one.
//
// The mixers of this folder's value types are instantiated in
// AnimationMixer.cpp; higher folders instantiate theirs with
// ENGINE_ANIMATION_MIXER_INSTANCE (AnimationMixerImpl.h).

#include "GameEngine/animation/mixing/AnimationMixerGlue.h"
#include "GameEngine/animation/values/AnimationMixerBase.h"
#include "GameEngine/meta/MetaClassDescription.h"

#include <cstdint>

class String;
class Symbol;
struct Color;
struct LocationInfo;
struct PhonemeKey;
struct Polar;
struct Quaternion;
struct ScriptEnum;
struct Transform;
struct Vector3;

template <class T>
class AnimationMixer final : public AnimationMixerBase {
public:
    MetaClassDescription* GetValueType() const override { return ::GetMetaClassDescription<T>(); }
    // `out` is a ComputedValue<T>. With no active contribution only its
    // contribution is written (0).
    void ComputeValue(void* out, PlaybackController* controller, float time, const float* contribution) override;
    MetaClassDescription* GetMetaClassDescription() const override {
        return ::GetMetaClassDescription<AnimationMixer>();
    }

    // From the mixer pool; null when it is exhausted.
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;
    // In place (the description's Construct and CopyConstruct).
    static void* operator new(size_t, void* place) noexcept { return place; }
    static void operator delete(void*, void*) noexcept {}
};

#define ENGINE_ANIMATION_MIXER_LOW_TYPES(X)                                                         \
    X(float) X(int32_t) X(bool) X(Vector3) X(Quaternion) X(Transform) X(Color) X(Polar) X(Symbol)    \
    X(String) X(PhonemeKey) X(LocationInfo) X(ScriptEnum)

#define ENGINE_ANIMATION_MIXER_EXTERN(Type) extern template class AnimationMixer<Type>;
ENGINE_ANIMATION_MIXER_LOW_TYPES(ENGINE_ANIMATION_MIXER_EXTERN)

// Installs operation 7 on the descriptions of this folder's value types.
void InstallAnimationMixerOperations();
