#include "GameEngine/audio/MainThreadSoundMessages.h"

#include "GameEngine/audio/AudioThreadAmbienceChannel.h"
#include "GameEngine/audio/AudioThreadMessages.h"
#include "GameEngine/audio/AudioThreadQueues.h"
#include "GameEngine/audio/SnapshotMixer.h"
#include "GameEngine/audio/SoundData.h"
#include "GameEngine/audio/SoundKeys.h"
#include "GameEngine/audio/SoundReverb.h"
#include "GameEngine/handles/HandleBase.h"
#include "GameEngine/handles/HandleObjectInfo.h"
#include "GameEngine/resources/ResourceConcreteLocation.h"

#include <initializer_list>

namespace MainThreadSoundMessages {

using namespace AudioThreadMessages;

Ptr<SnapshotRecord> MakeSnapshotRecord(Symbol snapshot) {
    if (snapshot.IsEmpty())
        return nullptr;
    const Handle<SoundBusSnapshot::Snapshot> handle(snapshot);
    const SoundBusSnapshot::Snapshot* const object = handle.Get();
    return object ? Ptr<SnapshotRecord>(new SnapshotRecord(*object)) : nullptr;
}

void PostChannelSnapshot(AudioMessageQueue& queue, int32_t ownerId, const Ptr<SnapshotRecord>& record,
                         float intensity) {
    ChannelSnapshotPayload payload;
    payload.mOwnerId = ownerId;
    payload.mpSnapshot = PassReference(record.Get());
    payload.mIntensity = intensity;
    queue.PostRecord(SoundKeys::kChangeChannelSnapshot, payload);
}

namespace {

// A loaded sound file's cache key: its name and its location's name.
bool GetSoundDataKey(const Handle<SoundData>& sound, Symbol& key, Symbol& key2) {
    const SoundData* const object = sound.Get();
    if (!object)
        return false;
    key = object->mName;
    if (const Ptr<ResourceConcreteLocation> location = sound.GetLocation())
        key2 = location->GetName();
    return true;
}

} // namespace

bool PostPlaySoundData(AudioMessageQueue& queue, int32_t ownerId, const ChannelParams& params,
                       const Handle<SoundData>& sound) {
    PlaySoundDataPayload payload;
    if (!GetSoundDataKey(sound, payload.mKey, payload.mKey2))
        return false;
    const SoundData* const object = sound.Get();
    payload.mOwnerId = ownerId;
    const HandleObjectInfo* const info = sound.GetHandleObjectInfo();
    payload.mUnloadWhenUnused = info && (info->GetFlags() & kUnloadWhenUnusedFlag) ? 1 : 0;
    payload.mStream = object->IsStream() ? 1 : 0;
    payload.mParams = params;
    payload.mParams.mOwnerId = ownerId;
    queue.PostRecord(SoundKeys::kPlaySoundData, payload);
    if (const Ptr<SnapshotRecord> record = MakeSnapshotRecord(params.mSnapshot))
        PostChannelSnapshot(queue, ownerId, record, params.mSnapshotIntensity);
    return true;
}

void PostPlaySoundEventData(AudioMessageQueue& queue, int32_t ownerId, const ChannelParams& params, Symbol event,
                            int32_t requestKind, float expectedLength) {
    PlaySoundEventDataPayload payload;
    payload.mOwnerId = ownerId;
    payload.mEvent = event;
    payload.mParams = params;
    payload.mParams.mOwnerId = ownerId;
    payload.mRequestKind = requestKind;
    payload.mExpectedLength = expectedLength;
    queue.PostRecord(SoundKeys::kPlaySoundEventData, payload);
}

void PostPlayAmbience(AudioMessageQueue& queue, int32_t ownerId, const ChannelParams& params,
                      const SoundAmbience::AmbienceDefinition& definition, Symbol key) {
    using SoundSystemInternal::AudioThread::AmbienceDefinitionHolder;
    const Ptr<AmbienceDefinitionHolder> holder(new AmbienceDefinitionHolder(definition.mEvents));
    PlayAmbiencePayload payload;
    payload.mOwnerId = ownerId;
    payload.mParams = params;
    payload.mParams.mOwnerId = ownerId;
    payload.mpDefinition = PassReference(holder.Get());
    payload.mKey = key;
    queue.PostRecord(SoundKeys::kPlayAmbience, payload);
}

namespace {

// A numbered parameter and the switch that lets it through.
enum class Gate { Always, SurroundPan, NoSurroundPan, SnapshotNamed };

struct ParameterChange {
    uint32_t mBit;
    Gate mGate;
};

bool IsOpen(Gate gate, const ChannelParams& params) {
    switch (gate) {
    case Gate::Always: return true;
    case Gate::SurroundPan: return params.mSurroundPanEnabled != 0;
    case Gate::NoSurroundPan: return params.mSurroundPanEnabled == 0;
    case Gate::SnapshotNamed: return !params.mSnapshot.IsEmpty();
    }
    return false;
}

void PostParameters(AudioMessageQueue& queue, const ChannelParams& params,
                    std::initializer_list<ParameterChange> changes) {
    for (const ParameterChange& change : changes)
        if (IsOpen(change.mGate, params))
            params.SendParameterChange(queue, change.mBit);
}

void PostEffect(AudioMessageQueue& queue, int32_t ownerId, int32_t effect, uint8_t enabled) {
    ChannelEffectPayload payload;
    payload.mOwnerId = ownerId;
    payload.mEffect = effect;
    payload.mEnabled = enabled ? 1 : 0;
    queue.PostRecord(SoundKeys::kChangeChannelEffectEnabled, payload);
}

} // namespace

void PostChannelChanges(AudioMessageQueue& queue, int32_t ownerId, const ChannelParams& source) {
    // The parameter record sends its own numbers; it carries the owner here.
    ChannelParams params = source;
    params.mOwnerId = ownerId;
    const uint32_t mask = params.mDirtyMask;
    PostParameters(queue, params,
                   {{ChannelParams::kPitchBit, Gate::Always},
                    {ChannelParams::kReverbLevelBit, Gate::Always},
                    {ChannelParams::kMinDistanceBit, Gate::Always},
                    {ChannelParams::kMaxDistanceBit, Gate::Always},
                    {ChannelParams::kLowPassCutoffBit, Gate::Always},
                    {ChannelParams::kHighPassCutoffBit, Gate::Always},
                    {ChannelParams::kSurroundDirectionBit, Gate::SurroundPan},
                    {ChannelParams::kSurroundExtentBit, Gate::SurroundPan},
                    {ChannelParams::kLfeSendBit, Gate::SurroundPan},
                    {ChannelParams::kPanBit, Gate::NoSurroundPan}});
    if (mask & ChannelParams::kBusBit) {
        ChannelBusPayload payload;
        payload.mOwnerId = ownerId;
        payload.mBus = params.mBus;
        queue.PostRecord(SoundKeys::kChangeChannelBus, payload);
    }
    if (mask & ChannelParams::kSnapshotBit)
        PostChannelSnapshot(queue, ownerId, MakeSnapshotRecord(params.mSnapshot), params.mSnapshotIntensity);
    PostParameters(queue, params, {{ChannelParams::kSnapshotIntensityBit, Gate::SnapshotNamed}});
    if (mask & ChannelParams::kSurroundPanEnabledBit)
        PostEffect(queue, ownerId, kEffectSurroundPan, params.mSurroundPanEnabled);
    if (mask & ChannelParams::kLowPassEnabledBit)
        PostEffect(queue, ownerId, kEffectLowPass, params.mLowPassEnabled);
    if (mask & ChannelParams::kHighPassEnabledBit)
        PostEffect(queue, ownerId, kEffectHighPass, params.mHighPassEnabled);
}

bool PostQueueSoundDataForPreload(AudioMessageQueue& queue, const Handle<SoundData>& sound) {
    SoundDataPreloadPayload payload;
    if (!GetSoundDataKey(sound, payload.mKey, payload.mKey2))
        return false;
    queue.PostRecord(SoundKeys::kQueueSoundDataForPreload, payload);
    return true;
}

bool PostUnloadSoundData(AudioMessageQueue& queue, const Handle<SoundData>& sound) {
    UnloadSoundDataPayload payload;
    if (!GetSoundDataKey(sound, payload.mKey, payload.mKey2))
        return false;
    queue.PostRecord(SoundKeys::kUnloadSoundData, payload);
    return true;
}

} // namespace MainThreadSoundMessages
