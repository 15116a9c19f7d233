#include "GameEngine/audio/SoundData.h"

#include "GameEngine/animation/values/AnimationInstancing.h"
#include "GameEngine/audio/SoundPlayParameters.h"
#include "GameEngine/audio/SoundReference.h"
#include "GameEngine/audio/SoundSystem.h"
#include "GameEngine/audio/SoundSystemImplementation.h"
#include "GameEngine/playback/PlaybackController.h"
#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/handles/HandleObjectInfo.h"
#include "GameEngine/handles/ResourceMetaOperations.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/resources/DataStream.h"
#include "GameEngine/resources/ResourceConcreteLocation.h"
#include "GameEngine/resources/ResourceLogicalLocation.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint32_t kRiffHeaderSize = 12;
constexpr uint32_t kChunkHeaderSize = 8;
// Bytes per second sit at this offset of the "fmt " chunk's body.
constexpr uint32_t kByteRateOffset = 8;

bool ReadAt(DataStream& stream, uint64_t offset, void* into, uint32_t size) {
    DataStreamOp op;
    op.mpBuffer = into;
    op.mSize = size;
    op.mOffset = offset;
    return stream.Read(op) && op.mCompleted == size;
}

uint32_t Le32(const uint8_t* bytes) {
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}

const SoundVoiceLineScope* gpVoiceLine = nullptr;

int32_t PlaySound(void* object, MetaClassDescription*, MetaMemberDescription*, void* record) {
    if (!object || !record)
        return eMetaOp_Fail;
    return SoundData::PlayOnController(*static_cast<SoundData*>(object), *static_cast<AnimationInstancing*>(record));
}

int32_t GetSoundLength(void* object, MetaClassDescription*, MetaMemberDescription*, void* outSeconds) {
    if (!object || !outSeconds)
        return eMetaOp_Fail;
    *static_cast<float*>(outSeconds) = static_cast<SoundData*>(object)->GetLengthSeconds();
    return eMetaOp_Succeed;
}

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

int32_t AttachSound(void* object, MetaClassDescription* description, MetaMemberDescription* member, void* info) {
    const int32_t result = RegisterEmbeddedResources(object, description, member, info);
    if (object)
        static_cast<SoundData*>(object)->mpHandleInfo = static_cast<HandleObjectInfo*>(info);
    return result;
}

// The record lets go of the sound, which no longer names it.
int32_t DetachSound(void* object, MetaClassDescription* description, MetaMemberDescription* member, void* info) {
    const MetaOperation detach = GetDefaultMetaOperation(eMetaOpDetachFromHandle);
    const int32_t result = detach ? detach(object, description, member, info) : eMetaOp_Succeed;
    auto* const sound = static_cast<SoundData*>(object);
    if (sound && sound->mpHandleInfo == info)
        sound->mpHandleInfo = nullptr;
    return result;
}

} // namespace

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
    while (at + kChunkHeaderSize <= size && !(bytesPerSecond && haveData)) {
        uint8_t chunk[kChunkHeaderSize];
        if (!ReadAt(stream, at, chunk, kChunkHeaderSize))
            break;
        const uint64_t body = at + kChunkHeaderSize;
        const uint64_t chunkSize = Le32(chunk + 4);
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            uint8_t rate[4];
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
    return float(double(dataBytes) / double(bytesPerSecond));
}

SoundData::~SoundData() {
    // Deleted while a record still names it: the record is left empty.
    if (mpHandleInfo && mpHandleInfo->GetObject() == this)
        mpHandleInfo->SetHandleObjectPointer(nullptr);
    mpHandleInfo = nullptr;
}

float SoundData::GetLengthSeconds(bool bRefresh) {
    if (mLength <= 0.0f || bRefresh) {
        if (SoundSystem* const sounds = SoundSystem::Get())
            mLength = sounds->GetSoundLength(*this, GetLocationName(), mFlags);
    }
    return mLength;
}

SoundVoiceLineScope::SoundVoiceLineScope(Symbol agentName) : mAgentName(agentName), mpOuter(gpVoiceLine) {
    gpVoiceLine = this;
}

SoundVoiceLineScope::~SoundVoiceLineScope() { gpVoiceLine = mpOuter; }

const SoundVoiceLineScope* SoundVoiceLineScope::GetCurrent() { return gpVoiceLine; }

Symbol SoundData::GetVoiceLineBus(bool bStudioMode) {
    static const Symbol kVoiceBus("/Voice");
    if (!gpVoiceLine)
        return Symbol();
    return bStudioMode ? kVoiceBus : gpVoiceLine->mAgentName;
}

int32_t SoundData::PlayOnController(SoundData& sound, const AnimationInstancing& record) {
    if (!record.mpController)
        return eMetaOp_Fail;
    const Ptr<PlaybackController> controller(record.mpController);
    SoundSystem* const sounds = SoundSystem::Get();
    sound.SetStream(controller->GetLength() > kStreamAboveSeconds);
    SoundPlayParameters parameters;
    parameters.mpController = controller;
    parameters.mBus = GetVoiceLineBus(sounds && sounds->GetImplementation().AreStudioBanksLoaded());
    if (gpVoiceLine)
        parameters.mControllerFlags |= PlaybackController::kFlagVoice;
    if (!sounds || !sound.mpHandleInfo)
        return eMetaOp_Succeed;
    const HandleBase handle = HandleBase::ConstructFromInfo(sound.mpHandleInfo);
    sound.mpHandleInfo->ModifyLockCount(1);
    // Only a head start: the play that follows opens the sound itself.
    static_cast<void>(sounds->QueueSoundDataForPreload(Handle<SoundData>(handle)));
    sound.mpHandleInfo->ModifyLockCount(-1);
    sounds->Play(SoundReference(handle), parameters);
    return eMetaOp_Succeed;
}

void SoundData::Unload() {
    if (SoundSystem* const sounds = SoundSystem::Get())
        static_cast<void>(sounds->UnloadSoundData(*this, GetLocationName()));  // kept when the queue is full
}

int32_t SoundData::Load(void*, MetaClassDescription* description, MetaMemberDescription*, void* userData) {
    auto* const request = static_cast<ResourceLoadRequest*>(userData);
    if (!request)
        return eMetaOp_Fail;
    if (!request->mpLocation)
        FindResourceLocation(request->mpLocation, request->mName);
    switch (request->mMode) {
    case ResourceLoadRequest::eMode_FindLocation:
        return request->mpLocation ? eMetaOp_Succeed : eMetaOp_Fail;
    case ResourceLoadRequest::eMode_Locate:
        request->mbFound = request->mpLocation && request->mpLocation->HasResource(request->mName);
        return eMetaOp_Succeed;
    default:
        break;
    }
    if (!request->mpLocation || !description)
        return eMetaOp_Fail;
    auto* const sound = static_cast<SoundData*>(description->New());
    if (!sound)
        return eMetaOp_Fail;
    sound->mName = request->mName;
    sound->mpLocation = request->mpLocation;
    request->mpObject = sound;
    return eMetaOp_Succeed;
}

void MetaClassBuilder<SoundData>::Build(MetaClassDescription& description) {
    static MetaOperationDescription operations[8]{};
    description.mFlags |= kMetaFlagNeverPreloaded;
    description.mpExt = SoundData::kExtension;
    ContainerMeta::Install(description, operations[0], eMetaOpChoreValue, &PlaySound);
    ContainerMeta::Install(description, operations[1], eMetaOpChoreFloatQuery, &GetSoundLength);
    ContainerMeta::Install(description, operations[2], eMetaOpLoadDependentResources, &MetaOpReturnSuccess);
    ContainerMeta::Install(description, operations[3], eMetaOpLoadObject, &SoundData::Load);
    ContainerMeta::Install(description, operations[4], eMetaOpThirty, &AnswerZeroSeconds);
    ContainerMeta::Install(description, operations[5], eMetaOpSixtyNine, &AnswerTwo);
    ContainerMeta::Install(description, operations[6], eMetaOpAttachToHandle, &AttachSound);
    ContainerMeta::Install(description, operations[7], eMetaOpDetachFromHandle, &DetachSound);
}
