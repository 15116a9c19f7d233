/*
 * Makes, caches, plays and measures the objects that stand for sound events and mixer snapshots.
 * Both types share the templates here, and each type's Build installs them as operations on its
 * description. An object comes from a load request or from GetEventHandle, and takes the requested
 * name as its key. Attaching it to a handle stores the handle's record in it, and a later play
 * needs that record to build its request for the sound system. An event's length is asked of the
 * sound system, while a snapshot's is a constant.
 */
#include "GameEngine/audio/SoundEventData.h"

#include "GameEngine/animation/values/AnimationInstancing.h"
#include "GameEngine/audio/SoundData.h"
#include "GameEngine/audio/PlaybackScheduler.h"
#include "GameEngine/audio/SoundReference.h"
#include "GameEngine/audio/SoundSystem.h"
#include "GameEngine/playback/PlaybackController.h"
#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/handles/HandleObjectInfo.h"
#include "GameEngine/handles/ObjectCacheManager.h"
#include "GameEngine/resources/ResourceAddress.h"
#include "GameEngine/handles/ResourceMetaOperations.h"
#include "GameEngine/meta/MetaOperations.h"

namespace {

constexpr uint32_t kSoundEventFlags = 0x1000000u | 0x2000000u;

// Finding or locating always succeeds; a load makes the object.
template <class T>
int32_t LoadEvent(void*, MetaClassDescription* description, MetaMemberDescription*, void* userData) {
    auto* const request = static_cast<ResourceLoadRequest*>(userData);
    if (!request)
        return eMetaOp_Fail;
    // Only a locate request has its found flag written; a find-location request succeeds with its
    // flag and location as they came.
    if (request->mMode == ResourceLoadRequest::eMode_Locate)
        request->mbFound = true;
    if (request->mMode != ResourceLoadRequest::eMode_Load)
        return eMetaOp_Succeed;
    auto* const event = description ? static_cast<T*>(description->New()) : nullptr;
    if (!event)
        return eMetaOp_Fail;
    event->mEventKey = request->mName;
    event->mEventName = request->mName;
    request->mpObject = event;
    return eMetaOp_Succeed;
}

template <class T>
int32_t AttachEvent(void* object, MetaClassDescription* description, MetaMemberDescription* member, void* info) {
    // The record is stored whatever the registration answers, and that answer is what the caller
    // gets.
    const int32_t result = RegisterEmbeddedResources(object, description, member, info);
    if (object)
        static_cast<T*>(object)->mpHandleInfo = static_cast<HandleObjectInfo*>(info);
    return result;
}

int32_t AnswerZero(void*, MetaClassDescription*, MetaMemberDescription*, void* outValue) {
    if (outValue)
        *static_cast<float*>(outValue) = 0.0f;
    return eMetaOp_Succeed;
}

template <class T>
int32_t PlayEvent(void* object, MetaClassDescription*, MetaMemberDescription*, void* record) {
    if (!object || !record)
        return eMetaOp_Fail;
    return T::PlayOnController(*static_cast<T*>(object), *static_cast<AnimationInstancing*>(record));
}

int32_t AnswerEventLength(void* object, MetaClassDescription*, MetaMemberDescription*, void* outValue) {
    if (!object)
        return eMetaOp_Fail;
    // Passing true asks the sound system again even when a length is cached. The object's stored
    // length is replaced even if outValue is null and nobody receives the answer.
    const float length = static_cast<SoundEventData*>(object)->GetLength(true);
    if (outValue)
        *static_cast<float*>(outValue) = length;
    return eMetaOp_Succeed;
}

// Answers without looking at the object, so a null one is no failure here, unlike in the event's
// handler.
int32_t AnswerSnapshotLength(void*, MetaClassDescription*, MetaMemberDescription*, void* outValue) {
    if (outValue)
        *static_cast<float*>(outValue) = SoundEventSnapshotData::kLength;
    return eMetaOp_Succeed;
}

// Plays the handle record's event or snapshot under the record's
// controller, in the intervals of the record's chore resource.
int32_t PlayOnRecordController(HandleObjectInfo* info, const AnimationInstancing& record) {
    // The order of the checks decides the answer: no controller is a failure, while a missing
    // sound system or handle record is a success that plays nothing. In that second case the
    // controller does not get the voice flag either, as it is set further down.
    if (!record.mpController)
        return eMetaOp_Fail;
    const Ptr<PlaybackController> controller(record.mpController);
    SoundSystem* const sounds = SoundSystem::Get();
    if (!sounds || !info)
        return eMetaOp_Succeed;
    const SoundVoiceLineScope* const voiceLine = SoundVoiceLineScope::GetCurrent();
    if (voiceLine)
        controller->AddFlags(PlaybackController::kFlagVoice);
    Agent* const agent = record.mpTarget ? record.mpTarget->GetInstancingAgent() : nullptr;
    // The handle's type marks the request as an event's or a snapshot's.
    PlaybackChannelRequest request = PlaybackChannelRequest::ForChoreResource(
        record.mpResource, agent, controller, SoundReference(HandleBase::ConstructFromInfo(info)));
    // A voice line's dialog event speaks the line's wave of the speaker's banks.
    if (voiceLine) {
        request.mFallbackOwner = voiceLine->mAgentName;
        request.mVoiceFile = voiceLine->mVoiceFile;
    }
    // The request's id is dropped, so a request that was not registered, answered with -1, still
    // counts as a success here.
    static_cast<void>(PlayChoreChannelRequest(*sounds, request));
    return eMetaOp_Succeed;
}

template <class T>
Handle<T> GetEventHandle(Symbol eventGuid) {
    ObjectCacheManager* const cache = ObjectCacheManager::Get();
    if (eventGuid.IsEmpty() || !cache)
        return Handle<T>();
    const ResourceAddress address = ResourceAddress::ConstructFromSymbol(eventGuid);
    MetaClassDescription* const type = GetMetaClassDescription<T>();
    const HandleBase found = cache->FindHandle(address);
    const HandleObjectInfo* const info = found.GetHandleObjectInfo();
    // A cached object is handed out only when its record describes exactly this type. A record of
    // this type that holds no object yet passes both tests and goes on to the making below, as
    // does one without a description.
    if (info && info->GetObject() && info->GetDescription() == type)
        return Handle<T>(found);
    // A name that another kind of resource holds is not an event's: the
    // record would take an object of a type it does not describe.
    if (info && info->GetDescription() && info->GetDescription() != type)
        return Handle<T>();
    auto* const event = static_cast<T*>(type->New());
    if (!event)
        return Handle<T>();
    event->mEventKey = eventGuid;
    event->mEventName = eventGuid;
    const Handle<T> made(cache->AddCachedObject(address, event, type));
    HandleObjectInfo* const record = made.GetHandleObjectInfo();
    // When the cache's record does not hold the new event, nothing else refers to that event, so
    // it is deleted through the type that made it. The handle the cache gave is still returned,
    // and its record is not marked changed.
    if (!record || record->GetObject() != event) {
        type->Delete(event);
        return made;
    }
    record->SetDirty(true);
    return made;
}

// Each caller passes its own static entries, so the two types share none. The array bound of 4
// matches the installs below; another install needs it raised here and in both Build methods.
template <class T>
void BuildSoundEventDescription(MetaClassDescription& description, MetaOperationDescription (&operations)[4]) {
    description.mFlags |= kSoundEventFlags;
    ContainerMeta::Install(description, operations[0], eMetaOpLoadObject, &LoadEvent<T>);
    ContainerMeta::Install(description, operations[1], eMetaOpAttachToHandle, &AttachEvent<T>);
    ContainerMeta::Install(description, operations[2], eMetaOpChorePlayback, &MetaOpReturnSuccess);
    ContainerMeta::Install(description, operations[3], eMetaOpThirty, &AnswerZero);
}

} // namespace

int32_t SoundEventData::PlayOnController(SoundEventData& event, const AnimationInstancing& record) {
    return PlayOnRecordController(event.mpHandleInfo, record);
}

float SoundEventData::GetLength(bool refresh) {
    // A stored 0 counts as not measured, so an event whose length came back as 0 is asked for
    // again at every call. A refresh without a sound system overwrites a known length: 2.5 becomes
    // 0.
    if (mLength > 0.0f && !refresh)
        return mLength;
    SoundSystem* const sounds = SoundSystem::Get();
    mLength = sounds ? sounds->GetSoundEventLength(mEventKey) : 0.0f;
    return mLength;
}

int32_t SoundEventSnapshotData::PlayOnController(SoundEventSnapshotData& snapshot, const AnimationInstancing& record) {
    return PlayOnRecordController(snapshot.mpHandleInfo, record);
}

void MetaClassBuilder<SoundEventData>::Build(MetaClassDescription& description) {
    static MetaOperationDescription operations[4];
    static MetaOperationDescription play;
    static MetaOperationDescription length;
    BuildSoundEventDescription<SoundEventData>(description, operations);
    ContainerMeta::Install(description, play, eMetaOpChoreValue, &PlayEvent<SoundEventData>);
    ContainerMeta::Install(description, length, eMetaOpChoreFloatQuery, &AnswerEventLength);
}

void MetaClassBuilder<SoundEventSnapshotData>::Build(MetaClassDescription& description) {
    static MetaOperationDescription operations[4];
    static MetaOperationDescription play;
    static MetaOperationDescription length;
    BuildSoundEventDescription<SoundEventSnapshotData>(description, operations);
    ContainerMeta::Install(description, play, eMetaOpChoreValue, &PlayEvent<SoundEventSnapshotData>);
    ContainerMeta::Install(description, length, eMetaOpChoreFloatQuery, &AnswerSnapshotLength);
}

Handle<SoundEventData> GetSoundEventDataHandle(Symbol eventGuid) { return GetEventHandle<SoundEventData>(eventGuid); }

Handle<SoundEventSnapshotData> GetSoundEventSnapshotDataHandle(Symbol snapshotGuid) {
    return GetEventHandle<SoundEventSnapshotData>(snapshotGuid);
}
