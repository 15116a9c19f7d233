#include "GameEngine/language/LanguageRes.h"

#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/core/Console.h"
#include "GameEngine/handles/HandleObjectInfo.h"
#include "GameEngine/handles/ResourceMetaOperations.h"
#include "GameEngine/language/LanguageDB.h"
#include "GameEngine/language/LanguageDatabase.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/SymbolTexts.h"

#include <cstddef>
#include <cstdio>
#include <iterator>
#include <string>

template class DCArray<LanguageResLocal>;
template struct DCArrayMeta<LanguageResLocal>;

namespace {

// 0x2000000: never preloaded. 0x8 is carried for the tools; nothing here
// reads it.
constexpr uint32_t kLineDescriptionFlags = kMetaFlagNeverPreloaded | 0x8;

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
MetaFlagDescription* const kLineFlagNames = &gFlagNames[5];
MetaFlagDescription* const kResourceFlagNames = &gFlagNames[4];

float VoiceLength(const Handle<SoundData>& voice) {
    if (voice.IsEmpty())
        return 0.0f;
    SoundData* const sound = voice.Get();
    return sound ? sound->GetLengthSeconds() : 0.0f;
}

// Operation 3 of both line types: operation 3 of the animation and of the
// voice data, with the same controller. 1 unless a part that is there
// could not start.
int32_t PlayParts(const Handle<Animation>& animation, const Handle<SoundData>& voice, void* controller) {
    bool allStarted = true;
    const auto playPart = [&](const HandleBase& part) {
        if (part.IsEmpty())
            return;
        void* const object = part.GetHandleObjectPointer();
        allStarted &= object && PerformMetaOperation(object, part.GetTypeDescription(), nullptr, eMetaOpChoreValue,
                                                     MetaOperation_ReturnFailure, controller) == eMetaOp_Succeed;
    };
    playPart(animation);
    playPart(voice);
    return allStarted ? eMetaOp_Succeed : eMetaOp_Fail;
}

void ReportMissingLine(const char* kind, Symbol name) {
    ConsolePrintf("%s: no language line \"%s\"\n", kind, SymbolTexts::Describe(name).c_str());
}

// ---- LanguageRes operations ------------------------------------------------------

int32_t PlayLine(void* object, MetaClassDescription*, MetaMemberDescription*, void* controller) {
    const auto* const line = static_cast<LanguageRes*>(object);
    return line ? PlayParts(line->mhAnimation, line->mhVoiceData, controller) : eMetaOp_Fail;
}

int32_t GetLineLength(void* object, MetaClassDescription*, MetaMemberDescription*, void* outSeconds) {
    if (!outSeconds)
        return eMetaOp_Fail;
    *static_cast<float*>(outSeconds) = object ? static_cast<LanguageRes*>(object)->GetLength() : 0.0f;
    return eMetaOp_Succeed;
}

// Resolves the line for the game's language and loads its animation and
// voice data; 1 when every part it names loaded.
int32_t LoadLineParts(void* object, MetaClassDescription*, MetaMemberDescription*, void*) {
    auto* const line = static_cast<LanguageRes*>(object);
    if (!line)
        return eMetaOp_Fail;
    line->Resolve(GetWantedLocalization(LocalizationRegistry()));
    bool allLoaded = true;
    for (const HandleBase* part : {static_cast<const HandleBase*>(&line->mhAnimation),
                                   static_cast<const HandleBase*>(&line->mhVoiceData)})
        allLoaded &= part->IsEmpty() || part->EnsureLoaded();
    return allLoaded ? eMetaOp_Succeed : eMetaOp_Fail;
}

// Not read from a stream: the line is looked up among the loaded databases.
int32_t LoadLine(void*, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    auto* const request = static_cast<ResourceLoadRequest*>(userData);
    if (!request)
        return eMetaOp_Fail;
    LanguageRes* const line = LanguageDB::FindLoadedLanguageRes(request->mName);
    if (request->mMode == ResourceLoadRequest::eMode_Locate) {
        request->mbFound = line != nullptr;
        return eMetaOp_Succeed;
    }
    if (!line) {
        ReportMissingLine("LanguageRes", request->mName);
        return eMetaOp_Fail;
    }
    if (request->mMode == ResourceLoadRequest::eMode_Load)
        request->mpObject = line;
    return eMetaOp_Succeed;
}

int32_t AttachLine(void* object, MetaClassDescription* description, MetaMemberDescription* member, void* info) {
    const int32_t result = RegisterEmbeddedResources(object, description, member, info);
    auto* const record = static_cast<HandleObjectInfo*>(info);
    if (object && record) {
        static_cast<LanguageRes*>(object)->mpHandleInfo = record;
        record->SetDirty(true);
    }
    return result;
}

int32_t DetachLine(void* object, MetaClassDescription* description, MetaMemberDescription* member, void* info) {
    const int32_t result = UnregisterEmbeddedResources(object, description, member, info);
    if (object)
        static_cast<LanguageRes*>(object)->mpHandleInfo = nullptr;
    return result;
}

// ---- LanguageResource operations --------------------------------------------------

int32_t PlayResource(void* object, MetaClassDescription*, MetaMemberDescription*, void* controller) {
    const auto* const resource = static_cast<LanguageResource*>(object);
    return resource ? PlayParts(resource->mhAnimation, resource->mhVoiceData, controller) : eMetaOp_Fail;
}

int32_t GetResourceLength(void* object, MetaClassDescription*, MetaMemberDescription*, void* outSeconds) {
    if (!outSeconds)
        return eMetaOp_Fail;
    *static_cast<float*>(outSeconds) = object ? static_cast<LanguageResource*>(object)->GetLength() : 0.0f;
    return eMetaOp_Succeed;
}

// Not read from a stream: the line comes from the current language database.
int32_t LoadResource(void*, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    auto* const request = static_cast<ResourceLoadRequest*>(userData);
    if (!request)
        return eMetaOp_Fail;
    const Handle<LanguageDatabase> database = LanguageDatabase::GetCurrent();
    LanguageResource* const resource = database.IsEmpty() || !database.Get()
                                           ? nullptr
                                           : database.Get()->FindLanguageResource(request->mName);
    if (request->mMode == ResourceLoadRequest::eMode_Locate) {
        request->mbFound = resource != nullptr;
        return eMetaOp_Succeed;
    }
    if (!resource) {
        ReportMissingLine("LanguageResource", request->mName);
        return eMetaOp_Fail;
    }
    if (request->mMode == ResourceLoadRequest::eMode_Load)
        request->mpObject = resource;
    return eMetaOp_Succeed;
}

// The members, then the name follows "mId" and the run-time state starts
// again, reading or writing.
int32_t SerializeResource(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                          void* stream) {
    const int32_t result = MetaOperation_Serialize(object, description, member, stream);
    auto* const resource = static_cast<LanguageResource*>(object);
    char name[32];
    std::snprintf(name, sizeof(name), "%d.langres", resource->mId);
    resource->mName = Symbol(name);
    resource->mpLipsyncAnimation = nullptr;
    return result;
}

// The operations both line types answer alike: 2, 18 and 19 succeed doing
// nothing; 3 plays, 11 gives the length and 25 finds the line.
void InstallLineOperations(MetaClassDescription& description, MetaOperationDescription (&records)[6],
                           MetaOperation play, MetaOperation length, MetaOperation load) {
    ContainerMeta::Install(description, records[0], eMetaOpChorePlayback, &MetaOpReturnSuccess);
    ContainerMeta::Install(description, records[1], eMetaOpChoreValue, play);
    ContainerMeta::Install(description, records[2], eMetaOpChoreFloatQuery, length);
    ContainerMeta::Install(description, records[3], eMetaOpAddScriptReference, &MetaOpReturnSuccess);
    ContainerMeta::Install(description, records[4], eMetaOpRemoveScriptReference, &MetaOpReturnSuccess);
    ContainerMeta::Install(description, records[5], eMetaOpLoadObject, load);
}

// ---- Object operations ------------------------------------------------------------

void KeepObject(void*) {}

template <class T>
constexpr MetaObjectOperations MakeLineOperations() {
    MetaObjectOperations table = MetaDetail::ObjectOps<T>::MakeTable();
    table.mpNew = nullptr;
    table.mpDelete = &KeepObject;
    return table;
}

constexpr MetaObjectOperations kLineOperations = MakeLineOperations<LanguageRes>();
constexpr MetaObjectOperations kResourceOperations = MakeLineOperations<LanguageResource>();

} // namespace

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

LanguageRes::~LanguageRes() {
    HandleObjectInfo* const record = mpHandleInfo;
    if (!record || record->GetObject() != this)
        return;
    record->SetHandleObjectPointer(nullptr);   // detaches, which forgets the record
    record->ResetLoadState();
}

void LanguageRes::SetText(uint32_t language, const String& text) {
    LanguageResLocal* local = nullptr;
    for (LanguageResLocal& each : mLocalData)
        if (each.mLocalInfo.GetLanguage() == language)
            local = &each;
    const bool first = mLocalData.GetSize() == 0;
    if (!local && !(local = mLocalData.AddElement()))
        return;
    local->mText = text;
    local->mLocalInfo.SetLanguage(language);
    if (first || mResolvedLocalData.mLocalInfo.GetLanguage() == language)
        mResolvedLocalData = *local;
}

void LanguageRes::Resolve(uint32_t wantedLocalization) {
    const LanguageResLocal* best = nullptr;
    int32_t bestScore = -1;
    for (const LanguageResLocal& local : mLocalData) {
        const int32_t score = local.mLocalInfo.MatchScore(wantedLocalization);
        if (score > bestScore) {
            best = &local;
            bestScore = score;
        }
    }
    if (best)
        mResolvedLocalData = *best;
}

float LanguageRes::GetLength() const {
    return mLengthOverride > 0.0f ? mLengthOverride : VoiceLength(mhVoiceData);
}

float LanguageResource::GetLength() const { return VoiceLength(mhVoiceData); }

void LanguageResource::SetAnimation(const Handle<Animation>& animation) {
    mhAnimation = animation;
    mbModified = true;
}

void LanguageResource::SetVoiceData(const Handle<SoundData>& voice) {
    mhVoiceData = voice;
    mbModified = true;
}

void LanguageResource::SetNoAnim(bool bNoAnim) {
    mbNoAnim = bNoAnim;
    mbModified = true;
}

void LanguageResource::SetFlags(const Flags& flags) {
    mFlags = flags;
    mbModified = true;
}

Handle<SoundData> LanguageResource::GetSoundData() const {
    if (!mhVoiceData.IsEmpty())
        return mhVoiceData;
    const String name = String(std::to_string(mId).c_str()) + "." + SoundData::kExtension;
    return Handle<SoundData>(Symbol(name));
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
    InstallLineOperations(description, shared, &PlayLine, &GetLineLength, &LoadLine);
    ContainerMeta::Install(description, operations[0], eMetaOpLoadDependentResources, &LoadLineParts);
    ContainerMeta::Install(description, operations[1], eMetaOpComputeChecksum, &MetaOperation_ComputeChecksum);
    ContainerMeta::Install(description, operations[2], eMetaOpAttachToHandle, &AttachLine);
    ContainerMeta::Install(description, operations[3], eMetaOpDetachFromHandle, &DetachLine);
    ContainerMeta::AddMembers(description, members, layout, uint32_t(std::size(layout)));
    members[9].mpNamedValues = kLineFlagNames;
}

const MetaObjectOperations* MetaClassBuilder<LanguageResource>::GetObjectOperations() {
    return &kResourceOperations;
}

void MetaClassBuilder<LanguageResource>::Build(MetaClassDescription& description) {
    using R = LanguageResource;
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
    static_assert(std::size(layout) == std::size(members));
    description.mFlags |= kMetaFlagNeverPreloaded;
    description.mpExt = R::kExtension;
    InstallLineOperations(description, shared, &PlayResource, &GetResourceLength, &LoadResource);
    ContainerMeta::Install(description, serialize, eMetaOpSerialize, &SerializeResource);
    ContainerMeta::AddMembers(description, members, layout, uint32_t(std::size(layout)));
    members[9].mpNamedValues = kResourceFlagNames;
}

#pragma GCC diagnostic pop
