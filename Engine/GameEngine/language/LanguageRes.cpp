/*
 * Implements one line of a language database: its texts by language mask, the voice and animation
 * found for it, its length, and the description through which the meta system plays, measures and
 * loads it. Text lookups go through GetBestLocal or GetExactLocal, which read mLocalData until the
 * line is resolved and mResolvedLocalData after that. Files come from the line's own handles
 * first, then from its number or its alias's. While a handle record holds the line, mpHandleInfo
 * points back at it; the attach and detach operations set and clear that pointer, and the
 * destructor and Reset break the tie first.
 */
#include "GameEngine/language/LanguageRes.h"

#include "GameEngine/animation/values/AnimationInstancing.h"
#include "GameEngine/audio/SoundSystem.h"
#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/handles/HandleObjectInfo.h"
#include "GameEngine/handles/ResourceMetaOperations.h"
#include "GameEngine/language/LanguageDB.h"
#include "GameEngine/language/LanguageLineSupport.h"
#include "GameEngine/language/VoiceLinePlayback.h"
#include "GameEngine/meta/MetaOperations.h"

#include <cmath>
#include <cstddef>
#include <iterator>

template class DCArray<LanguageResLocal>;
template struct DCArrayMeta<LanguageResLocal>;

namespace {

// 0x2000000: never preloaded. 0x8 is carried for the tools; nothing here
// reads it.
constexpr uint32_t kLineDescriptionFlags = kMetaFlagNeverPreloaded | 0x8;
// A length override this close to 0 is none.
constexpr float kNoLength = 0.000001f;

// Static storage for the enum's linked names and wrapper records, filled when the description of
// the recording status is built.
MetaEnumDescription gRecordingStatusNames[4];
EnumWrapperRecords gRecordingStatusRecords = {};

// The names of a line's flag word, linked last to first as lists are built
// by prepending. LanguageResource's list is the same without "No Anim".
MetaFlagDescription gFlagNames[] = {
    {"Synthesized", eLanguageLine_Synthesized, nullptr},
    {"Lipsync ignore text", eLanguageLine_LipsyncIgnoreText, &gFlagNames[0]},
    {"Hide Subtitles", eLanguageLine_HideSubtitles, &gFlagNames[1]},
    {"Is Voiced", eLanguageLine_IsVoiced, &gFlagNames[2]},
    {"Is Silent", eLanguageLine_IsSilent, &gFlagNames[3]},
    {"No Anim", eLanguageLine_NoAnim, &gFlagNames[4]},
};

// Compares the whole flag word, so two masks with the same language but another differing bit are
// not the same.
bool SameMask(const LocalizeInfo& a, const LocalizeInfo& b) { return a.GetFlags() == b.GetFlags(); }

// ---- LanguageRes operations ------------------------------------------------------

int32_t PlayLine(void* object, MetaClassDescription*, MetaMemberDescription*, void* record) {
    if (!object || !record)
        return eMetaOp_Fail;
    return VoiceLinePlayback::PlayLanguageRes(*static_cast<LanguageRes*>(object),
                                              *static_cast<AnimationInstancing*>(record));
}

// Found again by id, aliases followed, under its database's mask.
int32_t GetLineLength(void* object, MetaClassDescription*, MetaMemberDescription*, void* outSeconds) {
    // Only a missing output fails. A null line, or one whose id is no longer in a database, writes
    // 0 and still succeeds.
    if (!outSeconds)
        return eMetaOp_Fail;
    const auto* const line = static_cast<LanguageRes*>(object);
    LanguageDB* database = nullptr;
    LanguageRes* const found = line ? LanguageDB::FindLanguageRes(line->mID, &database, true) : nullptr;
    *static_cast<float*>(outSeconds) = found && database ? found->GetLength(database->GetLanguageMask()) : 0.0f;
    return eMetaOp_Succeed;
}

// The animation and voice of the line, or of its alias, loaded; a file that
// does not load is skipped.
int32_t LoadLineParts(void* object, MetaClassDescription*, MetaMemberDescription*, void*) {
    LanguageRes* line = static_cast<LanguageRes*>(object);
    if (!line)
        return eMetaOp_Fail;
    // An alias replaces the line entirely: the files loaded are those of the line it names. When
    // that line is not found there is nothing to load, which is no failure.
    if (line->mIDAlias != 0)
        line = LanguageDB::FindLanguageRes(line->mIDAlias, nullptr, true);
    if (!line)
        return eMetaOp_Succeed;
    line->GetAnimationHandle().EnsureLoaded();
    // Asking with true already tries a voice named by number; the second EnsureLoaded is for a
    // voice the line names itself, which GetVoiceHandle returns without loading it.
    line->GetVoiceHandle(true).EnsureLoaded();
    return eMetaOp_Succeed;
}

// Not read from a stream: the line is looked up by name in the databases.
int32_t LoadLine(void*, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    auto* const request = static_cast<ResourceLoadRequest*>(userData);
    if (!request)
        return eMetaOp_Fail;
    LanguageRes* const line = LanguageDB::FindLanguageResByResName(request->mName, nullptr, false);
    return LanguageLine::AnswerLineLoad(request, line, "LanguageRes");
}

// Registers the embedded resources, then ties line and record together. The back pointer is what
// lets Detach find the record when the line goes away before its handle. The result is that of the
// registration alone.
int32_t AttachLine(void* object, MetaClassDescription* description, MetaMemberDescription* member, void* info) {
    const int32_t result = RegisterEmbeddedResources(object, description, member, info);
    auto* const record = static_cast<HandleObjectInfo*>(info);
    if (object && record) {
        static_cast<LanguageRes*>(object)->mpHandleInfo = record;
        record->SetDirty(true);
    }
    return result;
}

// Undoes AttachLine. It also runs from within LanguageRes::Detach, when the record's object
// pointer is set to null, so it must not rely on the record still holding the line.
int32_t DetachLine(void* object, MetaClassDescription* description, MetaMemberDescription* member, void* info) {
    const int32_t result = UnregisterEmbeddedResources(object, description, member, info);
    if (object)
        static_cast<LanguageRes*>(object)->mpHandleInfo = nullptr;
    return result;
}

// Built with no way to make a line and a delete that does nothing, because a line's lifetime is
// its database's.
constexpr MetaObjectOperations kLineOperations = LanguageLine::MakeObjectOperations<LanguageRes>();

} // namespace

// The head of a list is its last array entry, as each entry links to the one before it. Starting
// at 5 gives all six names; starting at 4 leaves out "No Anim". A name added at the end needs the
// first index raised.
MetaFlagDescription* GetLanguageLineFlagNames() { return &gFlagNames[5]; }
MetaFlagDescription* GetLanguageResourceFlagNames() { return &gFlagNames[4]; }

// ---- LanguageRes ------------------------------------------------------------------

LanguageRes::LanguageRes(const LanguageRes& other)
    : mResName(other.mResName),
      mID(other.mID),
      mIDAlias(other.mIDAlias),
      mhAnimation(other.mhAnimation),
      mhVoiceData(other.mhVoiceData),
      mLocalData(other.mLocalData),
      mLengthOverride(other.mLengthOverride),
      mResolvedLocalData(other.mResolvedLocalData),
      mRecordingStatus(other.mRecordingStatus),
      mFlags(other.mFlags) {}

// Copies everything but mpHandleInfo, as does the copy constructor. A record holds one particular
// object, so the target keeps its own tie and a copy starts with none.
LanguageRes& LanguageRes::operator=(const LanguageRes& other) {
    if (this == &other)
        return *this;
    mResName = other.mResName;
    mID = other.mID;
    mIDAlias = other.mIDAlias;
    mhAnimation = other.mhAnimation;
    mhVoiceData = other.mhVoiceData;
    mLocalData = other.mLocalData;
    mLengthOverride = other.mLengthOverride;
    mResolvedLocalData = other.mResolvedLocalData;
    mRecordingStatus = other.mRecordingStatus;
    mFlags = other.mFlags;
    return *this;
}

// The record must let go here, or handles would be left pointing at a destroyed line.
LanguageRes::~LanguageRes() { Detach(); }

// Lets the handle record go of this line; harmless to call twice or on a line never attached.
void LanguageRes::Detach() {
    HandleObjectInfo* const record = mpHandleInfo;
    // A record that by now holds another object is left untouched, so that object is not torn from
    // its handles.
    if (!record || record->GetObject() != this)
        return;
    // The dirty mark set on attaching is cleared while the record still has its object. The record
    // pointer was copied to a local first because the next call clears mpHandleInfo through
    // DetachLine.
    record->SetDirty(false);
    record->SetHandleObjectPointer(nullptr);   // detaches, which forgets the record
    record->ResetLoadState();
    mpHandleInfo = nullptr;
}

// Picks the text entry that suits the mask best. A resolved line has just one, returned whatever
// the mask. The pointer is into this line, and is null when there are no entries or none scores
// above -1.
const LanguageResLocal* LanguageRes::GetBestLocal(const LocalizeInfo& mask) const {
    if (IsResolved())
        return &mResolvedLocalData;
    const LanguageResLocal* best = nullptr;
    int32_t bestScore = -1;
    for (const LanguageResLocal& local : mLocalData) {
        const int32_t score = local.mLocalInfo.MatchScore(mask.GetFlags());
        // Strictly greater, so the first of equal scores wins: scores 0, 2, 2 choose the second
        // entry. Starting at -1 lets a score of 0 be chosen when nothing better exists.
        if (score > bestScore) {
            best = &local;
            bestScore = score;
        }
    }
    return best;
}

// Unlike GetBestLocal, this checks the mask even on a resolved line, and gives null instead of a
// near match.
const LanguageResLocal* LanguageRes::GetExactLocal(const LocalizeInfo& mask) const {
    if (IsResolved())
        return SameMask(mResolvedLocalData.mLocalInfo, mask) ? &mResolvedLocalData : nullptr;
    for (const LanguageResLocal& local : mLocalData)
        if (SameMask(local.mLocalInfo, mask))
            return &local;
    return nullptr;
}

LanguageResLocal* LanguageRes::FindOrAddLocal(const LocalizeInfo& mask, bool create) {
    if (const LanguageResLocal* const found = GetExactLocal(mask))
        return const_cast<LanguageResLocal*>(found);
    // A resolved line takes no new entries, since lookups would not read them from mLocalData.
    if (IsResolved() || !create)
        return nullptr;
    LanguageResLocal* const local = mLocalData.AddElement();
    // The new entry takes the mask at once, so the next call with the same mask finds it instead
    // of adding a second one.
    if (local)
        local->mLocalInfo = mask;
    return local;
}

String LanguageRes::GetPrefix(const LocalizeInfo& mask, bool exact) const {
    const LanguageResLocal* const local = exact ? GetExactLocal(mask) : GetBestLocal(mask);
    return local ? local->mPrefix : String();
}

String LanguageRes::GetText(const LocalizeInfo& mask, bool exact) const {
    const LanguageResLocal* const local = exact ? GetExactLocal(mask) : GetBestLocal(mask);
    return local ? local->mText : String();
}

float LanguageRes::GetTextDuration(const LocalizeInfo& mask) const {
    const LanguageResLocal* const local = GetBestLocal(mask);
    // Without an entry the text counts as 0 bytes, which gives the minimum time, not 0.
    return LanguageLine::TextDuration(local ? local->mText.size() : 0);
}

// A voice the line names itself comes first and is returned as it is, loaded or not. Otherwise the
// file is named by number, the alias before the id: id 120 with alias 45 looks for 45.
Handle<SoundData> LanguageRes::GetVoiceHandle(bool ensureLoaded) const {
    if (!mhVoiceData.IsEmpty())
        return mhVoiceData;
    const Handle<SoundData> named = LanguageLine::NumberedHandle(mIDAlias != 0 ? mIDAlias : mID, SoundData::kExtension,
                                                                 GetMetaClassDescription<SoundData>());
    // mhVoiceData is empty at this point, so a numbered file that does not load gives an empty
    // handle.
    if (ensureLoaded && !named.EnsureLoaded())
        return mhVoiceData;
    return named;
}

float LanguageRes::GetVoiceLength() const { return LanguageLine::SoundLength(GetVoiceHandle(true)); }

Handle<Animation> LanguageRes::GetAnimationHandle() const {
    // Tested before the line's own handle, so the flag suppresses an animation even when one is
    // named.
    if (mFlags.mFlags & eLanguageLine_NoAnim)
        return Handle<Animation>();
    if (!mhAnimation.IsEmpty())
        return mhAnimation;
    const uint32_t number = mIDAlias != 0 && mIDAlias != mID ? mIDAlias : mID;
    return LanguageLine::NumberedHandle(number, Animation::kExtension, GetMetaClassDescription<Animation>());
}

// Lets a silent line take its length from an acting command in its text. The length found is
// stored in mLengthOverride, so later calls stop at the first test and the text is not read again,
// even for another mask or after the text changes.
void LanguageRes::ApplyLineLengthCommand(const LocalizeInfo& mask) {
    const LanguageResLocal* const local = GetBestLocal(mask);
    if (!local || !(mFlags.mFlags & eLanguageLine_IsSilent) || std::fabs(mLengthOverride) > kNoLength)
        return;
    const float length = LanguageLine::ReadLineLengthCommand(local->mText, local->mPrefix);
    if (length > 0.0f)
        mLengthOverride = length;
}

// Takes the first source that gives a length: the override, the sound system's dialog wave, the
// voice file, then the time for reading the text. Not const, because the first step may store an
// override.
float LanguageRes::GetLength(const LocalizeInfo& mask) {
    ApplyLineLengthCommand(mask);
    if (mLengthOverride > 0.0f)
        return mLengthOverride;
    if (const SoundSystem* const sound = SoundSystem::Get()) {
        // Asks by file name when the line names its own voice, else by number with the alias
        // first, the same choice as in GetVoiceHandle. A length of 0 moves on to the voice file.
        const float wave = !mhVoiceData.IsEmpty() ? sound->GetDialogWaveLength(mhVoiceData.GetObjectName())
                                                  : sound->GetDialogWaveLength(mIDAlias != 0 ? mIDAlias : mID);
        if (wave > 0.0f)
            return wave;
    }
    // Once a voice loads, its length is final: one of 0 seconds is returned as 0 and the text is
    // not consulted.
    if (GetVoiceHandle(true).EnsureLoaded())
        return GetVoiceLength();
    return GetTextDuration(mask);
}

void LanguageRes::Reset() {
    // Comes first, so that the record lets go while the line still has its contents.
    Detach();
    mResName = Symbol();
    mID = 0;
    mIDAlias = 0;
    mhAnimation = Handle<Animation>();
    mhVoiceData = Handle<SoundData>();
    mLocalData.Truncate(0);
    mLengthOverride = 0.0f;
    mResolvedLocalData = LanguageResLocal();
    mRecordingStatus = RecordingUtils::EnumRecordingStatus();
    mFlags = Flags();
}

// Sets the text of one language, adding an entry when there is none, and keeps the resolved copy
// up to date. The line's Resolved flag is not changed.
void LanguageRes::SetText(uint32_t language, const String& text) {
    LanguageResLocal* local = nullptr;
    // There is no early exit, so when several entries share the language the last one is changed.
    for (LanguageResLocal& each : mLocalData)
        if (each.mLocalInfo.GetLanguage() == language)
            local = &each;
    // Must be read before AddElement, which would make the size at least 1.
    const bool first = mLocalData.GetSize() == 0;
    if (!local && !(local = mLocalData.AddElement()))
        return;
    local->mText = text;
    local->mLocalInfo.SetLanguage(language);
    // The resolved copy follows the first language given and later changes to it. Setting language
    // 1 on an empty line copies it, adding language 2 leaves the copy alone, and setting 1 again
    // refreshes it. The whole entry is copied, prefix included.
    if (first || mResolvedLocalData.mLocalInfo.GetLanguage() == language)
        mResolvedLocalData = *local;
}

// Switches the line over to its single resolved entry and returns that for the caller to fill.
// What it held before is kept, and mLocalData is left in place though lookups pass it by.
LanguageResLocal& LanguageRes::MakeResolved() {
    mFlags.mFlags |= eLanguageLine_Resolved;
    return mResolvedLocalData;
}

// ---- Descriptions -------------------------------------------------------------------

// The records' containers and handles make them not standard layout; their
// members still sit at fixed offsets.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"

void MetaClassBuilder<LanguageResLocal>::Build(MetaClassDescription& description) {
    using L = LanguageResLocal;
    static MetaMemberDescription members[3];
    const ContainerMeta::MemberLayout layout[] = {
        {"mPrefix", uint32_t(offsetof(L, mPrefix)), 0, GetMetaClassDescription<String>()},
        {"mText", uint32_t(offsetof(L, mText)), 0, GetMetaClassDescription<String>()},
        {"mLocalInfo", uint32_t(offsetof(L, mLocalInfo)), MemberFlag_Tagged, GetMetaClassDescription<LocalizeInfo>()},
    };
    // The layout table and the static records are filled index by index, so a member added to one
    // must be added to the other.
    static_assert(std::size(layout) == std::size(members));
    description.mFlags |= 0x8;   // carried for the tools
    ContainerMeta::AddMembers(description, members, layout, uint32_t(std::size(layout)));
}

void MetaClassBuilder<RecordingUtils::EnumRecordingStatus>::Build(MetaClassDescription& description) {
    using S = RecordingUtils::EnumRecordingStatus;
    static constexpr MetaNamedValue kNames[] = {
        {"Not Recorded", S::eNotRecorded},
        {"Sent To Studio", S::eSentToStudio},
        {"Recorded", S::eRecorded},
        {"Delivered", S::eDelivered},
    };
    BuildEnumWrapper(description, gRecordingStatusRecords, uint32_t(offsetof(S, mVal)),
                     LinkNamedValues(gRecordingStatusNames, kNames));
}

const MetaObjectOperations* MetaClassBuilder<LanguageRes>::GetObjectOperations() { return &kLineOperations; }

void MetaClassBuilder<LanguageRes>::Build(MetaClassDescription& description) {
    using R = LanguageRes;
    // These arrays are static because the description goes on using the records after Build
    // returns.
    static MetaOperationDescription shared[6]{};
    static MetaOperationDescription operations[4]{};
    static MetaMemberDescription members[10];
    MetaClassDescription* const uint32Type = GetMetaClassDescription<uint32_t>();
    const ContainerMeta::MemberLayout layout[] = {
        {"mResName", uint32_t(offsetof(R, mResName)), MemberFlag_Tagged, GetMetaClassDescription<Symbol>()},
        {"mID", uint32_t(offsetof(R, mID)), MemberFlag_Tagged, uint32Type},
        {"mIDAlias", uint32_t(offsetof(R, mIDAlias)), 0, uint32Type},
        {"mhAnimation", uint32_t(offsetof(R, mhAnimation)), 0, GetMetaClassDescription<Handle<Animation>>()},
        {"mhVoiceData", uint32_t(offsetof(R, mhVoiceData)), 0, GetMetaClassDescription<Handle<SoundData>>()},
        {"mLocalData", uint32_t(offsetof(R, mLocalData)), MemberFlag_Tagged,
         GetMetaClassDescription<DCArray<LanguageResLocal>>()},
        {"mLengthOverride", uint32_t(offsetof(R, mLengthOverride)), MemberFlag_Tagged,
         GetMetaClassDescription<float>()},
        {"mResolvedLocalData", uint32_t(offsetof(R, mResolvedLocalData)), MemberFlag_Tagged,
         GetMetaClassDescription<LanguageResLocal>()},
        {"mRecordingStatus", uint32_t(offsetof(R, mRecordingStatus)), MemberFlag_Tagged,
         GetMetaClassDescription<RecordingUtils::EnumRecordingStatus>()},
        {"mFlags", uint32_t(offsetof(R, mFlags)), MemberFlag_FlagType, GetMetaClassDescription<Flags>()},
    };
    static_assert(std::size(layout) == std::size(members));
    description.mFlags |= kLineDescriptionFlags;
    description.mpExt = R::kExtension;
    // Installs the six operations shared with the other line type; the four after it are
    // particular to this one. Each has its own record, so none may be used twice.
    LanguageLine::InstallLineOperations(description, shared, &PlayLine, &GetLineLength, &LoadLine);
    ContainerMeta::Install(description, operations[0], eMetaOpLoadDependentResources, &LoadLineParts);
    ContainerMeta::Install(description, operations[1], eMetaOpComputeChecksum, &MetaOperation_ComputeChecksum);
    ContainerMeta::Install(description, operations[2], eMetaOpAttachToHandle, &AttachLine);
    ContainerMeta::Install(description, operations[3], eMetaOpDetachFromHandle, &DetachLine);
    ContainerMeta::AddMembers(description, members, layout, uint32_t(std::size(layout)));
    // Index 9 is mFlags, the last row of the layout. A member inserted before it moves it, and
    // this index must follow or the flag names land on another member.
    members[9].mpNamedValues = GetLanguageLineFlagNames();
}

#pragma GCC diagnostic pop
