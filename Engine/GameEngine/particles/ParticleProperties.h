#pragma once

// A particle properties resource ("particle"): how particles look over time.
// A name, up to four textures and named animations, each of which may carry
// a chore stored inline (registered with the object cache as an in-memory
// chore when read) and a table of sampled values. The properties own their
// textures and samples; the handle in each animation is the only hold they
// keep on its chore. Main thread only.

#include "GameEngine/containers/DCArray.h"
#include "GameEngine/core/String.h"
#include "GameEngine/core/Vector.h"
#include "GameEngine/handles/HandleBase.h"
#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/meta/MetaValueTypes.h"
#include "GameEngine/meta/Symbol.h"
#include "GameEngine/meta/TypeName.h"

#include <cstdint>

class Chore;
class K3Texture;
class ParticlePropertySamples;

class ParticleProperties {
public:
    static constexpr const char* kExtension = "particle";
    static constexpr int32_t kTextureSlotCount = 4;

    // The position range an animation spans; zero in a new animation.
    struct AnimationParams {
        Vector3 mPositionMin;
        Vector3 mPositionMax;
    };

    struct Animation {
        static constexpr uint32_t kDataFlag_Chore = 0x1;
        static constexpr uint32_t kDataFlag_Samples = 0x2;

        Animation() = default;
        // Releases the chore handle; the samples are the properties' to free.
        ~Animation() = default;

        Symbol mName;
        AnimationParams mParams;
        Flags mDataFlags;
        ParticlePropertySamples* mpSamples = nullptr;   // not owned here
        Handle<Chore> mhChore;
    };

    ParticleProperties() = default;
    ~ParticleProperties();
    ParticleProperties(const ParticleProperties&) = delete;
    ParticleProperties& operator=(const ParticleProperties&) = delete;

    // Frees every animation's samples and lets go of its chore (the cache
    // entry goes when nobody else refers to it), deletes the textures and
    // empties the animations.
    void ClearAnimations();

    // The texture in the slot; null when empty or outside 0 to 3.
    K3Texture* GetTexture(int32_t slot) const;
    // The index of the first animation of that name; -1 when none.
    int32_t FindAnimation(Symbol name) const;

    // Names the chore after its owner and animation, registers it with the
    // object cache as an in-memory chore and gives its handle, marked dirty.
    // The cache owns the chore from then on.
    static void CreateEmbeddedChore(const ParticleProperties* owner, Handle<Chore>* out, void* chore, Symbol name);

    // Serialize and SerializeFinish: the described members, then each
    // animation's chore and samples and each texture its flags name. A read
    // refuses a texture count above 4 and first clears what the properties
    // held.
    static int32_t MetaOperation_Serialize(void* object, MetaClassDescription* description,
                                           MetaMemberDescription* member, void* userData);
    static int32_t MetaOperation_SerializeFinish(void* object, MetaClassDescription* description,
                                                 MetaMemberDescription* member, void* userData);
    // "mName" becomes the given String.
    static int32_t MetaOperation_SetObjectName(void* object, MetaClassDescription* description,
                                               MetaMemberDescription* member, void* userData);

    String mName;
    K3Texture* mpTextures[kTextureSlotCount] = {};
    DCArray<Animation> mAnimations;
    Flags mTextureFlags;
    int32_t mTextureCount = kTextureSlotCount;
    int32_t mReserved = 0;
};

// The name an embedded chore is registered under: the owner's address in
// decimal, ":", the animation name's CRC in decimal, then ".chore".
void MakeEmbeddedChoreName(const ParticleProperties* owner, String* out, Symbol name);

ENGINE_CLASS_TYPE_NAME(ParticleProperties);
ENGINE_TYPE_NAME(ParticleProperties::AnimationParams, "struct ParticleProperties::AnimationParams");
ENGINE_TYPE_NAME(ParticleProperties::Animation, "struct ParticleProperties::Animation");

extern template class DCArray<ParticleProperties::Animation>;

// "mPositionMin", "mPositionMax".
template <>
struct MetaClassBuilder<ParticleProperties::AnimationParams> {
    static void Build(MetaClassDescription& description);
};
// "mName", "mParams", "mDataFlags".
template <>
struct MetaClassBuilder<ParticleProperties::Animation> {
    static void Build(MetaClassDescription& description);
};
// "mName", "mTextureFlags", "mTextureCount", "mAnimations".
template <>
struct MetaClassBuilder<ParticleProperties> {
    static void Build(MetaClassDescription& description);
};
