#pragma once

// One line of a legacy language database ("langres"): its id, speaker
// prefix, text, animation and voice files, sharing and animation switches
// and flags. Lines live in their database's map (LanguageDatabase); a
// "langres" handle, named "<id>.langres", finds its line in the current
// database. References (Ptr) are counted but never free it: its database
// does. Main thread.

#include "GameEngine/animation/values/Animation.h"
#include "GameEngine/audio/SoundData.h"
#include "GameEngine/core/Ptr.h"
#include "GameEngine/core/String.h"
#include "GameEngine/handles/HandleBase.h"
#include "GameEngine/language/LanguageRes.h"
#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/meta/MetaValueTypes.h"
#include "GameEngine/meta/Symbol.h"

#include <cstdint>
#include <memory>

class LanguageResource {
public:
    static constexpr const char* kExtension = "langres";

    // Bits of CopyFields' mask.
    enum Field : uint32_t {
        eField_Prefix = 0x1,
        eField_Text = 0x2,
        eField_Animation = 0x4,
        eField_VoiceData = 0x8,
        eField_Flags = 0x10,
        eField_Shared = 0x20,
        eField_AllowSharing = 0x40,
    };

    LanguageResource() = default;

    const String& GetPrefix() const { return mPrefix; }
    const String& GetText() const { return mText; }
    // The resource name "<id>.langres".
    Symbol GetResName() const { return mName; }

    // Each setter stores its value, marks the line modified and lets the
    // text be scanned for its length again.
    void SetID(int32_t id);
    // Trimmed.
    void SetPrefix(const String& prefix);
    // Every "\r\n", then every "\r", made "\n"; then trimmed.
    void SetText(const String& text);
    void SetAnimation(const Handle<Animation>& animation);
    void SetVoiceData(const Handle<SoundData>& voice);
    void SetShared(bool bShared);
    void SetAllowSharing(bool bAllowSharing);
    void SetNoAnim(bool bNoAnim);
    void SetFlags(const Flags& flags);
    // On also lets the text be scanned again; off only clears the mark.
    void SetModified(bool bModified);
    bool IsModified() const { return mbModified; }
    void ClearModified() { mbModified = false; }

    // Copies the fields `mask` chooses (Field bits) from the source, the
    // prefix and text tidied as their setters do; each marks the line.
    void CopyFields(const LanguageResource& source, uint32_t mask);
    // Ids, names, texts, handles (HandleBase::Equals), switches and flags.
    bool IsEqual(const LanguageResource& other) const;

    // mhVoiceData when it names a file; else "<id>.wav" when that loads;
    // else the empty mhVoiceData.
    Handle<SoundData> GetVoiceHandle() const;
    // Seconds of GetVoiceHandle; 0 when none loads.
    float GetVoiceLength() const;
    // Empty with mbNoAnim; mhAnimation when it names a file, else
    // "<id>.anm".
    Handle<Animation> GetAnimationHandle() const;
    float GetTextDuration() const;
    // A silent line's "linelength" (read once from the first complete acting
    // command of its braced sections, the prefix as speaker), when above 0;
    // else the voice's length when the voice loads; else the text duration.
    float GetLength();

    friend void PtrModifyRefCount(LanguageResource* resource, int32_t delta) { resource->mRefCount.Adjust(delta); }
    int32_t GetRefCount() const { return mRefCount.Get(); }

    // Operation 74: the members, then the name follows mId and the line is
    // marked modified with its text to be scanned again.
    static int32_t Serialize(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                             void* stream);

    int32_t mId = 0;
    String mPrefix;
    String mText;
    Handle<Animation> mhAnimation;
    Handle<SoundData> mhVoiceData;
    bool mShared = false;
    bool mAllowSharing = true;
    bool mbNoAnim = false;
    // Made by the voice playback from the text; never stored, not owned.
    Animation* mpLipsyncAnimation = nullptr;
    Flags mFlags;

    // Not stored.
    Symbol mName;

private:
    void Touch();

    bool mbModified = false;
    bool mbLengthScanned = false;
    float mCachedLength = -1.0f;
    RefCount mRefCount;
};

// Owns one LanguageResource, made with that type's defaults and destroyed
// with the holder: the editable copy a dialog line's proxy keeps.
class LanguageResourceHolder {
public:
    LanguageResourceHolder() : mpResource(std::make_unique<LanguageResource>()) {}

    LanguageResource& Get() const { return *mpResource; }

private:
    std::unique_ptr<LanguageResource> mpResource;
};

ENGINE_CLASS_TYPE_NAME(LanguageResource);

// Extension "langres"; flags 0x2000000; never made or deleted through the
// description; operations 2, 3, 11, 18, 19, 25 and 74.
template <>
struct MetaClassBuilder<LanguageResource> {
    static const MetaObjectOperations* GetObjectOperations();
    static void Build(MetaClassDescription& description);
};
