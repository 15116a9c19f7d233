/*
 * Loads, saves and frees a particle resource whose animations may carry an inline chore and
 * samples, and whose texture slots may carry a texture. The described members go through the
 * default meta operations first, because their flags tell which parts follow in the stream. The
 * walk then handles those parts: a read creates each object before filling it, while a write or a
 * finish pass works on the objects already held. Chores are handed to the object cache under a
 * name made from the owner and the animation. Clearing releases everything and runs both before a
 * read and at destruction.
 */
#include "GameEngine/particles/ParticleProperties.h"

#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/handles/HandleObjectInfo.h"
#include "GameEngine/handles/ObjectCacheManager.h"
#include "GameEngine/meta/MetaMathTypes.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaStream.h"
#include "GameEngine/particles/ParticlePropertySamples.h"
#include "GameEngine/render/resources/K3Texture.h"
#include "GameEngine/resources/ResourceAddress.h"

#include <cinttypes>
#include <cstddef>
#include <cstdio>
#include <iterator>

// Pairs with the extern template declaration in the header, so the array's code is generated in
// this one translation unit.
template class DCArray<ParticleProperties::Animation>;

namespace {

constexpr const char* kChoreExtension = "chore";

// The chore type is the chore layer's; it is found by its extension.
MetaClassDescription* ChoreDescription() { return FindMetaClassDescriptionByExtension(kChoreExtension); }

// Runs the part's own operation, else the default, and folds the result:
// anything but success makes the whole fail.
void RunPart(void* object, MetaClassDescription* description, int32_t id, void* stream, int32_t& result) {
    // Two ids are expected here: anything other than Serialize falls back to the default finish
    // operation.
    const MetaOperation fallback = id == eMetaOpSerialize ? &MetaOperation_Serialize : &MetaOperation_SerializeFinish;
    // A missing object or description counts as a failure, so a part whose flag is set but which
    // is null fails the whole. Success is not written to the result, so an earlier failure stays.
    if (!object || !description || PerformMetaOperation(object, description, nullptr, id, fallback, stream) != eMetaOp_Succeed)
        result = eMetaOp_Fail;
}

// The walk over the embedded parts for Serialize and SerializeFinish.
int32_t WalkParts(ParticleProperties& properties, int32_t id, MetaStream& stream, int32_t result) {
    // False for the whole finish pass, even on a reading stream. Otherwise finishing would replace
    // the parts just read with new, empty ones.
    const bool bReading = id == eMetaOpSerialize && stream.IsReading();
    MetaClassDescription* const chore = ChoreDescription();
    // The stream order is set here: for each animation its chore and then its samples, and after
    // all animations the textures by slot. Reading and writing share this walk, so a change of
    // order makes existing data unreadable. A failed part does not end the loop.
    for (int32_t i = 0; i < properties.mAnimations.GetSize(); ++i) {
        ParticleProperties::Animation& animation = properties.mAnimations[i];
        if (animation.mDataFlags.mFlags & ParticleProperties::Animation::kDataFlag_Chore) {
            if (bReading) {
                void* const object = chore ? chore->New() : nullptr;
                // Kept apart from the overall result, so that an earlier failure does not throw
                // away a chore that was read well, and so that this failure deletes just this
                // object.
                int32_t choreResult = eMetaOp_Succeed;
                RunPart(object, chore, id, &stream, choreResult);
                if (choreResult == eMetaOp_Succeed) {
                    // Ownership of the object passes on here; this function must not delete it
                    // afterwards.
                    ParticleProperties::CreateEmbeddedChore(&properties, &animation.mhChore, object, animation.mName);
                } else {
                    if (object)
                        chore->Delete(object);
                    result = eMetaOp_Fail;
                }
            } else {
                RunPart(animation.mhChore.GetHandleObjectPointer(), chore, id, &stream, result);
            }
        }
        if (animation.mDataFlags.mFlags & ParticleProperties::Animation::kDataFlag_Samples) {
            if (bReading) {
                // The animation does not free its samples itself, so the old table must go before
                // the pointer is replaced.
                delete animation.mpSamples;
                animation.mpSamples = new ParticlePropertySamples;
            }
            RunPart(animation.mpSamples, GetMetaClassDescription<ParticlePropertySamples>(), id, &stream, result);
        }
    }
    // Both bounds apply, so a count above four cannot index past the array. With count 2 and flags
    // 0x5, slot 0 is handled, slot 1 is skipped for its clear bit, and slot 2 is not reached
    // although its bit is set.
    for (int32_t slot = 0; slot < properties.mTextureCount && slot < ParticleProperties::kTextureSlotCount; ++slot) {
        if (!(properties.mTextureFlags.mFlags & (1u << slot)))
            continue;
        if (bReading) {
            delete properties.mpTextures[slot];
            properties.mpTextures[slot] = new K3Texture;
        }
        RunPart(properties.mpTextures[slot], GetMetaClassDescription<K3Texture>(), id, &stream, result);
    }
    return result;
}

} // namespace

// Needed because destroying the animations and the raw texture pointers would free neither samples
// nor textures.
ParticleProperties::~ParticleProperties() { ClearAnimations(); }

// Pointers are nulled and handles cleared as they are released, so a repeated call finds nothing
// left to free. The texture count and the name keep their values.
void ParticleProperties::ClearAnimations() {
    ObjectCacheManager* const cache = ObjectCacheManager::Get();
    for (int32_t i = 0; i < mAnimations.GetSize(); ++i) {
        Animation& animation = mAnimations[i];
        delete animation.mpSamples;
        animation.mpSamples = nullptr;
        // Takes off the dirty mark that CreateEmbeddedChore set, while the handle still leads to
        // the cache entry.
        if (HandleObjectInfo* const info = animation.mhChore.GetHandleObjectInfo())
            info->SetDirty(false);
        if (cache)
            cache->ReleaseAndFree(animation.mhChore);
        animation.mhChore.Clear();
    }
    // A texture's destructor takes it off the upload queue it may be on.
    for (K3Texture*& texture : mpTextures) {
        delete texture;
        texture = nullptr;
    }
    mTextureFlags.mFlags = 0;
    // Must come after the loop: the elements hold the only pointers to their samples and do not
    // free them.
    mAnimations.Truncate(0);
}

// The texture count is not consulted, so a slot at or above it but below four still answers with
// its pointer.
K3Texture* ParticleProperties::GetTexture(int32_t slot) const {
    return slot >= 0 && slot < kTextureSlotCount ? mpTextures[slot] : nullptr;
}

int32_t ParticleProperties::FindAnimation(Symbol name) const {
    for (int32_t i = 0; i < mAnimations.GetSize(); ++i)
        if (mAnimations[i].mName == name)
            return i;
    return -1;
}

// Two 64-bit decimals of up to 20 digits, the colon and the terminator need 42 characters, so the
// buffer cannot cut the name short. Owner address 4096 and CRC 255 give "4096:255.chore". Because
// the address is part of the name, it holds for this object in this run and is no lasting
// identifier.
void MakeEmbeddedChoreName(const ParticleProperties* owner, String* out, Symbol name) {
    char text[64];
    std::snprintf(text, sizeof(text), "%" PRIu64 ":%" PRIu64, uint64_t(reinterpret_cast<uintptr_t>(owner)),
                  name.GetCRC());
    *out = String(text);
    if (!out->GetExtension().EqualsNoCase(String(kChoreExtension)))
        out->SetExtension(kChoreExtension);
}

void ParticleProperties::CreateEmbeddedChore(const ParticleProperties* owner, Handle<Chore>* out, void* chore,
                                             Symbol name) {
    MetaClassDescription* const description = ChoreDescription();
    String choreName;
    MakeEmbeddedChoreName(owner, &choreName, name);
    // Chore is only forward-declared here, so its name is reached through the described member's
    // offset. The member must be a String. The same name serves for the cache address below.
    if (MetaMemberDescription* const member = description ? description->FindMember("mName") : nullptr)
        *reinterpret_cast<String*>(static_cast<char*>(chore) + member->mOffset) = choreName;
    // Whatever the handle referred to is let go first, so it stays empty if registration is not
    // possible.
    out->Clear();
    ObjectCacheManager* const cache = ObjectCacheManager::Get();
    if (!cache || !description) {
        // The chore was passed in to be owned, so without a cache it is deleted here through its
        // description.
        if (description)
            description->Delete(chore);
        return;
    }
    const ResourceAddress address = ResourceAddress::ConstructFromStringWithType(choreName, eResourceAddress_QbCache);
    *out = cache->AddCachedObject(address, chore, description);
    if (HandleObjectInfo* const info = out->GetHandleObjectInfo())
        info->SetDirty(true);
}

int32_t ParticleProperties::MetaOperation_Serialize(void* object, MetaClassDescription* description,
                                                    MetaMemberDescription* member, void* userData) {
    auto& properties = *static_cast<ParticleProperties*>(object);
    auto& stream = *static_cast<MetaStream*>(userData);
    // Has to precede the default read, which fills the animations and flags anew; the old samples,
    // chores and textures must be released while they can still be found.
    if (stream.IsReading())
        properties.ClearAnimations();
    // The leading :: selects the default operation. Without it the name would mean this function,
    // which would call itself.
    int32_t result = ::MetaOperation_Serialize(object, description, member, userData);
    // A read that stopped part-way may have left any count behind too.
    if (stream.IsReading() && (properties.mTextureCount < 0 || properties.mTextureCount > kTextureSlotCount)) {
        // Saved before the reset so that the message can name the refused value: a count of 7 is
        // reported as 7, while the member becomes 4 and the flags 0.
        const int32_t count = properties.mTextureCount;
        properties.mTextureCount = kTextureSlotCount;
        properties.mTextureFlags.mFlags = 0;
        return stream.RefuseRead("particle properties", "texture count %d is outside 0 to %d", count,
                                 kTextureSlotCount);
    }
    // The parts are walked only when the members came through whole, since their flags decide
    // which bytes come next.
    if (result != eMetaOp_Succeed || stream.HasError())
        return eMetaOp_Fail;
    return WalkParts(properties, eMetaOpSerialize, stream, result);
}

int32_t ParticleProperties::MetaOperation_SerializeFinish(void* object, MetaClassDescription* description,
                                                          MetaMemberDescription* member, void* userData) {
    // Unlike Serialize, the parts are walked even if the default operation failed; that failure is
    // carried in as the starting result and cannot turn back into success.
    const int32_t result = ::MetaOperation_SerializeFinish(object, description, member, userData);
    return WalkParts(*static_cast<ParticleProperties*>(object), eMetaOpSerializeFinish,
                     *static_cast<MetaStream*>(userData), result == eMetaOp_Succeed ? eMetaOp_Succeed : eMetaOp_Fail);
}

// The user data must point to a String; it is dereferenced unchecked.
int32_t ParticleProperties::MetaOperation_SetObjectName(void* object, MetaClassDescription*, MetaMemberDescription*,
                                                        void* userData) {
    static_cast<ParticleProperties*>(object)->mName = *static_cast<const String*>(userData);
    return eMetaOp_Succeed;
}

void MetaClassBuilder<ParticleProperties::AnimationParams>::Build(MetaClassDescription& description) {
    using A = ParticleProperties::AnimationParams;
    static MetaMemberDescription members[2];
    const ContainerMeta::MemberLayout layout[] = {
        {"mPositionMin", uint32_t(offsetof(A, mPositionMin)), 0, GetMetaClassDescription<Vector3>()},
        {"mPositionMax", uint32_t(offsetof(A, mPositionMax)), 0, GetMetaClassDescription<Vector3>()},
    };
    // Layout and storage must grow together; a member added to just one of them stops the build.
    static_assert(std::size(layout) == std::size(members));
    ContainerMeta::AddMembers(description, members, layout, uint32_t(std::size(layout)));
}

// The samples pointer and the chore handle are left undescribed. The flags are described in their
// place, and WalkParts uses them to find which of the two to handle.
void MetaClassBuilder<ParticleProperties::Animation>::Build(MetaClassDescription& description) {
    using A = ParticleProperties::Animation;
    static MetaMemberDescription members[3];
    const ContainerMeta::MemberLayout layout[] = {
        {"mName", uint32_t(offsetof(A, mName)), 0, GetMetaClassDescription<Symbol>()},
        {"mParams", uint32_t(offsetof(A, mParams)), 0, GetMetaClassDescription<ParticleProperties::AnimationParams>()},
        {"mDataFlags", uint32_t(offsetof(A, mDataFlags)), 0, GetMetaClassDescription<Flags>()},
    };
    static_assert(std::size(layout) == std::size(members));
    ContainerMeta::AddMembers(description, members, layout, uint32_t(std::size(layout)));
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
// The texture pointers are not described, so the default operations pass them by and WalkParts
// handles them from the flags and count.
void MetaClassBuilder<ParticleProperties>::Build(MetaClassDescription& description) {
    using P = ParticleProperties;
    static MetaMemberDescription members[4];
    static MetaOperationDescription operations[3]{};
    const ContainerMeta::MemberLayout layout[] = {
        {"mName", META_MEMBER_OFFSET(P, mName), 0, GetMetaClassDescription<String>()},
        {"mTextureFlags", META_MEMBER_OFFSET(P, mTextureFlags), 0, GetMetaClassDescription<Flags>()},
        {"mTextureCount", META_MEMBER_OFFSET(P, mTextureCount), 0, GetMetaClassDescription<int32_t>()},
        {"mAnimations", META_MEMBER_OFFSET(P, mAnimations), 0, GetMetaClassDescription<DCArray<P::Animation>>()},
    };
    static_assert(std::size(layout) == std::size(members));
    description.mpExt = P::kExtension;
    ContainerMeta::AddMembers(description, members, layout, uint32_t(std::size(layout)));
    // Each operation has its own static record; installing another one means enlarging the array.
    ContainerMeta::Install(description, operations[0], eMetaOpSetObjectName, &P::MetaOperation_SetObjectName);
    ContainerMeta::Install(description, operations[1], eMetaOpSerialize, &P::MetaOperation_Serialize);
    ContainerMeta::Install(description, operations[2], eMetaOpSerializeFinish, &P::MetaOperation_SerializeFinish);
}
#pragma GCC diagnostic pop
