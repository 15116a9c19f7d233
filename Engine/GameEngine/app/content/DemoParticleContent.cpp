#include "DemoParticleContent.h"

#include "DemoContentFiles.h"

#include "GameEngine/chores/Chore.h"
#include "GameEngine/handles/ObjectCacheManager.h"
#include "GameEngine/particles/ParticleAffector.h"
#include "GameEngine/particles/ParticleEmitter.h"
#include "GameEngine/particles/ParticleKeys.h"
#include "GameEngine/particles/ParticleProperties.h"
#include "GameEngine/particles/VfxGroup.h"
#include "GameEngine/render/resources/ParticleSprite.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/render/resources/K3Texture.h"
#include "GameEngine/scene/AgentModules.h"

namespace DemoParticle {

uint32_t GlowTexel(uint32_t x, uint32_t y) {
    const bool bInner = x >= 1 && x <= 2 && y >= 1 && y <= 2;
    return bInner ? kGlowInner : kGlowOuter;
}

uint32_t SparkTexel(uint32_t x, uint32_t y) {
    const bool bInner = x >= 1 && x <= 2 && y >= 1 && y <= 2;
    return bInner ? kSparkInner : kSparkOuter;
}

namespace {

// The properties with their one animation and texture. The embedded chore
// goes into the object cache, made here when the tool has none yet.
bool WriteProperties(const std::string& folder) {
    ObjectCacheManager* const ownCache = ObjectCacheManager::Get() ? nullptr : new ObjectCacheManager();
    bool bWritten = false;
    // The properties find the chore type by its extension; the cache frees
    // the chore through it.
    MetaClassDescription* const choreType = GetMetaClassDescription<Chore>();
    {
        ParticleProperties glow;
        glow.mName = kLampGlowName;
        ParticleProperties::Animation& flicker = *glow.mAnimations.AddElement();
        flicker.mName = Symbol(kLampGlowAnimation);
        flicker.mDataFlags.mFlags = ParticleProperties::Animation::kDataFlag_Chore;
        if (auto* const chore = static_cast<Chore*>(choreType->New())) {
            chore->mLength = kFlickerLength;
            ParticleProperties::CreateEmbeddedChore(&glow, &flicker.mhChore, chore, flicker.mName);
        }
        glow.mpTextures[0] = new K3Texture();
        glow.mTextureFlags.mFlags = 1u;
        glow.mTextureCount = 1;
        bWritten = flicker.mhChore.GetHandleObjectPointer() &&
                   FillArgbTexture(*glow.mpTextures[0], kGlowTextureSide, kGlowTextureSide, &GlowTexel) &&
                   WriteObject(folder, kLampGlowName, glow);
    }
    delete ownCache;
    return bWritten;
}

// A module's default set, every key at its default, under the module's name.
bool WriteModuleSet(const std::string& folder, const char* module, void (*build)(PropertySet&)) {
    PropertySet* const moduleSet = new PropertySet();
    build(*moduleSet);
    const bool bWritten = WriteObject(folder, module, *moduleSet);
    delete moduleSet;
    return bWritten;
}

} // namespace

bool WriteLampGlow(const std::string& folder) {
    bool bWritten = WriteProperties(folder);
    const char* const module = AgentModules::GetFileName(AgentModules::eParticleEmitter);
    bWritten = WriteModuleSet(folder, module, &ParticleEmitter::BuildModuleProperties) && bWritten;

    PropertySet* const emitterClass = new PropertySet();
    emitterClass->AddParent(Handle<PropertySet>(Symbol(module)));
    emitterClass->SetKeyValue(Symbol(kPropertiesKey), Handle<ParticleProperties>(Symbol(kLampGlowName)));
    bWritten = WriteObject(folder, kEmitterClass, *emitterClass) && bWritten;
    delete emitterClass;
    return bWritten;
}

namespace {

// A property set of the module's set as parent, the keys as `fill` sets
// them, written under the name.
template <class Fill>
bool WriteClass(const std::string& folder, const char* name, const char* module, const Fill& fill) {
    PropertySet* const set = new PropertySet();
    set->AddParent(Handle<PropertySet>(Symbol(module)));
    fill(*set);
    const bool bWritten = WriteObject(folder, name, *set);
    delete set;
    return bWritten;
}

// Sparks of twenty an emitter spawned over one burst, living a second or so,
// drifting from the emitter's place beside the group's node and rising; at
// full intensity and alpha (a bucket halves the spawn colour).
void FillSparkKeys(PropertySet& set, const SparkEmitter& emitter) {
    namespace K = ParticleKeys;
    set.SetKeyValue(K::kEmitterLocalPosition, emitter.mLocalPosition);
    set.SetKeyValue(K::kEmitterSpawnBurstDuration, kSparkBurstDuration);
    set.SetKeyValue(K::kEmitterProperties, Handle<ParticleProperties>(Symbol(kSparkProperties)));
    set.SetKeyValue(K::kEmitterSprite, Handle<ParticleSprite>(Symbol(kSparkSprite)));
    set.SetKeyValue(K::kEmitterParticleGroup, Symbol(kSparkGroup));
    set.SetKeyValue(K::kEmitterMaxParticles, kSparkMaxParticles);
    set.SetKeyValue(K::kEmitterSpawnRate, -1.0f);
    set.SetKeyValue(K::kEmitterPPLifespanMin, kSparkLifespanMin);
    set.SetKeyValue(K::kEmitterPPLifespanMax, kSparkLifespanMax);
    set.SetKeyValue(K::kEmitterSpawnVolumeSize, Vector3(1.2f, 0.2f, 1.2f));
    set.SetKeyValue(K::kEmitterSpawnAngle, Vector2(0.0f, 60.0f));
    set.SetKeyValue(K::kEmitterPPSpeedMin, 0.2f);
    set.SetKeyValue(K::kEmitterPPSpeedMax, 0.6f);
    set.SetKeyValue(K::kEmitterGlobalAcceleration, Vector3(0.0f, 1.2f, 0.0f));
    set.SetKeyValue(K::kEmitterPPScaleMin, 0.3f);
    set.SetKeyValue(K::kEmitterPPScaleMax, 0.5f);
    set.SetKeyValue(K::kEmitterPPIntensityMin, 2.0f);
    set.SetKeyValue(K::kEmitterPPIntensityMax, 2.0f);
    set.SetKeyValue(K::kEmitterPPAlphaMin, 2.0f);
    set.SetKeyValue(K::kEmitterPPAlphaMax, 2.0f);
}

} // namespace

bool WriteLampSparks(const std::string& folder) {
    bool bWritten = WriteOpaqueTexture(folder, kSparkTexture, "spark", kSparkTextureSide, kSparkTextureSide,
                                       &SparkTexel);
    ParticleSprite sprite;
    sprite.mName = String("spark");
    sprite.mhTexture[0] = Handle<K3Texture>(Symbol(kSparkTexture));
    sprite.mBlendMode = BlendMode(eBlendMode_Alpha);
    ParticleSprite::Animation* const glint = sprite.mAnimations.AddElement();
    glint->mName = Symbol("glint");
    glint->mFrameCount = 1;
    bWritten = WriteObject(folder, kSparkSprite, sprite) && bWritten;
    {
        ParticleProperties sparks;
        sparks.mName = kSparkProperties;
        bWritten = WriteObject(folder, kSparkProperties, sparks) && bWritten;
    }
    const char* const emitterModule = AgentModules::GetFileName(AgentModules::eParticleEmitter);
    DCArray<Handle<PropertySet>> emitterSets;
    for (const SparkEmitter& emitter : kSparkEmitters) {
        bWritten = WriteClass(folder, emitter.mpClass, emitterModule,
                              [&](PropertySet& set) { FillSparkKeys(set, emitter); }) &&
                   bWritten;
        emitterSets.PushBack(Handle<PropertySet>(Symbol(emitter.mpClass)));
    }

    const char* const groupModule = AgentModules::GetFileName(AgentModules::eVfxGroup);
    bWritten = WriteModuleSet(folder, groupModule, &VfxGroup::BuildModuleProperties) && bWritten;
    bWritten = WriteClass(folder, kSparkGroupClass, groupModule, [&](PropertySet& set) {
                   set.SetKeyValue(ParticleKeys::kVFXProperties, emitterSets);
                   set.SetKeyValue(ParticleKeys::kSpawnAutomatic, true);
                   set.SetKeyValue(ParticleKeys::kSpawnDelay, kSparkRetriggerDelay);
               }) && bWritten;

    const char* const affectorModule = AgentModules::GetFileName(AgentModules::eParticleAffector);
    bWritten = WriteModuleSet(folder, affectorModule, &ParticleAffector::BuildModuleProperties) && bWritten;
    // The plane faces up (the agent's +Z turned onto +Y): what falls below
    // the water dies.
    bWritten = WriteClass(folder, kWaterKillPlaneClass, affectorModule, [](PropertySet& set) {
                   EnumParticleAffectorType type;
                   type.mVal = EnumParticleAffectorType::eParticleAffector_KillPlane;
                   set.SetKeyValue(ParticleKeys::kAffectorType, type);
                   Set<Symbol> groups;
                   groups.insert(Symbol(kSparkGroup));
                   set.SetKeyValue(ParticleKeys::kAffectorGroups, groups);
               }) && bWritten;
    return bWritten;
}

} // namespace DemoParticle
