/*
 * Instantiates the animation mixers for the sound event names and AnimOrChore, and installs their
 * creation operations when called.
 */
#include "GameEngine/app/AnimationMixerInstances.h"

#include "GameEngine/animation/mixing/AnimationMixerImpl.h"
#include "GameEngine/audio/SoundEventName.h"
#include "GameEngine/chores/AnimOrChore.h"

// Both specializations must stand before the instantiations below, which would otherwise use the
// primary rules.
template <int32_t kKind>
struct AnimationMixerRules<SoundEventName<kKind>> : AnimationMixerPickRules<SoundEventName<kKind>> {};
template <>
struct AnimationMixerRules<AnimOrChore> : AnimationMixerPickRules<AnimOrChore> {};

// One list drives instantiation and installation, so a type added here gets both.
#define ENGINE_HIGHER_ANIMATION_MIXER_TYPES(X) X(SoundEventName<0>) X(SoundEventName<1>) X(SoundEventName<2>) X(AnimOrChore)

ENGINE_HIGHER_ANIMATION_MIXER_TYPES(ENGINE_ANIMATION_MIXER_INSTANCE)

void InstallHigherAnimationMixerOperations() {
#define ENGINE_HIGHER_ANIMATION_MIXER_INSTALL(Type) InstallAnimationMixerCreation<Type>();
    ENGINE_HIGHER_ANIMATION_MIXER_TYPES(ENGINE_HIGHER_ANIMATION_MIXER_INSTALL)
#undef ENGINE_HIGHER_ANIMATION_MIXER_INSTALL
}
