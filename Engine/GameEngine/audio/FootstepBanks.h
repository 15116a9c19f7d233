#pragma once

// Footstep sounds by floor material, as agents' footstep settings store
// them: the older bank lists sound files, the newer one names sound events.

#include "GameEngine/audio/SoundData.h"
#include "GameEngine/audio/SoundEventName.h"
#include "GameEngine/audio/SoundFootsteps.h"
#include "GameEngine/containers/DCArray.h"
#include "GameEngine/containers/Map.h"
#include "GameEngine/handles/HandleBase.h"
#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/meta/TypeName.h"

#include <cstdint>

// Materials order by their number.
inline bool operator<(const SoundFootsteps::EnumMaterial& a, const SoundFootsteps::EnumMaterial& b) {
    return a.mVal < b.mVal;
}

namespace FootSteps {

class FootstepBank {
public:
    DCArray<Handle<SoundData>> mSounds;
    Map<SoundFootsteps::EnumMaterial, DCArray<Handle<SoundData>>> mMaterialFootsteps;
    // Run-time only: the last pick and the next sound by material.
    int32_t mLastPick = 0;
    Map<SoundFootsteps::EnumMaterial, int> mNextSound;
};

} // namespace FootSteps

namespace Footsteps2 {

class FootstepBank {
public:
    SoundEventName<0> mEventName;
    Map<SoundFootsteps::EnumMaterial, SoundEventName<0>> mMaterialMap;
};

} // namespace Footsteps2

ENGINE_TYPE_NAME(FootSteps::FootstepBank, "class FootSteps::FootstepBank");
ENGINE_TYPE_NAME(Footsteps2::FootstepBank, "class Footsteps2::FootstepBank");

// "mSounds", "mMaterialFootsteps".
template <>
struct MetaClassBuilder<FootSteps::FootstepBank> {
    static void Build(MetaClassDescription& description);
};
// "mEventName", "mMaterialMap".
template <>
struct MetaClassBuilder<Footsteps2::FootstepBank> {
    static void Build(MetaClassDescription& description);
};
