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

// An alpha-blended sprite over the texture whose one animation shows its one
// frame.
bool WriteStillSprite(const std::string& folder, const char* fileName, const char* name, const char* texture,
                      const char* animation) {
    ParticleSprite sprite;
    sprite.mName = String(name);
    sprite.mhTexture[0] = Handle<K3Texture>(Symbol(texture));
    sprite.mBlendMode = BlendMode(eBlendMode_Alpha);
    ParticleSprite::Animation* const still = sprite.mAnimations.AddElement();
    still->mName = Symbol(animation);
    still->mFrameCount = 1;
    return WriteObject(folder, fileName, sprite);
}

// The glow's texels with their alpha, and a sprite of one frame over them.
bool WriteGlowSprite(const std::string& folder) {
    bool bWritten = false;
    {
        K3Texture texture;
        bWritten = FillArgbTexture(texture, kGlowTextureSide, kGlowTextureSide, &GlowTexel);
        texture.mAlphaMode = K3Texture::eTxAlphaBlend;
        texture.SetName(String("lamp_glow"));
        bWritten = bWritten && WriteObject(folder, kLampGlowTexture, texture);
    }
    return WriteStillSprite(folder, kLampGlowSprite, "lamp_glow", kLampGlowTexture, "lit") && bWritten;
}

} // namespace

bool WriteLampGlow(const std::string& folder) {
    bool bWritten = WriteProperties(folder);
    bWritten = WriteGlowSprite(folder) && bWritten;
    const char* const module = AgentModules::GetFileName(AgentModules::eParticleEmitter);
    bWritten = WriteModuleSet(folder, module, &ParticleEmitter::BuildModuleProperties) && bWritten;

    PropertySet* const emitterClass = new PropertySet();
    emitterClass->AddParent(Handle<PropertySet>(Symbol(module)));
    emitterClass->SetKeyValue(Symbol(kPropertiesKey), Handle<ParticleProperties>(Symbol(kLampGlowName)));
    // Still particles at the lamp, each living one flicker.
    namespace K = ParticleKeys;
    emitterClass->SetKeyValue(K::kEmitterSprite, Handle<ParticleSprite>(Symbol(kLampGlowSprite)));
    emitterClass->SetKeyValue(K::kEmitterMaxParticles, kLampGlowMaxParticles);
    emitterClass->SetKeyValue(K::kEmitterPPLifespanMin, kFlickerLength);
    emitterClass->SetKeyValue(K::kEmitterPPLifespanMax, kFlickerLength);
    emitterClass->SetKeyValue(K::kEmitterPreRoll, true);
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

// How the spark sprite's particles spawn and rise, in count mode (the most
// alive over the longest life a second).
struct RisingLook {
    const char* mpGroup;
    int32_t mMaxParticles;
    float mLifespanMin, mLifespanMax;
    Vector3 mVolume;
    Vector2 mAngle;
    float mSpeedMin, mSpeedMax;
    Vector3 mAcceleration;
    float mScaleMin, mScaleMax;
};

// The look's keys, at full intensity and alpha (a bucket halves the spawn
// colour).
void FillRisingKeys(PropertySet& set, const RisingLook& look) {
    namespace K = ParticleKeys;
    set.SetKeyValue(K::kEmitterProperties, Handle<ParticleProperties>(Symbol(kSparkProperties)));
    set.SetKeyValue(K::kEmitterSprite, Handle<ParticleSprite>(Symbol(kSparkSprite)));
    set.SetKeyValue(K::kEmitterParticleGroup, Symbol(look.mpGroup));
    set.SetKeyValue(K::kEmitterMaxParticles, look.mMaxParticles);
    set.SetKeyValue(K::kEmitterSpawnRate, -1.0f);
    set.SetKeyValue(K::kEmitterPPLifespanMin, look.mLifespanMin);
    set.SetKeyValue(K::kEmitterPPLifespanMax, look.mLifespanMax);
    set.SetKeyValue(K::kEmitterSpawnVolumeSize, look.mVolume);
    set.SetKeyValue(K::kEmitterSpawnAngle, look.mAngle);
    set.SetKeyValue(K::kEmitterPPSpeedMin, look.mSpeedMin);
    set.SetKeyValue(K::kEmitterPPSpeedMax, look.mSpeedMax);
    set.SetKeyValue(K::kEmitterGlobalAcceleration, look.mAcceleration);
    set.SetKeyValue(K::kEmitterPPScaleMin, look.mScaleMin);
    set.SetKeyValue(K::kEmitterPPScaleMax, look.mScaleMax);
    set.SetKeyValue(K::kEmitterPPIntensityMin, 2.0f);
    set.SetKeyValue(K::kEmitterPPIntensityMax, 2.0f);
    set.SetKeyValue(K::kEmitterPPAlphaMin, 2.0f);
    set.SetKeyValue(K::kEmitterPPAlphaMax, 2.0f);
}

// Sparks of twenty an emitter spawned over one burst, living a second or so,
// drifting from the emitter's place beside the group's node and rising.
void FillSparkKeys(PropertySet& set, const SparkEmitter& emitter) {
    constexpr RisingLook kSparks{kSparkGroup, kSparkMaxParticles, kSparkLifespanMin, kSparkLifespanMax,
                                 Vector3(1.2f, 0.2f, 1.2f), Vector2(0.0f, 60.0f), 0.2f, 0.6f,
                                 Vector3(0.0f, 1.2f, 0.0f), 0.3f, 0.5f};
    FillRisingKeys(set, kSparks);
    set.SetKeyValue(ParticleKeys::kEmitterLocalPosition, emitter.mLocalPosition);
    set.SetKeyValue(ParticleKeys::kEmitterSpawnBurstDuration, kSparkBurstDuration);
}

} // namespace

bool WriteLampSparks(const std::string& folder) {
    bool bWritten = WriteOpaqueTexture(folder, kSparkTexture, "spark", kSparkTextureSide, kSparkTextureSide,
                                       &SparkTexel);
    bWritten = WriteStillSprite(folder, kSparkSprite, "spark", kSparkTexture, "glint") && bWritten;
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

bool WriteChimneyEmbers(const std::string& folder) {
    // Smaller than the sparks, steady and slow, from a box over the
    // chimney's mouth.
    constexpr RisingLook kEmbers{kEmberGroup, kEmberMaxParticles, kEmberLifespanMin, kEmberLifespanMax,
                                 Vector3(1.0f, 0.3f, 1.0f), Vector2(0.0f, 45.0f), 0.1f, 0.3f,
                                 kEmberDrift, 0.2f, 0.3f};
    const char* const emitterModule = AgentModules::GetFileName(AgentModules::eParticleEmitter);
    return WriteClass(folder, kEmberClass, emitterModule, [&](PropertySet& set) {
        FillRisingKeys(set, kEmbers);
        set.SetKeyValue(ParticleKeys::kEmitterGlobalTint, kEmberTint);
        set.SetKeyValue(ParticleKeys::kEmitterPreRoll, true);
    });
}

} // namespace DemoParticle
