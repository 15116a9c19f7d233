#pragma once

// One line of a language database ("lang"): its name and ids, its alias,
// its voice and animation, its text in each localisation, and the single
// text of a resolved entry. Lines live in their database's map and are never
// made or freed through their description; a "lang" handle finds its line
// among the registered databases by the line's resource name. Main thread.

#include "GameEngine/animation/values/Animation.h"
#include "GameEngine/audio/SoundData.h"
#include "GameEngine/containers/DCArray.h"
#include "GameEngine/core/Ptr.h"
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
    eLanguageLine_Resolved = 0x40, // LanguageRes only; not named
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

    // The resolved text of a resolved entry; otherwise the local that best
    // matches the mask (LocalizeInfo::MatchScore, the earliest of equal
    // scores). Null when there is none.
    const LanguageResLocal* GetBestLocal(const LocalizeInfo& mask) const;
    // The local whose mask equals `mask`; null when none.
    const LanguageResLocal* GetExactLocal(const LocalizeInfo& mask) const;
    // GetExactLocal; failing that, with `create` and unless resolved, a new
    // empty local of that mask.
    LanguageResLocal* FindOrAddLocal(const LocalizeInfo& mask, bool create);
    // The exact or best local's texts; empty without one.
    String GetPrefix(const LocalizeInfo& mask, bool exact) const;
    String GetText(const LocalizeInfo& mask, bool exact) const;
    // max("Timed Text Min Seconds", "Timed Text Seconds Per Letter" x the
    // best text's length in bytes).
    float GetTextDuration(const LocalizeInfo& mask) const;

    // mhVoiceData when it names a file, else "<alias or id>.wav"; with
    // ensureLoaded a generated one that does not load gives the empty
    // mhVoiceData instead.
    Handle<SoundData> GetVoiceHandle(bool ensureLoaded) const;
    // Seconds of GetVoiceHandle(true); 0 when it does not load.
    float GetVoiceLength() const;
    // Empty with "No Anim"; mhAnimation when it names a file, else
    // "<id>.anm", or "<alias>.anm" when the alias is another id.
    Handle<Animation> GetAnimationHandle() const;

    // A silent line without a length reads one from the first complete
    // acting command among the braced sections of its best text: its
    // "linelength", when above 0, becomes mLengthOverride and stays.
    void ApplyLineLengthCommand(const LocalizeInfo& mask);
    // The override; else the dialog wave's length that the sound system
    // knows; else the voice file's; else the text duration.
    float GetLength(const LocalizeInfo& mask);

    // Every member back to empty, and detached from its handle.
    void Reset();

    // The entry's text in a language (an id of LanguageIdFromName),
    // replacing the one it had; the first text added is the resolved one too.
    void SetText(uint32_t language, const String& text);
    // Marks the entry resolved and answers its one text.
    LanguageResLocal& MakeResolved();
    bool IsResolved() const { return (mFlags.mFlags & eLanguageLine_Resolved) != 0; }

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

private:
    void Detach();
};

ENGINE_CLASS_TYPE_NAME(LanguageResLocal);
ENGINE_TYPE_NAME(RecordingUtils::EnumRecordingStatus, "class RecordingUtils::EnumRecordingStatus");
ENGINE_CLASS_TYPE_NAME(LanguageRes);

// The names of the flag words: LanguageRes's list, and LanguageResource's,
// the same without "No Anim".
MetaFlagDescription* GetLanguageLineFlagNames();
MetaFlagDescription* GetLanguageResourceFlagNames();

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

extern template class DCArray<LanguageResLocal>;
extern template struct DCArrayMeta<LanguageResLocal>;
