/*
 * Fills in the blending and value operations on the engine's type descriptions.
 * RegisterAnimationMixingOperations drives it: one group of value operations goes in before the
 * mixers and another after them, then come the computed values of four types from the higher
 * folders, and last the mixers of the resource handles. The value types get their mixers through
 * one template call each, and nothing is kept in this code.
 */
#include "GameEngine/app/AnimationMixingRegistration.h"

#include "GameEngine/animation/mixing/AnimationMixer.h"
#include "GameEngine/animation/mixing/SkeletonPoseMixer.h"
#include "GameEngine/animation/values/LocationInfo.h"
#include "GameEngine/animation/values/SkeletonPose.h"
#include "GameEngine/animation/values/ValueMetaOperations.h"
#include "GameEngine/containers/ComputedValue.h"
#include "GameEngine/audio/SoundEventName.h"
#include "GameEngine/chores/AnimOrChore.h"
#include "GameEngine/core/Color.h"
#include "GameEngine/core/String.h"
#include "GameEngine/core/Transform.h"
#include "GameEngine/meta/PhonemeKey.h"
#include "GameEngine/meta/ScriptEnum.h"
#include "GameEngine/meta/Symbol.h"

namespace {

// Operation 7 on the value types, in start-up order.
void InstallMixerCreation() {
    // A type left out of this list gets no mixer from this function, so a new animated value type
    // needs its own line here and the header that defines it above.
    InstallAnimationMixerCreation<Vector3>();
    InstallAnimationMixerCreation<Quaternion>();
    InstallAnimationMixerCreation<Transform>();
    InstallAnimationMixerCreation<float>();
    InstallAnimationMixerCreation<int32_t>();
    InstallAnimationMixerCreation<bool>();
    InstallAnimationMixerCreation<String>();
    InstallAnimationMixerCreation<Symbol>();
    InstallAnimationMixerCreation<Color>();
    InstallAnimationMixerCreation<AnimOrChore>();
    InstallAnimationMixerCreation<PhonemeKey>();
    InstallAnimationMixerCreation<Polar>();
    InstallAnimationMixerCreation<SkeletonPose>();
    InstallAnimationMixerCreation<SoundEventName<0>>();
    InstallAnimationMixerCreation<SoundEventName<2>>();
    InstallAnimationMixerCreation<SoundEventName<1>>();
    InstallAnimationMixerCreation<LocationInfo>();
    InstallAnimationMixerCreation<ScriptEnum>();
}

} // namespace

void RegisterAnimationMixingOperations() {
    InstallValueOperationsBeforeMixers();
    InstallMixerCreation();
    InstallValueOperationsAfterMixers();
    // The computed values of the higher layers' types.
    InstallComputedValueCreation<AnimOrChore>();
    InstallComputedValueCreation<SoundEventName<0>>();
    InstallComputedValueCreation<SoundEventName<2>>();
    InstallComputedValueCreation<SoundEventName<1>>();
    RegisterHandleMixerCreation();
}
