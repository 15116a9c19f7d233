/*
 * Keeps one legacy line: changes to it, the voice, animation and length worked out from it, and
 * the operations its handles call. The field setters end in Touch, which marks the line modified
 * and lets GetLength scan the text again; code that writes the public members directly gets
 * neither. Loading a line reads no file but looks its resource name up in the current database. A
 * length comes first from a silent line's acting command, then from the voice, then from the size
 * of the text.
 */
#include "GameEngine/language/LanguageResource.h"

#include "GameEngine/animation/values/AnimationInstancing.h"
#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/handles/HandleObjectInfo.h"
#include "GameEngine/handles/ResourceMetaOperations.h"
#include "GameEngine/language/LanguageDatabase.h"
#include "GameEngine/language/LanguageLineSupport.h"
#include "GameEngine/language/VoiceLinePlayback.h"
#include "GameEngine/meta/MetaOperations.h"

#include <cstddef>
#include <iterator>

namespace {

String Trimmed(const String& text) {
    String trimmed = text;
    trimmed.Trim();
    return trimmed;
}

int32_t PlayResource(void* object, MetaClassDescription*, MetaMemberDescription*, void* record) {
    if (!object || !record)
        return eMetaOp_Fail;
    return VoiceLinePlayback::PlayLanguageResource(*static_cast<LanguageResource*>(object),
                                                   *static_cast<AnimationInstancing*>(record));
}

// Without an object the answer is 0 seconds and still a success; only a missing output fails.
int32_t GetResourceLength(void* object, MetaClassDescription*, MetaMemberDescription*, void* outSeconds) {
    if (!outSeconds)
        return eMetaOp_Fail;
    *static_cast<float*>(outSeconds) = object ? static_cast<LanguageResource*>(object)->GetLength() : 0.0f;
    return eMetaOp_Succeed;
}

// Not read from a stream: the line comes from the current database.
int32_t LoadResource(void*, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    auto* const request = static_cast<ResourceLoadRequest*>(userData);
    if (!request)
        return eMetaOp_Fail;
    const Handle<LanguageDatabase> current = LanguageDatabase::GetCurrent();
    LanguageDatabase* const database = current.IsEmpty() ? nullptr : current.Get();
    // The Ptr is dropped at once and the raw pointer kept, which works because references never
    // free a line; its database does. A missing database and a missing line both reach
    // AnswerLineLoad as null.
    LanguageResource* const resource = database ? database->FindResourceByResName(request->mName).Get() : nullptr;
    return LanguageLine::AnswerLineLoad(request, resource, "LanguageResource");
}

constexpr MetaObjectOperations kResourceOperations = LanguageLine::MakeObjectOperations<LanguageResource>();

} // namespace

void LanguageResource::Touch() {
    mbModified = true;
    mbLengthScanned = false;
}

// The name must move with the id, since handles find the line by it: id 1234 gives "1234.langres".
void LanguageResource::SetID(int32_t id) {
    mId = id;
    mName = LanguageLine::NumberedName(id, kExtension);
    Touch();
}

void LanguageResource::SetPrefix(const String& prefix) {
    mPrefix = Trimmed(prefix);
    Touch();
}

void LanguageResource::SetText(const String& text) {
    // Line endings are converted before trimming, so Trim meets no "\r" at either end.
    mText = Trimmed(LanguageLine::NormalizeLineEndings(text));
    Touch();
}

void LanguageResource::SetAnimation(const Handle<Animation>& animation) {
    mhAnimation = animation;
    Touch();
}

void LanguageResource::SetVoiceData(const Handle<SoundData>& voice) {
    mhVoiceData = voice;
    Touch();
}

void LanguageResource::SetShared(bool bShared) {
    mShared = bShared;
    Touch();
}

void LanguageResource::SetAllowSharing(bool bAllowSharing) {
    mAllowSharing = bAllowSharing;
    Touch();
}

void LanguageResource::SetNoAnim(bool bNoAnim) {
    mbNoAnim = bNoAnim;
    Touch();
}

void LanguageResource::SetFlags(const Flags& flags) {
    mFlags = flags;
    Touch();
}

void LanguageResource::SetModified(bool bModified) {
    if (bModified)
        Touch();
    else
        mbModified = false;
}

// Mask 0x3 takes the prefix and text alone, and 0 leaves the line unmarked. The id and mbNoAnim
// have no bit, so they keep this line's values.
void LanguageResource::CopyFields(const LanguageResource& source, uint32_t mask) {
    if (mask & eField_Prefix)
        SetPrefix(source.mPrefix);
    if (mask & eField_Text)
        SetText(source.mText);
    if (mask & eField_Animation)
        SetAnimation(source.mhAnimation);
    if (mask & eField_VoiceData)
        SetVoiceData(source.mhVoiceData);
    if (mask & eField_Flags)
        SetFlags(source.mFlags);
    if (mask & eField_Shared)
        SetShared(source.mShared);
    if (mask & eField_AllowSharing)
        SetAllowSharing(source.mAllowSharing);
}

// The modified mark, cached length, reference count and lipsync pointer are left out, so lines of
// the same content are equal whatever has been done with them.
bool LanguageResource::IsEqual(const LanguageResource& other) const {
    return mId == other.mId && mName == other.mName && mPrefix == other.mPrefix && mText == other.mText &&
           mhAnimation.Equals(other.mhAnimation) && mhVoiceData.Equals(other.mhVoiceData) &&
           mShared == other.mShared && mAllowSharing == other.mAllowSharing && mbNoAnim == other.mbNoAnim &&
           mFlags.mFlags == other.mFlags.mFlags;
}

Handle<SoundData> LanguageResource::GetVoiceHandle() const {
    if (!mhVoiceData.IsEmpty())
        return mhVoiceData;
    const Handle<SoundData> named =
        LanguageLine::NumberedHandle(mId, SoundData::kExtension, GetMetaClassDescription<SoundData>());
    // Id 1234 tries "1234.wav". When that does not load, mhVoiceData is returned, known to be
    // empty at this point, so the caller gets no handle to a voice that failed.
    return named.EnsureLoaded() ? named : mhVoiceData;
}

float LanguageResource::GetVoiceLength() const { return LanguageLine::SoundLength(GetVoiceHandle()); }

Handle<Animation> LanguageResource::GetAnimationHandle() const {
    if (mbNoAnim)
        return Handle<Animation>();
    if (!mhAnimation.IsEmpty())
        return mhAnimation;
    // Unlike the numbered voice, this file is not tried first, so the handle may name an animation
    // that does not load.
    return LanguageLine::NumberedHandle(mId, Animation::kExtension, GetMetaClassDescription<Animation>());
}

float LanguageResource::GetTextDuration() const { return LanguageLine::TextDuration(mText.size()); }

float LanguageResource::GetLength() {
    // The scan runs once per change: Touch clears mbLengthScanned, and it is set below even when
    // no command was found, so the text is not parsed at each call.
    if ((mFlags.mFlags & eLanguageLine_IsSilent) && !mbLengthScanned) {
        // A value of -1 means no length. Resetting it first stops a command that has since left
        // the text from still counting. A command of 2.5 stores 2.5, which is returned before any
        // voice is loaded; one of 0 leaves -1 and falls through to the voice.
        mCachedLength = -1.0f;
        const float length = LanguageLine::ReadLineLengthCommand(mText, mPrefix);
        if (length > 0.0f)
            mCachedLength = length;
        mbLengthScanned = true;
    }
    if (mCachedLength > 0.0f)
        return mCachedLength;
    // Once the voice loads, its length is the answer whatever it is; the text duration serves only
    // when no voice loads.
    const Handle<SoundData> voice = GetVoiceHandle();
    if (voice.EnsureLoaded())
        return GetVoiceLength();
    return GetTextDuration();
}

int32_t LanguageResource::Serialize(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                                    void* stream) {
    const int32_t result = MetaOperation_Serialize(object, description, member, stream);
    auto* const resource = static_cast<LanguageResource*>(object);
    // The generic operation fills mId through the description, past SetID, so the name has to be
    // rebuilt here. This happens whatever the result, and object must not be null.
    resource->SetID(resource->mId);
    // The pointer is among the described members but belongs to the running game, so no value may
    // outlast this call; the voice playback makes it again.
    resource->mpLipsyncAnimation = nullptr;
    return result;
}

// ---- Description -------------------------------------------------------------------

const MetaObjectOperations* MetaClassBuilder<LanguageResource>::GetObjectOperations() {
    return &kResourceOperations;
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
void MetaClassBuilder<LanguageResource>::Build(MetaClassDescription& description) {
    using R = LanguageResource;
    // These are static because the description is handed their addresses and outlives this call.
    // Six shared operations and Serialize make up the seven.
    static MetaOperationDescription shared[6]{};
    static MetaOperationDescription serialize{};
    static MetaMemberDescription members[10];
    MetaClassDescription* const boolType = GetMetaClassDescription<bool>();
    MetaClassDescription* const stringType = GetMetaClassDescription<String>();
    const ContainerMeta::MemberLayout layout[] = {
        {"mId", uint32_t(offsetof(R, mId)), 0, GetMetaClassDescription<int32_t>()},
        {"mPrefix", uint32_t(offsetof(R, mPrefix)), 0, stringType},
        {"mText", uint32_t(offsetof(R, mText)), 0, stringType},
        {"mhAnimation", uint32_t(offsetof(R, mhAnimation)), 0, GetMetaClassDescription<Handle<Animation>>()},
        {"mhVoiceData", uint32_t(offsetof(R, mhVoiceData)), 0, GetMetaClassDescription<Handle<SoundData>>()},
        {"mShared", uint32_t(offsetof(R, mShared)), 0, boolType},
        {"mAllowSharing", uint32_t(offsetof(R, mAllowSharing)), 0, boolType},
        {"mbNoAnim", uint32_t(offsetof(R, mbNoAnim)), 0, boolType},
        {"mpLipsyncAnimation", uint32_t(offsetof(R, mpLipsyncAnimation)), 0, GetSharedPtrDescription()},
        {"mFlags", uint32_t(offsetof(R, mFlags)), MemberFlag_FlagType, GetMetaClassDescription<Flags>()},
    };
    // AddMembers gets its count from layout while members provides the room, so an entry added to
    // only one of them must stop the build.
    static_assert(std::size(layout) == std::size(members));
    description.mFlags |= kMetaFlagNeverPreloaded;
    description.mpExt = R::kExtension;
    LanguageLine::InstallLineOperations(description, shared, &PlayResource, &GetResourceLength, &LoadResource);
    ContainerMeta::Install(description, serialize, eMetaOpSerialize, &LanguageResource::Serialize);
    ContainerMeta::AddMembers(description, members, layout, uint32_t(std::size(layout)));
    // Index 9 is mFlags, the last entry of layout. If the entries are reordered this index must
    // follow, or the flag names land on another member.
    members[9].mpNamedValues = GetLanguageResourceFlagNames();
}
#pragma GCC diagnostic pop
