/*
 * Connects a sound resource to the engine: loading makes a light object that knows its name and
 * location, and playing it on a controller turns it into a channel request for the sound system.
 * The functions near the top are adapters that the class description installs as meta operations,
 * so the engine reaches the sound through them. Attaching stores the handle record in the sound,
 * and playing depends on that record: without it no request is made. A chain of voice line scopes
 * supplies the language bus when no chore resource can be asked. Lengths come either from the
 * sound system or from the RIFF header.
 */
#include "GameEngine/audio/SoundData.h"

#include "GameEngine/animation/values/AnimationInstancing.h"
#include "GameEngine/audio/PlaybackScheduler.h"
#include "GameEngine/audio/SoundChoreService.h"
#include "GameEngine/audio/SoundKeys.h"
#include "GameEngine/audio/SoundReference.h"
#include "GameEngine/audio/SoundReverb.h"
#include "GameEngine/audio/SoundSceneService.h"
#include "GameEngine/audio/SoundSystem.h"
#include "GameEngine/audio/SoundSystemImplementation.h"
#include "GameEngine/playback/PlaybackController.h"
#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/handles/HandleObjectInfo.h"
#include "GameEngine/handles/ObjectCacheManager.h"
#include "GameEngine/handles/ResourceMetaOperations.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/resources/DataStream.h"
#include "GameEngine/resources/ResourceConcreteLocation.h"
#include "GameEngine/resources/ResourceLogicalLocation.h"

#include <algorithm>
#include <cstring>

namespace {

// The RIFF header is the tag, a size and the "WAVE" tag, four bytes each; a chunk header is a tag
// and a size.
constexpr uint32_t kRiffHeaderSize = 12;
constexpr uint32_t kChunkHeaderSize = 8;
// Bytes per second sit at this offset of the "fmt " chunk's body.
constexpr uint32_t kByteRateOffset = 8;

// A short read counts as failure, so callers never look at a partly filled buffer.
bool ReadAt(DataStream& stream, uint64_t offset, void* into, uint32_t size) {
    DataStreamOp op;
    op.mpBuffer = into;
    op.mSize = size;
    op.mOffset = offset;
    return stream.Read(op) && op.mCompleted == size;
}

// Put together byte by byte, so neither the machine's byte order nor the buffer's alignment
// matters: 44 AC 00 00 in hex gives 44100.
uint32_t Le32(const uint8_t* bytes) {
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}

// The innermost open scope, or null. It is a plain global without a lock, so scopes and the plays
// that consult them have to run on the same thread.
const SoundVoiceLineScope* gpVoiceLine = nullptr;

const Symbol& VoiceBus() {
    static const Symbol kVoiceBus("/Voice");
    return kVoiceBus;
}

// The resource plays a language line (its object is a LanguageRes).
bool PlaysLanguageLine(ChoreResource& resource) {
    static const Symbol kLanguageRes("LanguageRes");
    SoundChoreService* const chores = Service<SoundChoreService>::Get();
    const MetaClassDescription* const type = chores ? chores->GetResourceObjectType(resource) : nullptr;
    return type && type->mHash == kLanguageRes;
}

// A language line's bus: the voice bus with the Studio banks, else the
// speaking agent's name.
Symbol LanguageLineBus(bool bStudio, const Agent* agent) {
    if (bStudio)
        return VoiceBus();
    SoundChoreService* const chores = Service<SoundChoreService>::Get();
    return agent && chores ? chores->GetAgentName(*agent) : Symbol();
}

// A head start: the play that follows opens the sound itself. It is asked
// for the scene before the current one, for as long as it is wanted.
void QueuePreload(SoundSystem& sounds, SoundData& sound) {
    HandleObjectInfo& info = *sound.mpHandleInfo;
    ObjectCacheManager* const cache = ObjectCacheManager::Get();
    const float clock = cache ? cache->GetPreloadTimer().GetTime() : 0.0f;
    const Ptr<ResourceConcreteLocation> location = info.GetLocation();
    // The record's own location is preferred; the sound's location name stands in when the record
    // has none.
    const Symbol where = location ? location->GetName() : sound.GetLocationName();
    // The lock count is raised only around the queueing call. The two changes must stay paired, or
    // the record would keep a lock nobody releases.
    info.ModifyLockCount(1);
    // In generation 7 the request is filed under 6. A refused request is ignored, as it costs only
    // the head start.
    static_cast<void>(sounds.QueueSoundDataForPreload(int32_t(GetSoundSceneGeneration()) - 1, sound.mName, where,
                                                      clock, SoundData::kKeepPreloadForever));
    info.ModifyLockCount(-1);
}

int32_t PlaySound(void* object, MetaClassDescription*, MetaMemberDescription*, void* record) {
    if (!object || !record)
        return eMetaOp_Fail;
    return SoundData::PlayOnController(*static_cast<SoundData*>(object), *static_cast<AnimationInstancing*>(record));
}

// Asks without forcing a refresh, so a length already known is returned as it stands.
int32_t GetSoundLength(void* object, MetaClassDescription*, MetaMemberDescription*, void* outSeconds) {
    if (!object || !outSeconds)
        return eMetaOp_Fail;
    *static_cast<float*>(outSeconds) = static_cast<SoundData*>(object)->GetLengthSeconds();
    return eMetaOp_Succeed;
}

// Succeeds even without a place to write the answer, and never touches the object.
int32_t AnswerZeroSeconds(void*, MetaClassDescription*, MetaMemberDescription*, void* outSeconds) {
    if (outSeconds)
        *static_cast<float*>(outSeconds) = 0.0f;
    return eMetaOp_Succeed;
}

int32_t AnswerTwo(void*, MetaClassDescription*, MetaMemberDescription*, void* outValue) {
    if (outValue)
        *static_cast<int32_t*>(outValue) = 2;
    return eMetaOp_Succeed;
}

// The back pointer is set whatever the registration returned, and the caller still gets that
// result. PlayOnController and QueuePreload rely on this pointer.
int32_t AttachSound(void* object, MetaClassDescription* description, MetaMemberDescription* member, void* info) {
    const int32_t result = RegisterEmbeddedResources(object, description, member, info);
    if (object)
        static_cast<SoundData*>(object)->mpHandleInfo = static_cast<HandleObjectInfo*>(info);
    return result;
}

// The record lets go of the sound, which no longer names it.
int32_t DetachSound(void* object, MetaClassDescription* description, MetaMemberDescription* member, void* info) {
    // The default detach runs first, while the sound still points at its record.
    const MetaOperation detach = GetDefaultMetaOperation(eMetaOpDetachFromHandle);
    const int32_t result = detach ? detach(object, description, member, info) : eMetaOp_Succeed;
    auto* const sound = static_cast<SoundData*>(object);
    // Cleared only if it is this record, so a sound that has since been attached to another one
    // keeps the newer link.
    if (sound && sound->mpHandleInfo == info)
        sound->mpHandleInfo = nullptr;
    return result;
}

} // namespace

// Walks the chunks for the byte rate and the size of the sample data, reading headers only. With
// 176400 bytes per second and 441000 data bytes the answer is 2.5 seconds. 0 means the length
// could not be found, and it is also the answer for an empty data chunk.
float ReadWaveLength(DataStream& stream) {
    const uint64_t size = stream.GetSize();
    uint8_t header[kRiffHeaderSize];
    if (!ReadAt(stream, 0, header, kRiffHeaderSize) || std::memcmp(header, "RIFF", 4) != 0 ||
        std::memcmp(header + 8, "WAVE", 4) != 0)
        return 0.0f;
    uint32_t bytesPerSecond = 0;
    uint64_t dataBytes = 0;
    bool haveData = false;
    uint64_t at = kRiffHeaderSize;
    // Stops once both facts are known, in whichever order the chunks come, or when no whole chunk
    // header fits in the rest of the stream. A byte rate of 0 counts as not found.
    while (at + kChunkHeaderSize <= size && !(bytesPerSecond && haveData)) {
        uint8_t chunk[kChunkHeaderSize];
        if (!ReadAt(stream, at, chunk, kChunkHeaderSize))
            break;
        // The loop condition guarantees that the body starts no later than the end of the stream,
        // so the subtraction from the size further down cannot wrap below 0.
        const uint64_t body = at + kChunkHeaderSize;
        // Widened to 64 bits so that adding a size near 4 GiB to the offset cannot wrap around.
        // Each turn therefore moves forward by at least the 8 header bytes, and the loop must end.
        const uint64_t chunkSize = Le32(chunk + 4);
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            uint8_t rate[4];
            // The rate occupies bytes 8 to 11 of the body, so a "fmt " chunk under 12 bytes cannot
            // hold it.
            if (chunkSize < kByteRateOffset + 4 || !ReadAt(stream, body + kByteRateOffset, rate, 4))
                return 0.0f;
            bytesPerSecond = Le32(rate);
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            // A data chunk cut short (or sized past the end while streaming)
            // counts what the stream holds.
            dataBytes = std::min(chunkSize, size - body);
            haveData = true;
        }
        // Chunks are padded to an even size.
        at = body + chunkSize + (chunkSize & 1);
    }
    if (!bytesPerSecond || !haveData)
        return 0.0f;
    // Divided as doubles because a float cannot hold every byte count above 2^24 exactly, about
    // 16.7 million.
    return float(double(dataBytes) / double(bytesPerSecond));
}

// The record may by now hold another object, so it is emptied only when it still points at this
// sound.
SoundData::~SoundData() {
    // Deleted while a record still names it: the record is left empty.
    if (mpHandleInfo && mpHandleInfo->GetObject() == this)
        mpHandleInfo->SetHandleObjectPointer(nullptr);
    mpHandleInfo = nullptr;
}

// Opens a stream of its own for the header and drops it on return. A missing location, a stream
// that does not open and a header that cannot be read all give 0.
float SoundData::ReadHeaderLength() const {
    if (!mpLocation)
        return 0.0f;
    Ptr<DataStream> stream;
    mpLocation->OpenResource(stream, mName, kResourceOpenRead, 0);
    return stream ? ReadWaveLength(*stream) : 0.0f;
}

// A length of 0 or less means not known yet, so each call asks again until a positive one arrives;
// after that only a refresh asks. Without a sound system the stored value is returned unchanged.
float SoundData::GetLengthSeconds(bool bRefresh) {
    if (mLength <= 0.0f || bRefresh) {
        if (SoundSystem* const sounds = SoundSystem::Get())
            mLength = sounds->GetSoundLength(*this, GetLocationName(), mFlags);
    }
    return mLength;
}

// Saves the scope that was current before taking its place, so scopes nest.
SoundVoiceLineScope::SoundVoiceLineScope(Symbol agentName, Symbol voiceFile)
    : mAgentName(agentName), mVoiceFile(voiceFile), mpOuter(gpVoiceLine) {
    gpVoiceLine = this;
}

// Puts the outer scope back, which is right only when scopes end in the reverse order of their
// creation, as locals do.
SoundVoiceLineScope::~SoundVoiceLineScope() { gpVoiceLine = mpOuter; }

const SoundVoiceLineScope* SoundVoiceLineScope::GetCurrent() { return gpVoiceLine; }

int32_t PlayChoreChannelRequest(SoundSystem& sounds, const PlaybackChannelRequest& request) {
    // Without intervals only a single-channel request ever makes a channel.
    return request.mIntervals.empty() ? sounds.PlayChannelRequest(request) : sounds.PlayChannelRequestDirect(request);
}

// Empty when no voice line is being spoken.
Symbol SoundData::GetVoiceLineBus(bool bStudioMode) {
    if (!gpVoiceLine)
        return Symbol();
    return bStudioMode ? VoiceBus() : gpVoiceLine->mAgentName;
}

// Only a missing controller is a failure. With no sound system or no handle record nothing is
// played, yet the answer is success.
int32_t SoundData::PlayOnController(SoundData& sound, const AnimationInstancing& record) {
    if (!record.mpController)
        return eMetaOp_Fail;
    // Holds a reference for the whole call, so the controller stays alive while the request is
    // built and played.
    const Ptr<PlaybackController> controller(record.mpController);
    SoundSystem* const sounds = SoundSystem::Get();
    Agent* const agent = record.mpTarget ? record.mpTarget->GetInstancingAgent() : nullptr;
    const bool bStudio = sounds && sounds->GetImplementation().AreStudioBanksLoaded();
    Symbol bus;
    bool bLanguage = false;
    // A chore resource, when there is one, has the final word: if it plays no language line, an
    // open voice line scope is not consulted.
    if (record.mpResource) {
        bLanguage = PlaysLanguageLine(*record.mpResource);
        if (bLanguage)
            bus = LanguageLineBus(bStudio, agent);
    } else if (gpVoiceLine) {
        // No chore resource to ask: the voice line's scope says.
        bLanguage = true;
        bus = GetVoiceLineBus(bStudio);
        controller->AddFlags(PlaybackController::kFlagVoice);
    }
    // Chosen from the controller's length, not the sound's own, and set even when the checks below
    // end the call early.
    sound.SetStream(controller->GetLength() > kStreamAboveSeconds);
    if (!sounds || !sound.mpHandleInfo)
        return eMetaOp_Succeed;
    // Built from the record the sound is attached to, so the request refers to this very resource
    // without a lookup by name.
    const HandleBase handle = HandleBase::ConstructFromInfo(sound.mpHandleInfo);
    PlaybackChannelRequest request =
        PlaybackChannelRequest::ForChoreResource(record.mpResource, agent, controller,
                                                 SoundReference(handle));
    request.mBus = bus;
    request.mbLanguage = bLanguage;
    // Queued ahead of the play, since a preload asked for afterwards would give no head start.
    QueuePreload(*sounds, sound);
    // The outcome is dropped, so a request that makes no channel still reports success.
    static_cast<void>(PlayChoreChannelRequest(*sounds, request));
    return eMetaOp_Succeed;
}

// These defaults leave a sound unchanged: 0 dB is a factor of 1 and 0 cents a ratio of 1. The
// stored type matters as much as the value, because a key of another type counts as missing to the
// evaluation; the cents must stay an int32_t. The 3D distances get no default here.
void SoundData::BuildModuleProperties(PropertySet& set) {
    set.SetKeyValue(SoundKeys::kSoundDataVolumeDb, 0.0f);
    set.SetKeyValue(SoundKeys::kSoundDataReverbWetMixDb, 0.0f);
    set.SetKeyValue(SoundKeys::kSoundDataPitchCents, int32_t(0));
    set.SetKeyValue(SoundKeys::kSoundDataBusOverride, Symbol());
    set.SetKeyValue(SoundKeys::kSoundDataPlayAsStream, false);
    set.SetKeyValue(SoundKeys::kSoundDataPlayIn3dOnChoreAgent, false);
    set.SetKeyValue(SoundKeys::kSoundDataEnableLowPass, false);
    set.SetKeyValue(SoundKeys::kSoundDataEnableHighPass, false);
    set.SetKeyValue(SoundKeys::kSoundDataLowPassCutoff, kOpenLowPassHertz);
    set.SetKeyValue(SoundKeys::kSoundDataHighPassCutoff, 0.0f);
    set.SetKeyValue(SoundKeys::kSoundDataSnapshotOverride, Handle<SoundBusSnapshot::Snapshot>());
}

Handle<PropertySet> GetSoundDataPropertySet(Symbol soundName) {
    SoundSystem* const sounds = SoundSystem::Get();
    const Handle<PropertySet> module = sounds ? sounds->GetImplementation().GetSoundDataProperties()
                                              : Handle<PropertySet>(Symbol(SoundKeys::FileText::kSoundData));
    if (soundName.IsEmpty())
        return module;
    // A sound named "door.wav" looks for "door.wav.prop". The resource is checked for before a
    // handle is made, so sounds without a set of their own go straight to the module set.
    const Symbol ownName = Symbol::Concat(soundName, ".prop");
    if (!MasterHasResource(ownName))
        return module;
    const Handle<PropertySet> own(ownName);
    PropertySet* const set = own.Get();
    // An own set counts only if it loads and has the module set among its parents, from which it
    // takes the keys it does not store itself.
    return set && set->IsMyParent(module, true) ? own : module;
}

void SoundData::Unload() {
    if (SoundSystem* const sounds = SoundSystem::Get())
        static_cast<void>(sounds->UnloadSoundData(*this, GetLocationName()));  // kept when the queue is full
}

// Makes the object without opening the sound file; the data is reached later through the stored
// name and location.
int32_t SoundData::Load(void*, MetaClassDescription* description, MetaMemberDescription*, void* userData) {
    auto* const request = static_cast<ResourceLoadRequest*>(userData);
    if (!request)
        return eMetaOp_Fail;
    // Has to come before the checks below, so that a pure location query is answered without a
    // location or a description and makes no object.
    if (const std::optional<int32_t> answer = AnswerLocationQuery(*request))
        return *answer;
    if (!request->mpLocation || !description)
        return eMetaOp_Fail;
    auto* const sound = static_cast<SoundData*>(description->New());
    if (!sound)
        return eMetaOp_Fail;
    sound->mName = request->mName;
    sound->mpLocation = request->mpLocation;
    // From here the request carries the new sound, and this function keeps no pointer to it.
    request->mpObject = sound;
    return eMetaOp_Succeed;
}

void MetaClassBuilder<SoundData>::Build(MetaClassDescription& description) {
    // Static, so the entries outlive this call. Each operation takes a slot of its own; adding one
    // means enlarging the array as well.
    static MetaOperationDescription operations[8]{};
    description.mFlags |= kMetaFlagNeverPreloaded;
    description.mpExt = SoundData::kExtension;
    ContainerMeta::Install(description, operations[0], eMetaOpChoreValue, &PlaySound);
    ContainerMeta::Install(description, operations[1], eMetaOpChoreFloatQuery, &GetSoundLength);
    // Answers success at once, as the sound has no further resources to load with it.
    ContainerMeta::Install(description, operations[2], eMetaOpLoadDependentResources, &MetaOpReturnSuccess);
    ContainerMeta::Install(description, operations[3], eMetaOpLoadObject, &SoundData::Load);
    ContainerMeta::Install(description, operations[4], eMetaOpThirty, &AnswerZeroSeconds);
    ContainerMeta::Install(description, operations[5], eMetaOpSixtyNine, &AnswerTwo);
    // Attach and detach belong together: the first sets the back pointer to the record and the
    // second clears it. Without the first, PlayOnController would return before making a request.
    ContainerMeta::Install(description, operations[6], eMetaOpAttachToHandle, &AttachSound);
    ContainerMeta::Install(description, operations[7], eMetaOpDetachFromHandle, &DetachSound);
}
