/*
 * Installs the value operations in the same sequence as RegisterAnimationMixingOperations, except
 * that the mixers come from a single call and the resource handles get no separate step after the
 * computed values.
 */
#include "GameEngine/app/ComputedValueRegistration.h"

#include "GameEngine/animation/mixing/AnimationMixer.h"
#include "GameEngine/animation/values/ValueMetaOperations.h"
#include "GameEngine/audio/SoundEventName.h"
#include "GameEngine/chores/AnimOrChore.h"

void RegisterComputedValueOperations() {
    InstallValueOperationsBeforeMixers();
    InstallAnimationMixerOperations();
    InstallValueOperationsAfterMixers();
    InstallComputedValueCreation<AnimOrChore>();
    InstallComputedValueCreation<SoundEventName<0>>();
    InstallComputedValueCreation<SoundEventName<2>>();
    InstallComputedValueCreation<SoundEventName<1>>();
}
