#pragma once

// One line of a language database ("lang"): its name and ids, its voice and
// animation, its text in each language and the text resolved for the game's
// language. Lines live in their database's map and are never made or freed
// through their description; a "lang" handle finds its line among the
// loaded databases by the line's resource name. Main thread.

#include "GameEngine/animation/values/Animation.h"
#include "GameEngine/audio/SoundData.h"
#include "GameEngine/containers/DCArray.h"
#include "GameEngine/core/String.h"
#include "GameEngine/handles/HandleBase.h"
#include "GameEngine/meta/LocalizeInfo.h"
#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/meta/MetaValueTypes.h"
#include "GameEngine/meta/Symbol.h"

#include <cstdint>

class HandleObjectInfo;

// The text of a line in one language.
class LanguageResLocal {
public:
    String mPrefix;
    String mText;
    LocalizeInfo mLocalInfo;
};

namespace RecordingUtils {

class EnumRecordingStatus : public EnumBase {
public:
    enum : int32_t {
        eNotRecorded = 0,
        eSentToStudio = 1,
        eRecorded = 2,
        eDelivered = 3,
    };
    int32_t mVal = eNotRecorded;
};

} // namespace RecordingUtils

// Bits of the lines' "mFlags" words, with their names in the descriptions.
enum LanguageLineFlag : uint32_t {
    eLanguageLine_Synthesized = 0x1,
    eLanguageLine_LipsyncIgnoreText = 0x2,
    eLanguageLine_HideSubtitles = 0x4,
    eLanguageLine_IsVoiced = 0x8,
    eLanguageLine_IsSilent = 0x10,
    eLanguageLine_NoAnim = 0x20,   // LanguageRes only
};

class LanguageRes {
public:
    static constexpr const char* kExtension = "lang";

    LanguageRes() = default;
    // A copy is attached to no handle.
    LanguageRes(const LanguageRes& other);
    LanguageRes& operator=(const LanguageRes& other);
    // A line still attached to a handle leaves it, so the handle never
    // points at a freed line; the handle looks it up again when asked.
    ~LanguageRes();

    // The line's text in a language (an id of LanguageIdFromName), replacing
    // the one it had; the first text added is the resolved one too.
    void SetText(uint32_t language, const String& text);
    // mResolvedLocalData becomes the local data that best matches the
    // language word (LocalizeInfo::MatchScore, the first of equal scores);
    // a line without local data keeps what it has.
    void Resolve(uint32_t wantedLocalization);
    // mLengthOverride when above 0, else the voice data's length; 0 when
    // neither gives one.
    float GetLength() const;
    // The voice; the stored name keeps no text to form one from, so a line
    // without a voice has none.
    Handle<SoundData> GetSoundData() const { return mhVoiceData; }

    Symbol mResName;
    uint32_t mID = 0;
    uint32_t mIDAlias = 0;
    Handle<Animation> mhAnimation;
    Handle<SoundData> mhVoiceData;
    DCArray<LanguageResLocal> mLocalData;
    float mLengthOverride = 0.0f;
    LanguageResLocal mResolvedLocalData;
    RecordingUtils::EnumRecordingStatus mRecordingStatus;
    Flags mFlags;

    // The record the line is attached under (operation 72); not owned.
    HandleObjectInfo* mpHandleInfo = nullptr;
};

// A free-standing voice line ("langres"), found through the current
// language database. After every serialise its name is "<mId>.langres".
class LanguageResource {
public:
    static constexpr const char* kExtension = "langres";

    float GetLength() const;
    // The voice, else the sound named after the resource ("<mId>.wav").
    Handle<SoundData> GetSoundData() const;

    // Each stores its value and marks the resource as modified.
    void SetAnimation(const Handle<Animation>& animation);
    void SetVoiceData(const Handle<SoundData>& voice);
    void SetNoAnim(bool bNoAnim);
    void SetFlags(const Flags& flags);
    bool IsModified() const { return mbModified; }

    int32_t mId = 0;
    String mPrefix;
    String mText;
    Handle<Animation> mhAnimation;
    Handle<SoundData> mhVoiceData;
    bool mShared = false;
    bool mAllowSharing = false;
    bool mbNoAnim = false;
    // Made by the language services from the text; never stored, not owned.
    Animation* mpLipsyncAnimation = nullptr;
    Flags mFlags;

    // Not stored.
    Symbol mName;
    bool mbModified = false;
};

ENGINE_CLASS_TYPE_NAME(LanguageResLocal);
ENGINE_TYPE_NAME(RecordingUtils::EnumRecordingStatus, "class RecordingUtils::EnumRecordingStatus");
ENGINE_CLASS_TYPE_NAME(LanguageRes);
ENGINE_CLASS_TYPE_NAME(LanguageResource);

// "mPrefix", "mText", "mLocalInfo"; description flag 0x8.
template <>
struct MetaClassBuilder<LanguageResLocal> {
    static void Build(MetaClassDescription& description);
};

// "Not Recorded" 0, "Sent To Studio" 1, "Recorded" 2, "Delivered" 3.
template <>
struct MetaClassBuilder<RecordingUtils::EnumRecordingStatus> {
    static void Build(MetaClassDescription& description);
};

// Extension "lang"; flags 0x2000008; ten members ending in the named flag
// word; never made or deleted through the description; operations 2, 3,
// 11, 13, 15, 18, 19, 25, 72 and 73.
template <>
struct MetaClassBuilder<LanguageRes> {
    static const MetaObjectOperations* GetObjectOperations();
    static void Build(MetaClassDescription& description);
};

// Extension "langres"; flags 0x2000000; never made or deleted through the
// description; operations 2, 3, 11, 18, 19, 25 and 74.
template <>
struct MetaClassBuilder<LanguageResource> {
    static const MetaObjectOperations* GetObjectOperations();
    static void Build(MetaClassDescription& description);
};

extern template class DCArray<LanguageResLocal>;
extern template struct DCArrayMeta<LanguageResLocal>;
