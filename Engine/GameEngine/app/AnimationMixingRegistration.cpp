#include "GameEngine/app/AnimationMixingRegistration.h"

#include "GameEngine/animation/mixing/AnimationMixer.h"
#include "GameEngine/animation/values/ValueMetaOperations.h"
#include "GameEngine/core/String.h"

namespace {

// Operation 7 on the value types, in start-up order.
void InstallMixerCreation() {
    InstallAnimationMixerCreation<float>();
    InstallAnimationMixerCreation<bool>();
    InstallAnimationMixerCreation<String>();
}

} // namespace

void RegisterAnimationMixingOperations() {
    InstallMixerCreation();
    InstallValueMetaOperations();
}
