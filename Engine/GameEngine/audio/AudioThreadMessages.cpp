/*
 * Carries out, on the audio thread, what posted messages ask of channels, buses, the listener and
 * the sound cache. RegisterHandlers ties message names to handlers in two tables, and a handler
 * copies the payload into a local record, gives up when the size is wrong, and turns the rest into
 * calls on the AudioThreadContext, which holds the state they share. Messages that steer a channel
 * find it by owner id through common helpers. Queries answer through a reply cell or a message
 * posted back; a sound length that is not known yet is polled again later through the context's
 * query queue.
 */
#include "GameEngine/audio/AudioThreadMessages.h"
#include "GameEngine/audio/FmodVector.h"

#include "GameEngine/audio/AudioThreadAmbienceChannel.h"
#include "GameEngine/audio/AudioThreadBuses.h"
#include "GameEngine/audio/AudioThreadChannel.h"
#include "GameEngine/audio/AudioThreadContext.h"
#include "GameEngine/audio/AudioThreadEventChannels.h"
#include "GameEngine/audio/AudioThreadLowLevelChannel.h"
#include "GameEngine/audio/ChannelMessages.h"
#include "GameEngine/audio/MainThreadSoundMessages.h"
#include "GameEngine/audio/SoundKeys.h"
#include "GameEngine/audio/SnapshotMixer.h"
#include "GameEngine/core/EngineHeap.h"
#include "Platform/win32/Win32.h"
#include "Platform/audio/LowLevel.h"
#include "Platform/audio/Studio.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace SoundSystemInternal::AudioThread {

// One overload per request type, so code holding any of the three requests calls the same name and
// the argument type picks the kind of channel.
Ptr<Channel> CreateChannelFromRequest(AudioThreadContext& context, int32_t audioId, const EventPlayRequest& request) {
    return CreateEventChannel(context, audioId, request);
}

Ptr<Channel> CreateChannelFromRequest(AudioThreadContext& context, int32_t audioId,
                                      const AmbiencePlayRequest& request) {
    return CreateAmbienceChannel(context, audioId, request);
}

Ptr<Channel> CreateChannelFromRequest(AudioThreadContext& context, int32_t audioId,
                                      const LowLevelSoundRequest& request) {
    return Ptr<Channel>(new LowLevelChannel(context, audioId, request));
}

Channel* FindEventChannel(AudioThreadContext& context, int32_t audioId, bool requireAlive) {
    if (audioId < 0)
        return nullptr;
    Channel* channel = context.FindChannel(audioId);
    if (!channel)
        return nullptr;
    if (channel->GetKind() != eChannelKind_Event) {
        // The argument is the immediate flag, the same one HandleStopChannel fills from
        // GetImmediateStop(); false lets the sound end gently.
        channel->Stop(false);
        return nullptr;
    }
    // The conditional operator binds last, so this reads (!requireAlive || IsAlive()) ? channel :
    // nullptr. With requireAlive false a finishing channel is returned without asking whether it
    // is alive.
    return !requireAlive || channel->IsAlive() ? channel : nullptr;
}

} // namespace SoundSystemInternal::AudioThread

namespace AudioThreadMessages {

using namespace SoundSystemInternal::AudioThread;

namespace {

// The payload as T when it is exactly one T.
template <class T>
bool ReadExact(const AudioMessage& message, T& out) {
    // The memcpy below is only defined for trivially copyable types, so a payload record must not
    // gain a member such as Ptr or String. This is why references travel as raw pointers.
    static_assert(std::is_trivially_copyable_v<T>);
    // The sizes must be equal: a 16-byte ChannelBusPayload refuses 12 bytes and 24 bytes alike. On
    // refusal out is left as it was.
    if (message.mPayload.size() != sizeof(T))
        return false;
    // Copying out, rather than casting the buffer to T, leaves no demand on the alignment of the
    // payload bytes.
    std::memcpy(&out, message.mPayload.data(), sizeof(T));
    return true;
}

// Takes over the reference a payload carries.
template <class T>
Ptr<T> Adopt(T* object) {
    // The Ptr takes its own reference before the carried one is given back. With a count of 1 on
    // arrival it goes to 2 and back to 1; in the other order it would reach 0 and the object would
    // be gone before held had it.
    Ptr<T> held(object);
    if (object)
        PtrModifyRefCount(object, -1);
    return held;
}

// A null channel gives null, so the result of a lookup can be passed in without a test, as
// HandleChangeChannelSnapshot does.
LowLevelChannel* AsLowLevel(Channel* channel) {
    return dynamic_cast<LowLevelChannel*>(channel);
}

// The channel-steering messages read the payload, find the owner's channel
// and do nothing when either fails.
template <class T, class Apply>
void WithOwnerChannel(AudioThreadContext& context, const AudioMessage& message, Apply apply) {
    // T has to be named by the caller, as no argument reveals it, and it must have an mOwnerId
    // field.
    T payload;
    if (!ReadExact(message, payload))
        return;
    // apply runs at most once and before this function returns, which is why WithLowLevelChannel
    // may capture its own apply by reference. A payload that owns a reference must not go through
    // here, because nothing would release it when no channel is found.
    if (Channel* channel = context.FindChannelByOwner(payload.mOwnerId))
        apply(*channel, payload);
}

// Narrows WithOwnerChannel to low-level channels. An owner whose channel is of another kind keeps
// it unchanged and the message has no effect.
template <class T, class Apply>
void WithLowLevelChannel(AudioThreadContext& context, const AudioMessage& message, Apply apply) {
    WithOwnerChannel<T>(context, message, [&](Channel& channel, const T& payload) {
        if (LowLevelChannel* lowLevel = AsLowLevel(&channel))
            apply(*lowLevel, payload);
    });
}

// A one-shot within its end window: less than endThreshold seconds left.
bool IsNearEnd(const Channel& channel) {
    // With a threshold of 0.5 and a length of 10 seconds, position 9.75 leaves 0.25 and counts as
    // near the end, while 9.5 leaves exactly 0.5 and does not. A looping channel has no end to be
    // near, so it is ruled out first.
    return !channel.IsLooping() && channel.GetParams().mEndThreshold > channel.GetLength() - channel.GetPosition();
}

// --- play ---------------------------------------------------------------------

void HandlePlaySoundData(AudioThreadContext& context, const AudioMessage& message) {
    PlaySoundDataPayload payload;
    if (!ReadExact(message, payload))
        return;
    LowLevelSoundRequest request;
    request.mKey = payload.mKey;
    request.mKey2 = payload.mKey2;
    request.mbUnloadWhenUnused = payload.mUnloadWhenUnused != 0;
    request.mbStream = payload.mStream != 0;
    request.mParams = payload.mParams;
    // Must follow the copy of mParams, which would otherwise overwrite the owner id with whatever
    // the sender left in the parameters. For this request the owner travels inside the parameters,
    // not beside them.
    request.mParams.mOwnerId = payload.mOwnerId;
    context.PlaySound(request);
}

void HandlePlaySoundEventData(AudioThreadContext& context, const AudioMessage& message) {
    PlaySoundEventDataPayload payload;
    if (!ReadExact(message, payload))
        return;
    // Checked before the cast below, so that the request's kind can only be one of the three
    // listed in the payload: 0, 1 or 2.
    if (payload.mRequestKind < eEventRequest_Event || payload.mRequestKind > eEventRequest_Dialog)
        return;
    EventPlayRequest request;
    request.mOwnerId = payload.mOwnerId;
    request.mKey = payload.mEvent;
    request.mParams = payload.mParams;
    request.mKind = EventRequestKind(payload.mRequestKind);
    request.mVoiceKey.mFirst = payload.mVoiceKey[0];
    request.mVoiceKey.mSecond = payload.mVoiceKey[1];
    request.mTableKeyA = payload.mTableKey[0];
    request.mTableKeyB = payload.mTableKey[1];
    request.mExpectedLength = payload.mExpectedLength;
    context.PlayEvent(request);
}

void HandlePlayAmbience(AudioThreadContext& context, const AudioMessage& message) {
    PlayAmbiencePayload payload;
    if (!ReadExact(message, payload))
        return;
    AmbiencePlayRequest request;
    request.mOwnerId = payload.mOwnerId;
    request.mParams = payload.mParams;
    // Taken over only after the size check, since before it there is no pointer to trust. From
    // here the request holds the reference and lets it go at the end of this function, whatever
    // PlayAmbience does with the request.
    request.mpDefinition = Adopt(payload.mpDefinition);
    request.mKey = payload.mKey;
    context.PlayAmbience(request);
}

// --- channel steering ---------------------------------------------------------------

void HandleStopChannel(AudioThreadContext& context, const AudioMessage& message) {
    WithOwnerChannel<ChannelOwnerPayload>(context, message, [](Channel& channel, const ChannelOwnerPayload&) {
        // Made before any test, so the request is recorded even when the channel is not playing
        // yet or is left to play out below.
        channel.RequestStop();
        if (!channel.IsAliveAndPlaying())
            return;
        // A one-shot inside its end window plays out; its tick then sees the
        // request and lets it stop.
        if (channel.IsEffectivelyPaused() || !IsNearEnd(channel))
            channel.Stop(channel.GetImmediateStop());
    });
}

void HandlePauseChannel(AudioThreadContext& context, const AudioMessage& message) {
    WithOwnerChannel<ChannelFlagPayload>(context, message, [](Channel& channel, const ChannelFlagPayload& payload) {
        channel.SetPaused(payload.mFlag != 0);
    });
}

void HandleSetChannelLooped(AudioThreadContext& context, const AudioMessage& message) {
    WithLowLevelChannel<ChannelFlagPayload>(context, message,
                                            [](LowLevelChannel& channel, const ChannelFlagPayload& payload) {
                                                channel.SetLooping(payload.mFlag != 0);
                                            });
}

void HandleChangeChannelEffectEnabled(AudioThreadContext& context, const AudioMessage& message) {
    WithLowLevelChannel<ChannelEffectPayload>(
        context, message, [](LowLevelChannel& channel, const ChannelEffectPayload& payload) {
            // Tested before the cast to Effect; a number outside 0 to 2 leaves the channel as it
            // is.
            if (payload.mEffect >= 0 && payload.mEffect <= 2)
                channel.SetEffectEnabled(LowLevelChannel::Effect(payload.mEffect), payload.mEnabled != 0);
        });
}

// Takes the parameter numbers that only low-level channels have. Numbers 1, 2 and 4 are missing
// because HandleChangeChannelParameter deals with them for every kind of channel before it gets
// here; an unknown number is ignored.
void ChangeLowLevelParameter(LowLevelChannel& channel, int32_t number, float value) {
    switch (number) {
    case 3: channel.SetPitch(value); break;
    case 5: channel.SetPan(value); break;
    case 6: channel.SetSurroundDirection(value); break;
    case 7: channel.SetSurroundExtent(value); break;
    case 8: channel.SetLfeSend(value); break;
    case 9: channel.SetReverbLevel(value); break;
    case 10: channel.SetMinDistance(value); break;
    case 11: channel.SetMaxDistance(value); break;
    case 12: channel.SetLowPassCutoff(value); break;
    case 13: channel.SetHighPassCutoff(value); break;
    case 14: channel.SetSnapshotIntensity(value); break;
    default: break;
    }
}

void HandleChangeChannelParameter(AudioThreadContext& context, const AudioMessage& message) {
    WithOwnerChannel<ChannelParameterPayload>(
        context, message, [](Channel& channel, const ChannelParameterPayload& payload) {
            const float value = payload.mValue;
            // Start offset, volume and end threshold apply to any channel. The other numbers reach
            // ChangeLowLevelParameter, so on a channel of another kind they do nothing.
            switch (payload.mNumber) {
            case 1: channel.SetStartOffset(value); break;
            // With a threshold of 0.5 and 0.25 seconds left, volume 0 is ignored but volume 0.2 is
            // still set. On a looping channel, or earlier in a one-shot, volume 0 is set like any
            // other. The absolute value lets a tiny negative number count as silence too.
            case 2:
                // A one-shot near its end is not silenced: it ends by itself.
                if (!(std::fabs(value) <= kSilentVolume && IsNearEnd(channel)))
                    channel.SetVolume(value);
                break;
            case 4: channel.SetEndThreshold(value); break;
            default:
                if (LowLevelChannel* lowLevel = AsLowLevel(&channel))
                    ChangeLowLevelParameter(*lowLevel, payload.mNumber, value);
                break;
            }
        });
}

void HandleChangeChannelEventParameter(AudioThreadContext& context, const AudioMessage& message) {
    WithOwnerChannel<ChannelEventParameterPayload>(
        context, message, [](Channel& channel, const ChannelEventParameterPayload& payload) {
            channel.SetParameterValue(payload.mName, payload.mValue);
        });
}

void HandleChangeChannel3dPosition(AudioThreadContext& context, const AudioMessage& message) {
    WithOwnerChannel<ChannelPositionPayload>(
        context, message,
        [](Channel& channel, const ChannelPositionPayload& payload) { channel.SetPosition(payload.mPosition); });
}

void HandleChangeChannelBus(AudioThreadContext& context, const AudioMessage& message) {
    WithLowLevelChannel<ChannelBusPayload>(
        context, message, [](LowLevelChannel& channel, const ChannelBusPayload& payload) { channel.SetBus(payload.mBus); });
}

void HandleChangeChannelSnapshot(AudioThreadContext& context, const AudioMessage& message) {
    // Written out instead of going through WithLowLevelChannel, because the payload carries a
    // counted reference. The helper would skip its callback when there is no fitting channel, and
    // the reference would then never be released.
    ChannelSnapshotPayload payload;
    if (!ReadExact(message, payload))
        return;
    // Dropped with this holder when no low-level channel takes it.
    const Ptr<SnapshotRecord> record = Adopt(payload.mpSnapshot);
    if (LowLevelChannel* channel = AsLowLevel(context.FindChannelByOwner(payload.mOwnerId)))
        channel->SetSnapshot(record, payload.mIntensity);
}

// --- listener, reverb, buses ---------------------------------------------------------

void HandleUpdateListener(AudioThreadContext& context, const AudioMessage& message) {
    ListenerPayload payload;
    if (!ReadExact(message, payload))
        return;
    AudioThreadContext::Listener listener;
    listener.mPosition = payload.mPosition;
    listener.mOrientation = payload.mOrientation;
    listener.mbUseDistancePosition = payload.mUsePlayerOrigin != 0;
    listener.mDistancePosition = payload.mPlayerPosition;
    context.SetListener(listener);

    // The braces zero the velocity, which is not set afterwards, so FMOD sees a listener that does
    // not move between updates and adds no Doppler shift on its account.
    FMOD_3D_ATTRIBUTES attributes{};
    attributes.position = ToFmodVector(payload.mPosition);
    // The engine's +Z axis is forward and +Y is up. FMOD wants the two to be of unit length and at
    // right angles, which the rotation preserves as long as mOrientation is a unit quaternion.
    attributes.forward = ToFmodVector(payload.mOrientation.Rotate(Vector3(0.0f, 0.0f, 1.0f)));
    attributes.up = ToFmodVector(payload.mOrientation.Rotate(Vector3(0.0f, 1.0f, 0.0f)));
    // Studio passes its listener on to the low-level system itself, so only one of them is told.
    // With neither pointer set, just the copy stored on the context changes.
    if (context.mpStudioSystem)
        context.mpStudioSystem->setListenerAttributes(0, &attributes);
    else if (context.mpLowLevelSystem)
        context.mpLowLevelSystem->set3DListenerAttributes(0, &attributes.position, &attributes.velocity,
                                                          &attributes.forward, &attributes.up);
    // Comes last, so that whatever a channel reads of the listener while refreshing, from the
    // context or the middleware, is already the new value.
    for (const auto& [audioId, channel] : context.GetActiveChannels())
        channel->RefreshPosition();
}

void HandleChangeReverb(AudioThreadContext& context, const AudioMessage& message) {
    // Here the payload is the reverb definition itself, with no wrapper record and no bus or owner
    // id.
    SoundReverbDefinition target;
    if (!ReadExact(message, target))
        return;
    // The copy may have put a byte such as 2 into the bool, and reading that is undefined in C++.
    // Setting it from the raw byte makes it a proper true or false. This relies on mbEnabled being
    // the first member of the record.
    target.mbEnabled = message.mPayload[0] != 0;  // any byte, not only 0 or 1
    context.GetReverbTarget().SetTarget(target);
}

void HandleChangeBusParameter(AudioThreadContext& context, const AudioMessage& message) {
    BusParameterPayload payload;
    if (!ReadExact(message, payload) || context.mbStudioMode)
        return;
    // Null both for an unknown bus name and for a bus of another kind, so one test below covers
    // the two cases.
    auto* bus = dynamic_cast<LowLevelBus*>(context.FindBus(payload.mBus));
    if (!bus)
        return;
    switch (payload.mNumber) {
    case 1: bus->SetVolumeScale(payload.mValue); break;
    case 2:
        bus->SetReverbScale(payload.mValue);
        // Only the reverb scale raises this context-wide flag; the other three settings concern
        // the bus alone.
        context.mbReverbChanged = true;
        break;
    case 3: bus->SetLowPassAmount(payload.mValue); break;
    case 4: bus->SetHighPassAmount(payload.mValue); break;
    default: break;
    }
}

void HandleAdjustUserControlVolume(AudioThreadContext& context, const AudioMessage& message) {
    UserVolumePayload payload;
    if (!ReadExact(message, payload))
        return;
    // Voice, ambience and SFX take the player's volume only on the default
    // buses.
    const bool defaultBuses = !context.mbBusDescriptionPresent && !context.mbStudioMode;
    // Slot 3 is accepted with the default buses but refused in Studio mode or with a bus
    // description, where 1 is the highest slot. Negative slots are refused either way.
    if (payload.mSlot < 0 || payload.mSlot > (defaultBuses ? 4 : 1))
        return;
    if (Bus* bus = context.GetBusSlot(payload.mSlot))
        bus->SetUserVolume(payload.mVolume);
}

void HandleOverrideMuteUserControlBus(AudioThreadContext& context, const AudioMessage& message) {
    UserMutePayload payload;
    if (!ReadExact(message, payload))
        return;
    if (Bus* bus = context.GetBusSlot(payload.mSlot)) {
        // Kept apart from mSystemMute, which HandleMuteSystem sets, so lifting one mute does not
        // lose the other. ApplyMute has to follow the write to bring the bus in line with it.
        bus->mUserMuteOverride = payload.mMute != 0 ? 1 : 0;
        bus->ApplyMute();
    }
}

void HandleMuteSystem(AudioThreadContext& context, const AudioMessage& message) {
    SystemFlagPayload payload;
    if (!ReadExact(message, payload))
        return;
    if (Bus* master = context.GetBusSlot(eBusSlot_Master)) {
        master->mSystemMute = payload.mFlag != 0 ? 1 : 0;
        master->ApplyMute();
    }
}

void HandlePauseSystem(AudioThreadContext& context, const AudioMessage& message) {
    SystemFlagPayload payload;
    if (!ReadExact(message, payload))
        return;
    const bool paused = payload.mFlag != 0;
    if (Bus* master = context.GetBusSlot(eBusSlot_Master))
        master->SetBusPaused(paused);
    // mixerSuspend halts FMOD's mixer and gives up the audio device while keeping the internal
    // state, and mixerResume takes it up again. The master bus is paused or unpaused before either
    // call.
    if (context.mpLowLevelSystem) {
        if (paused)
            context.mpLowLevelSystem->mixerSuspend();
        else
            context.mpLowLevelSystem->mixerResume();
    }
    // Recorded even when there is no master bus or low-level system, so the context still knows
    // what was last asked for.
    context.mbSystemPaused = paused;
}

// --- sound cache ------------------------------------------------------------------

void HandleUnloadSoundData(AudioThreadContext& context, const AudioMessage& message) {
    UnloadSoundDataPayload payload;
    if (ReadExact(message, payload))
        context.GetSoundCache().Unload({payload.mKey, payload.mKey2, false});
}

// A bank {key, key2} held by a group, or let go: with both keys that bank,
// with the first alone the first bank of that name, with neither every bank
// the group holds.
void HoldOrLetGoOfBank(AudioThreadContext& context, bool hold, Symbol key, Symbol key2, Symbol group) {
    SoundResourceCache& cache = context.GetSoundCache();
    // Only letting go gives empty keys a special meaning; a hold passes both on as they are. When
    // letting go with an empty key, key2 is not looked at.
    if (hold)
        cache.HoldBank(key, key2, group);
    else if (key.IsEmpty())
        cache.LetGoOfBanks(group);
    else if (key2.IsEmpty())
        cache.LetGoOfBank(key, group);
    else
        cache.LetGoOfBank(key, key2, group);
}

// The flag is a template argument, so that load and unload share one body and each instantiation
// is still a plain function that fits the handler table.
template <bool kHold>
void HandleEventBank(AudioThreadContext& context, const AudioMessage& message) {
    EventBankPayload payload;
    if (ReadExact(message, payload))
        HoldOrLetGoOfBank(context, kHold, payload.mKey, payload.mKey2, payload.mBankName);
}

template <bool kHold>
void HandleDialogBank(AudioThreadContext& context, const AudioMessage& message) {
    // Made once, on the first call. The payload has no group field because all dialog banks are
    // held under this one name, so an unload with both keys empty lets go of every bank held for
    // dialog.
    static const Symbol dialogBank(kDialogBankName);
    DialogBankPayload payload;
    if (ReadExact(message, payload))
        HoldOrLetGoOfBank(context, kHold, payload.mKey, payload.mKey2, dialogBank);
}

// Preloads join the cache's queues; its upkeep pass loads them.
void HandleQueueSoundPreload(AudioThreadContext& context, const AudioMessage& message) {
    MainThreadSoundMessages::SoundDataPreloadPayload payload;
    if (ReadExact(message, payload) && !payload.mKey.IsEmpty())
        context.GetSoundCache().QueueSoundPreload({payload.mKey, payload.mKey2, false}, payload.mPriority,
                                                  payload.mKeepUntil, payload.mGeneration);
}

void HandleQueueEventPreload(AudioThreadContext& context, const AudioMessage& message) {
    SoundEventPreloadPayload payload;
    if (ReadExact(message, payload) && !payload.mEvent.IsEmpty())
        context.GetSoundCache().QueueEventPreload(payload.mEvent, payload.mPriority, payload.mKeepUntil,
                                                  payload.mGeneration);
}

// Always answered, so that no asker waits on a cell for ever: 1 once both
// preload queues are empty, else 0 and the asker asks again.
void HandleWaitForPreloads(AudioThreadContext& context, const AudioMessage& message) {
    // Answers with the present state and does not wait for the queues, since they are worked off
    // by the cache's upkeep pass and not by this handler.
    ReplyOnlyRequest request;
    if (ReadExact(message, request))
        ReplyCell::Answer(request.mpReply, int32_t(context.GetSoundCache().ArePreloadsDone() ? 1 : 0));
}

// Seconds of a ready sound; 0 when the middleware cannot say.
float SoundSeconds(FMOD::Sound* sound) {
    // FMOD reports whole milliseconds: 2500 becomes 2.5 seconds. A null sound is accepted and
    // gives 0, which QueryLength relies on for a load that failed.
    unsigned int milliseconds = 0;
    if (!sound || sound->getLength(&milliseconds, FMOD_TIMEUNIT_MS) != FMOD_OK)
        return 0.0f;
    return float(milliseconds) * 0.001f;
}

// Answers `answer` with the sound's length once the cache has it ready or
// failed, at once when it can; otherwise holds a cache reference and asks
// again each tick.
template <class Answer>
void QueryLength(AudioThreadContext& context, const SoundCacheKey& key, bool stream, Answer answer) {
    SoundResourceCache& cache = context.GetSoundCache();
    // Quick path for a sound that is already loaded. No reference is taken here, so none has to be
    // released.
    if (FMOD::Sound* sound = cache.GetSound(key)) {
        answer(SoundSeconds(sound));
        return;
    }
    // Takes the cache reference that keeps the sound wanted while the query is open. The poll
    // gives it back once, at the point where it answers.
    cache.RequestLoad(key, stream ? SoundResourceCache::Form::Stream : SoundResourceCache::Form::Sample);
    // May run long after this function has returned, so key and answer are captured by value; the
    // context is captured by reference and has to outlive the queued query. Returning false means
    // ask again, true means finished.
    auto poll = [&context, key, answer]() {
        SoundResourceCache& cache = context.GetSoundCache();
        FMOD::Sound* sound = cache.GetSound(key);
        if (!sound && !cache.HasFailed(key)) {
            // Purged by a temporary shutdown: open it again once the
            // middleware is back.
            if (cache.IsUnloaded(key) && !context.mbShutDownTemporarily)
                cache.Reload(key);
            return false;
        }
        // After a failed load sound is null and the answer is 0. The length is read before the
        // release, because the sound may be unloaded once the reference is gone.
        answer(SoundSeconds(sound));
        cache.Release(key, false);
        return true;
    };
    // Tried once straight away, so a load that completes or fails at once is answered now and only
    // an unfinished one joins the queue.
    if (!poll())
        context.QueueQuery(poll);
}

void HandleSoundLength(AudioThreadContext& context, const AudioMessage& message) {
    SoundLengthRequest request;
    if (!ReadExact(message, request))
        return;
    // Only the cell's address is copied into the callback, as request is a local that is gone by
    // the time a queued poll answers. The cell itself must stay in place until then.
    ReplyCell* reply = request.mpReply;
    QueryLength(context, {request.mKey, request.mKey2, false}, request.mStream != 0,
                [reply](float seconds) { ReplyCell::Answer(reply, seconds); });
}

void HandleQueryAsyncSoundDataLength(AudioThreadContext& context, const AudioMessage& message) {
    AsyncSoundLengthRequest request;
    if (!ReadExact(message, request))
        return;
    // Sent back with the result so that the receiver can tell which question it answers. The
    // second key is not returned.
    const Symbol key = request.mKey;
    QueryLength(context, {request.mKey, request.mKey2, false}, request.mStream != 0,
                [&context, key](float seconds) {
                    AsyncSoundLengthResult result;
                    result.mKey = key;
                    result.mLength = seconds;
                    context.PostToMainThread(SoundKeys::kAsyncSoundDataLengthResult, &result, sizeof(result));
                });
}

// --- synchronous queries ---------------------------------------------------------------

void HandleChannelTimelinePosition(AudioThreadContext& context, const AudioMessage& message) {
    TimelinePositionRequest request;
    if (!ReadExact(message, request))
        return;
    const Channel* channel = context.FindChannelByOwner(request.mOwnerId);
    // An owner without a channel is answered with 0, the same as a channel at its very start.
    ReplyCell::Answer(request.mpReply, channel ? channel->GetPosition() : 0.0f);
}

void HandleSoundEventLength(AudioThreadContext& context, const AudioMessage& message) {
    SymbolRequest request;
    if (!ReadExact(message, request))
        return;
    float seconds = 0.0f;
    const std::optional<FMOD_GUID> guid = context.GetGuidTables().FindEventGuid(request.mSymbol);
    FMOD::Studio::EventDescription* description = nullptr;
    int milliseconds = 0;
    // The order matters: the GUID and the Studio system are tested before they are used, and the
    // description only after the lookup succeeded. Whichever step fails, seconds stays 0 and the
    // asker is still answered.
    if (guid && context.mpStudioSystem && context.mpStudioSystem->getEventByID(&*guid, &description) == FMOD_OK &&
        description && description->isValid() && description->getLength(&milliseconds) == FMOD_OK)
        seconds = float(milliseconds) * 0.001f;
    ReplyCell::Answer(request.mpReply, seconds);
}

void HandleSoundEventGuidFromDisplayName(AudioThreadContext& context, const AudioMessage& message) {
    SymbolRequest request;
    if (!ReadExact(message, request))
        return;
    ReplyCell::Answer(request.mpReply, context.GetGuidTables().FindGuidKeyByPath(request.mSymbol));
}

void HandleSynchronize(AudioThreadContext& context, const AudioMessage& message) {
    // A bare record goes back untouched; the main thread signals its sender.
    if (message.mPayload.size() == sizeof(void*)) {
        // The payload size tells the two forms of this message apart: one pointer (8 bytes in a
        // 64-bit build) is the bare record, while a SynchronizeRequest holds two pointers and is
        // handled below.
        context.PostToMainThread(message.mType, message.mPayload.data(), uint32_t(message.mPayload.size()));
        return;
    }
    SynchronizeRequest request;
    if (!ReadExact(message, request))
        return;
    // Must come before entering the section. The sender holds the section, so if it waits for this
    // answer first, replying after Enter would leave both threads waiting for each other.
    ReplyCell::Answer(request.mpReply, uint8_t(1));
    // Held here until the sender leaves the section.
    if (Win32::CriticalSection* const section = request.mpSection) {
        // Blocks the audio thread, and with it all other message handling, until the sender leaves
        // the section.
        section->Enter();
        section->Leave();
        // Left first, because a Win32 critical section must not be deleted while it is owned. The
        // destructor is called by hand since the memory goes back to the engine heap and not
        // through delete. The sender must not touch the section after leaving it.
        section->~CriticalSection();
        EngineHeap::Free(section);
    }
}

// --- temporary shutdown ------------------------------------------------------------------


void HandleShutdownTemporarily(AudioThreadContext& context, const AudioMessage& message) {
    ReplyOnlyRequest request;
    if (!ReadExact(message, request))
        return;
    context.ShutdownTemporarily();
    // Sent only after the shutdown call has returned, so the asker can go on knowing that step is
    // over.
    ReplyCell::Answer(request.mpReply, int32_t(1));
}

void HandleRestartFromTemporaryShutdown(AudioThreadContext& context, const AudioMessage& message) {
    ReplyOnlyRequest request;
    if (!ReadExact(message, request))
        return;
    // Without a middleware the sounds stay suspended, and the asker hears so.
    ReplyCell::Answer(request.mpReply, int32_t(context.RestartFromTemporaryShutdown() ? 1 : 0));
}

void HandleHeartbeat(AudioThreadContext& context, const AudioMessage& message) {
    // A heartbeat is valid only without a payload. ReadExact cannot express that, since even an
    // empty struct has a size of 1.
    if (message.mPayload.empty())
        context.GetHeartbeatWatch().Beat(context.Now());
}

// Gives a message name an entry in the table while ignoring what it carries; kPreloadEventFolders
// uses it.
void HandleNothing(AudioThreadContext&, const AudioMessage&) {}

} // namespace

void RegisterHandlers(AudioThreadContext& context) {
    // The array size is fixed by the constant, so an extra entry does not compile, but a missing
    // one would leave an empty pair that is registered all the same. Change the constant together
    // with the list.
    const std::pair<Symbol, AudioThreadContext::Handler> frame[kFrameMessageCount] = {
        {SoundKeys::kAdjustUserControlVolume, HandleAdjustUserControlVolume},
        {SoundKeys::kOverrideMuteUserControlBus, HandleOverrideMuteUserControlBus},
        {SoundKeys::kPlaySoundData, HandlePlaySoundData},
        {SoundKeys::kPlaySoundEventData, HandlePlaySoundEventData},
        {SoundKeys::kPlayAmbience, HandlePlayAmbience},
        {SoundKeys::kStopChannel, HandleStopChannel},
        {SoundKeys::kPauseChannel, HandlePauseChannel},
        {SoundKeys::kSetChannelLooped, HandleSetChannelLooped},
        {SoundKeys::kChangeChannelEffectEnabled, HandleChangeChannelEffectEnabled},
        {SoundKeys::kChangeChannelParameter, HandleChangeChannelParameter},
        {SoundKeys::kChangeChannelEventParameter, HandleChangeChannelEventParameter},
        {SoundKeys::kChangeBusParameter, HandleChangeBusParameter},
        {SoundKeys::kChangeChannel3dPosition, HandleChangeChannel3dPosition},
        {SoundKeys::kUpdateListener, HandleUpdateListener},
        {SoundKeys::kChangeReverb, HandleChangeReverb},
        {SoundKeys::kUnloadSoundData, HandleUnloadSoundData},
        {SoundKeys::kLoadEventBank, HandleEventBank<true>},
        {SoundKeys::kUnloadEventBank, HandleEventBank<false>},
        {SoundKeys::kLoadDialogSoundBank, HandleDialogBank<true>},
        {SoundKeys::kUnloadDialogSoundBank, HandleDialogBank<false>},
        {SoundKeys::kChangeChannelBus, HandleChangeChannelBus},
        {SoundKeys::kChangeChannelSnapshot, HandleChangeChannelSnapshot},
        {SoundKeys::kQueryAsyncSoundDataLength, HandleQueryAsyncSoundDataLength},
        {SoundKeys::kPreloadEventFolders, HandleNothing},
        {SoundKeys::kHeartbeat, HandleHeartbeat},
    };
    // The four bank messages stand in both tables with the same handlers, so they can be sent
    // through either queue. The queries that answer through a reply cell are found only in this
    // one.
    const std::pair<Symbol, AudioThreadContext::Handler> immediate[kImmediateMessageCount] = {
        {SoundKeys::kQueueSoundEventDataForPreload, HandleQueueEventPreload},
        {SoundKeys::kQueueSoundDataForPreload, HandleQueueSoundPreload},
        {SoundKeys::kWaitForPreloads, HandleWaitForPreloads},
        {SoundKeys::kMuteSystem, HandleMuteSystem},
        {SoundKeys::kPauseSystem, HandlePauseSystem},
        {SoundKeys::kLoadEventBank, HandleEventBank<true>},
        {SoundKeys::kUnloadEventBank, HandleEventBank<false>},
        {SoundKeys::kLoadDialogSoundBank, HandleDialogBank<true>},
        {SoundKeys::kUnloadDialogSoundBank, HandleDialogBank<false>},
        {SoundKeys::kChannelTimelinePosition, HandleChannelTimelinePosition},
        {SoundKeys::kSoundLength, HandleSoundLength},
        {SoundKeys::kSoundEventLength, HandleSoundEventLength},
        {SoundKeys::kSoundEventGuidFromDisplayName, HandleSoundEventGuidFromDisplayName},
        {SoundKeys::kShutdownTemporarily, HandleShutdownTemporarily},
        {SoundKeys::kRestartFromTemporaryShutdown, HandleRestartFromTemporaryShutdown},
        {SoundKeys::kSynchronize, HandleSynchronize},
    };
    // Each table has its own registration call, so the second loop does not replace the names that
    // both tables share.
    for (const auto& [type, handler] : frame)
        context.RegisterFrameHandler(type, handler);
    for (const auto& [type, handler] : immediate)
        context.RegisterImmediateHandler(type, handler);
}

} // namespace AudioThreadMessages
