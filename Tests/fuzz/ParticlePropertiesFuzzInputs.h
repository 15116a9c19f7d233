#pragma once

// What the particle-properties fuzzer does with one input, shared with the
// test that replays its saved inputs: the bytes are a meta stream holding
// one "particle" file. Bytes that do not open as a stream are left alone.
// Whatever the read answers, no texture stands outside the four slots, the
// texture count is within 0 to 4, and clearing leaves no chore in the
// cache. The caller sets up the handle registry and the object cache.

#include "../metastream/MetaStreamTestSupport.h"

#include "GameEngine/chores/Chore.h"
#include "GameEngine/handles/ObjectCacheManager.h"
#include "GameEngine/particles/ParticleProperties.h"
#include "GameEngine/particles/ParticlePropertySamples.h"
#include "GameEngine/render/resources/K3Texture.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ParticlePropertiesFuzz {

// The embedded parts' types, found by the reader through the registry.
inline void RegisterTypes() {
    GetMetaClassDescription<Chore>();
    GetMetaClassDescription<K3Texture>();
    GetMetaClassDescription<ParticlePropertySamples>();
    GetMetaClassDescription<ParticleProperties>();
}

// False when a read breaks the rules above.
inline bool ReadParticlePropertiesInput(const uint8_t* bytes, size_t size) {
    const MetaStreamTest::Bytes file(bytes, bytes + size);
    ParticleProperties properties;
    MetaStream_Binary stream;
    if (!stream.Open(MetaStreamTest::StreamOf(file), MetaStream::eMetaStream_Read))
        return true;
    MetaSerializeFull(&stream, &properties, GetMetaClassDescription<ParticleProperties>());
    stream.Close();
    if (properties.mTextureCount < 0 || properties.mTextureCount > ParticleProperties::kTextureSlotCount)
        return false;
    std::vector<ResourceAddress> chores;
    for (int32_t i = 0; i < properties.mAnimations.GetSize(); ++i)
        if (properties.mAnimations[i].mhChore.GetHandleObjectInfo())
            chores.push_back(properties.mAnimations[i].mhChore.GetObjectResourceAddress());
    properties.ClearAnimations();
    ObjectCacheManager* const cache = ObjectCacheManager::Get();
    for (const ResourceAddress& address : chores)
        if (cache && cache->HasCachedObject(address))
            return false;
    return true;
}

} // namespace ParticlePropertiesFuzz
