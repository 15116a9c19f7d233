#include "GameEngine/particles/VfxGroup.h"

#include "GameEngine/containers/DCArray.h"
#include "GameEngine/core/Color.h"
#include "GameEngine/meta/MetaMathTypes.h"
#include "GameEngine/particles/ParticleEnums.h"
#include "GameEngine/particles/ParticleKeys.h"
#include "GameEngine/particles/SceneParticleSet.h"
#include "GameEngine/properties/PropertySet.h"

void VfxGroup::BuildModuleProperties(PropertySet& set) {
    namespace K = ParticleKeys;
    const DCArray<Handle<PropertySet>> noSets;
    set.SetKeyValue(K::kVFXProperties, noSets);
    set.SetKeyValue<int32_t>(K::kVFXPropertiesIndex, -1);
    set.SetKeyValue(K::kVFXGroupProperties, noSets);
    set.SetKeyValue<int32_t>(K::kVFXGroupPropertiesIndex, -1);
    set.SetKeyValue(K::kEnableType, EnumEmittersEnableType());
    set.SetKeyValue(K::kEmittersTriggerEnable, EnumEmitterTriggerEnable());
    set.SetKeyValue(K::kSpawnAutomatic, false);
    set.SetKeyValue(K::kEmittersEnabled, true);
    for (const Symbol* key : {&K::kEmittersSpawnDelay, &K::kSpawnDelay})
        set.SetKeyValue(*key, -1.0f);
    set.SetKeyValue(K::kSpawnDelayRandomScale, 0.0f);
    set.SetKeyValue(K::kEmittersSpawnVolumeOffset, Vector3());
    set.SetKeyValue(K::kEmittersLocalPosition, Vector3());
    for (const Symbol* key : {&K::kEmittersLocalSpace, &K::kEmittersInheritAgentScale, &K::kEmittersRenderDepthTest,
                              &K::kEmittersSoftDepthTest, &K::kEmittersRenderLayer, &K::kEmittersMaxParticles})
        set.SetKeyValue<int32_t>(*key, -1);
    for (const Symbol* key :
         {&K::kEmittersEffectScale, &K::kEmittersEffectScaleRand, &K::kEmittersTimeScale,
          &K::kEmittersTeleportThreshold, &K::kEmittersFadeNearStart, &K::kEmittersFadeNearEnd,
          &K::kEmittersFadeFarStart, &K::kEmittersFadeFarEnd, &K::kEmittersSpawnBurstDuration,
          &K::kEmittersGlobalAlpha, &K::kEmittersGlobalSpeedWeight})
        set.SetKeyValue(*key, -1.0f);
    set.SetKeyValue(K::kEmittersGlobalTint, Color(1.0f, 1.0f, 1.0f, 1.0f));
    set.SetKeyValue(K::kEmittersParticleGroup, Symbol());
    set.SetKeyValue(K::kEmittersLightingGroup, Symbol());
    // The emitter's own key, held here as a number.
    for (const Symbol* key : {&K::kEmitterLightingEnable, &K::kEmittersPreRoll, &K::kEmittersForceLinearDepthWrite})
        set.SetKeyValue<int32_t>(*key, -1);
}

VfxGroup::~VfxGroup() { Detach(); }

void VfxGroup::JoinSet(SceneParticleSet& set) { set.AddVfxGroup(this); }

void VfxGroup::LeaveSet(SceneParticleSet& set) { set.RemoveVfxGroup(this); }
