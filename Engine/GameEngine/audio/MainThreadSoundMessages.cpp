/*
 * Turns main-thread sound requests and changed channel parameters into records appended to an
 * AudioCommandQueue. The Post functions fill a payload, stamp it with the owner's id where it has
 * one, and report whether the queue took it. Snapshots and ambience definitions travel as raw
 * pointers that carry one counted reference, which is taken back if the append fails. A play that
 * needs two records is rolled back when the second does not fit, whereas a run of channel changes
 * just stops at the first failure.
 */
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
#include "Platform/audio/Types.h"

#include <initializer_list>

const char* DescribeBankLoadResult(int32_t result) {
    switch (result) {
    // A premature end of file is treated like bad contents, since both mean the bytes could not be
    // used as a bank.
    case FMOD_ERR_FILE_BAD:
    case FMOD_ERR_FILE_EOF:
        return "the file is damaged or not a bank";
    case FMOD_ERR_FILE_NOTFOUND:
        return "the file cannot be opened";
    case FMOD_ERR_MEMORY:
        return "there is no memory for it";
    default:
        return "the middleware refused it";
    }
}

namespace MainThreadSoundMessages {

using namespace AudioThreadMessages;

namespace {

// Appends a payload that hands over one reference of `object`; when it does
// not fit, the reference comes back.
template <class Payload, class T>
bool AppendHandingOver(AudioCommandQueue& queue, Symbol kind, const Payload& payload, T* object) {
    // Once the record is in the queue, its reference belongs to the receiver and must not be
    // released here.
    if (queue.AppendRecord(kind, payload))
        return true;
    // A payload may carry no object, as when a channel's snapshot is removed; then there is no
    // reference to return.
    if (object)
        PtrModifyRefCount(object, -1);
    return false;
}

} // namespace

Ptr<SnapshotRecord> MakeSnapshotRecord(Symbol snapshot) {
    if (snapshot.IsEmpty())
        return nullptr;
    const Handle<SoundBusSnapshot::Snapshot> handle(snapshot);
    const SoundBusSnapshot::Snapshot* const object = handle.Get();
    return object ? Ptr<SnapshotRecord>(new SnapshotRecord(*object)) : nullptr;
}

bool PostChannelSnapshot(AudioCommandQueue& queue, int32_t ownerId, const Ptr<SnapshotRecord>& record,
                         float intensity) {
    ChannelSnapshotPayload payload;
    payload.mOwnerId = ownerId;
    // The caller's Ptr keeps its own reference, and the payload carries a separate one. A null
    // record passes through as a null pointer.
    payload.mpSnapshot = PassReference(record.Get());
    payload.mIntensity = intensity;
    return AppendHandingOver(queue, SoundKeys::kChangeChannelSnapshot, payload, payload.mpSnapshot);
}

namespace {

// A loaded sound file's cache key: its name and its location's name.
bool GetSoundDataKey(const Handle<SoundData>& sound, Symbol& key, Symbol& key2) {
    const SoundData* const object = sound.Get();
    // The key comes from the loaded object, so a handle without one cannot be posted.
    if (!object)
        return false;
    key = object->mName;
    // Without a location, key2 keeps the value the caller gave it, and the function still
    // succeeds.
    if (const Ptr<ResourceConcreteLocation> location = sound.GetLocation())
        key2 = location->GetName();
    return true;
}

} // namespace

bool PostPlaySoundData(AudioCommandQueue& queue, int32_t ownerId, const ChannelParams& params,
                       const Handle<SoundData>& sound) {
    PlaySoundDataPayload payload;
    // Success here also proves that the handle has an object, which is why the pointer fetched
    // below is used without a check.
    if (!GetSoundDataKey(sound, payload.mKey, payload.mKey2))
        return false;
    const SoundData* const object = sound.Get();
    payload.mOwnerId = ownerId;
    const HandleObjectInfo* const info = sound.GetHandleObjectInfo();
    payload.mUnloadWhenUnused = info && (info->GetFlags() & kUnloadWhenUnusedFlag) ? 1 : 0;
    payload.mStream = object->IsStream() ? 1 : 0;
    payload.mParams = params;
    // The copied parameters may name another owner, so the id is overwritten to agree with the
    // payload's own.
    payload.mParams.mOwnerId = ownerId;
    // The play and its snapshot go together or not at all.
    AudioMessageBuffer& buffer = queue.GetWriteBuffer();
    // Marks where this play begins. If the buffer holds 200 bytes now and the snapshot fails after
    // the play was appended, cutting back to 200 removes the play and keeps earlier messages.
    const uint32_t before = buffer.GetLength();
    if (!queue.AppendRecord(SoundKeys::kPlaySoundData, payload))
        return false;
    // A snapshot that is unnamed or does not load is no failure: the play goes out alone. A null
    // record must not be posted here, since that would ask for the channel's snapshot to be
    // removed.
    if (const Ptr<SnapshotRecord> record = MakeSnapshotRecord(params.mSnapshot);
        record && !PostChannelSnapshot(queue, ownerId, record, params.mSnapshotIntensity)) {
        buffer.TruncateTo(before);
        return false;
    }
    return true;
}

bool PostPlaySoundEventData(AudioCommandQueue& queue, int32_t ownerId, const ChannelParams& params, Symbol event,
                            int32_t requestKind, float expectedLength,
                            const SoundEventHelpers::DialogVoice& voice) {
    using Source = SoundEventHelpers::DialogVoice::Source;
    PlaySoundEventDataPayload payload;
    payload.mOwnerId = ownerId;
    payload.mEvent = event;
    payload.mParams = params;
    payload.mParams.mOwnerId = ownerId;
    payload.mRequestKind = requestKind;
    payload.mExpectedLength = expectedLength;
    // At most one pair of keys is filled, so the receiver can tell the two voice sources apart.
    // Any other source leaves both pairs empty and keeps the caller's expected length.
    if (voice.mSource == Source::eWaveMap) {
        payload.mTableKey[0] = voice.mWaveMapKey;
        payload.mTableKey[1] = voice.mWaveName;
        payload.mExpectedLength = voice.mLengthSeconds;
    } else if (voice.mSource == Source::eLooseFile) {
        payload.mVoiceKey[0] = voice.mWaveName;
        payload.mVoiceKey[1] = voice.mLocation;
    }
    return queue.AppendRecord(SoundKeys::kPlaySoundEventData, payload);
}

bool PostPlayAmbience(AudioCommandQueue& queue, int32_t ownerId, const ChannelParams& params,
                      const SoundAmbience::AmbienceDefinition& definition, Symbol key) {
    using SoundSystemInternal::AudioThread::AmbienceDefinitionHolder;
    // The local Ptr holds the holder until return, and the payload carries a second reference. If
    // the append fails, that second one is given back and the Ptr's release then frees the holder.
    const Ptr<AmbienceDefinitionHolder> holder(new AmbienceDefinitionHolder(definition.mEvents));
    PlayAmbiencePayload payload;
    payload.mOwnerId = ownerId;
    payload.mParams = params;
    payload.mParams.mOwnerId = ownerId;
    payload.mpDefinition = PassReference(holder.Get());
    payload.mKey = key;
    return AppendHandingOver(queue, SoundKeys::kPlayAmbience, payload, payload.mpDefinition);
}

namespace {

// A numbered parameter and the switch that lets it through.
enum class Gate { Always, SurroundPan, NoSurroundPan, SnapshotNamed };

// Pairs a change bit with the condition under which its value matters to the channel.
struct ParameterChange {
    uint32_t mBit;
    Gate mGate;
};

bool IsOpen(Gate gate, const ChannelParams& params) {
    switch (gate) {
    case Gate::Always: return true;
    // SurroundPan and NoSurroundPan are exact opposites, so one call never sends both the plain
    // pan and the surround values.
    case Gate::SurroundPan: return params.mSurroundPanEnabled != 0;
    case Gate::NoSurroundPan: return params.mSurroundPanEnabled == 0;
    case Gate::SnapshotNamed: return !params.mSnapshot.IsEmpty();
    }
    // Reached only by a value outside the enumeration; such a parameter stays unsent.
    return false;
}

// False when a pending parameter did not fit; nothing after it is sent.
bool PostParameters(AudioCommandQueue& queue, const ChannelParams& params,
                    std::initializer_list<ParameterChange> changes) {
    // Order in the list is order in the queue. A closed gate or a bit that is not raised skips the
    // entry without counting as a failure; only an append that does not fit ends the loop.
    for (const ParameterChange& change : changes)
        if (IsOpen(change.mGate, params) && params.IsParameterPending(change.mBit) &&
            !params.SendParameterChange(queue, change.mBit))
            return false;
    return true;
}

bool PostEffect(AudioCommandQueue& queue, int32_t ownerId, int32_t effect, uint8_t enabled) {
    ChannelEffectPayload payload;
    payload.mOwnerId = ownerId;
    payload.mEffect = effect;
    // Any nonzero setting is sent as 1, so the receiver sees only 0 or 1.
    payload.mEnabled = enabled ? 1 : 0;
    return queue.AppendRecord(SoundKeys::kChangeChannelEffectEnabled, payload);
}

} // namespace

bool PostChannelChanges(AudioCommandQueue& queue, int32_t ownerId, const ChannelParams& source) {
    // The parameter record sends its own numbers; it carries the owner here.
    ChannelParams params = source;
    params.mOwnerId = ownerId;
    // The bits tested directly below come from this mask; the numbered parameters ask
    // IsParameterPending instead.
    const uint32_t mask = params.mDirtyMask;
    // From here on, sent works as a latch: each later step tests it before appending, so after one
    // failure nothing more is queued. Records already appended stay in the buffer, unlike in
    // PostPlaySoundData.
    bool sent = PostParameters(queue, params,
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
        sent = sent && queue.AppendRecord(SoundKeys::kChangeChannelBus, payload);
    }
    // An empty or unloadable snapshot name gives a null record, which is still posted so that the
    // channel drops the snapshot it had.
    if (mask & ChannelParams::kSnapshotBit)
        sent = sent &&
               PostChannelSnapshot(queue, ownerId, MakeSnapshotRecord(params.mSnapshot), params.mSnapshotIntensity);
    // Follows the snapshot record, so an intensity change reaches the channel after the snapshot
    // it applies to. With no snapshot named, the gate holds it back.
    sent = sent && PostParameters(queue, params, {{ChannelParams::kSnapshotIntensityBit, Gate::SnapshotNamed}});
    // The effect switches go last, after the pan and cutoff values they turn on or off. With
    // surround pan just enabled, for example, direction and extent are queued before the switch
    // itself.
    if (mask & ChannelParams::kSurroundPanEnabledBit)
        sent = sent && PostEffect(queue, ownerId, kEffectSurroundPan, params.mSurroundPanEnabled);
    if (mask & ChannelParams::kLowPassEnabledBit)
        sent = sent && PostEffect(queue, ownerId, kEffectLowPass, params.mLowPassEnabled);
    if (mask & ChannelParams::kHighPassEnabledBit)
        sent = sent && PostEffect(queue, ownerId, kEffectHighPass, params.mHighPassEnabled);
    return sent;
}

// Only the two cache keys are filled in; the priority, keep time and generation go out with the
// payload's defaults.
bool PostQueueSoundDataForPreload(AudioCommandQueue& queue, const Handle<SoundData>& sound) {
    SoundDataPreloadPayload payload;
    if (!GetSoundDataKey(sound, payload.mKey, payload.mKey2))
        return false;
    return queue.AppendRecord(SoundKeys::kQueueSoundDataForPreload, payload);
}

} // namespace MainThreadSoundMessages
