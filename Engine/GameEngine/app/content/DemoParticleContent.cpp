#include "DemoParticleContent.h"

#include "DemoContentFiles.h"

#include "GameEngine/chores/Chore.h"
#include "GameEngine/handles/ObjectCacheManager.h"
#include "GameEngine/particles/ParticleProperties.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/render/resources/K3Texture.h"
#include "GameEngine/scene/AgentModules.h"

namespace DemoParticle {

uint32_t GlowTexel(uint32_t x, uint32_t y) {
    const bool bInner = x >= 1 && x <= 2 && y >= 1 && y <= 2;
    return bInner ? kGlowInner : kGlowOuter;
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

} // namespace

bool WriteLampGlow(const std::string& folder) {
    bool bWritten = WriteProperties(folder);
    const char* const module = AgentModules::GetFileName(AgentModules::eParticleEmitter);
    PropertySet* const moduleSet = new PropertySet();
    moduleSet->SetKeyValue(Symbol(kPropertiesKey), Handle<ParticleProperties>());
    bWritten = WriteObject(folder, module, *moduleSet) && bWritten;
    delete moduleSet;

    PropertySet* const emitterClass = new PropertySet();
    emitterClass->AddParent(Handle<PropertySet>(Symbol(module)));
    emitterClass->SetKeyValue(Symbol(kPropertiesKey), Handle<ParticleProperties>(Symbol(kLampGlowName)));
    bWritten = WriteObject(folder, kEmitterClass, *emitterClass) && bWritten;
    delete emitterClass;
    return bWritten;
}

} // namespace DemoParticle
