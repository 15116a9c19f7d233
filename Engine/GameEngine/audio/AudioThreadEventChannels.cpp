/*
 * Plays FMOD Studio events on the audio thread as channels of three kinds: plain events, snapshots
 * whose volume drives an intensity parameter, and dialog lines that feed a voice into their event.
 * A request goes through PlayEvent to CreateEventChannel; the constructor resolves the event
 * description, and Start makes the instance, sets it up and starts it. A dialog channel also loads
 * its voice, from a bank's wave table or the sound cache, and publishes it in an atomic pointer
 * for the event callback. That callback finds its channel through a heap record kept as the
 * instance's user data. Suspending drops instance, description and voice, and Resume rebuilds them
 * from the stored keys.
 */
#include "GameEngine/audio/AudioThreadEventChannels.h"
#include "GameEngine/audio/FmodVector.h"

#include "GameEngine/audio/AudioThreadContext.h"
#include "GameEngine/audio/SoundBankWaveMap.h"
#include "GameEngine/audio/SoundEventHelpers.h"
#include "Platform/audio/LowLevel.h"
#include "Platform/win32/Win32.h"

#include <algorithm>
#include <functional>

namespace SoundSystemInternal::AudioThread {

namespace {

using Win32::CriticalSection;
using Win32::ScopedLock;

// Stop looks this parameter up by name; an event without it falls through to its first cue, then
// to a fade-out.
constexpr const char* kStopTrigger = "Stop Trigger";
constexpr const char* kIgnorePlayerOrigin = "IgnorePlayerOrigin";

// Guards every callback record against the callback thread. Made on first
// use and kept for the life of the process, so no callback can outlive it.
CriticalSection& CallbackLock() {
    static CriticalSection lock(4000);
    return lock;
}

// Whole milliseconds, truncated; nothing before the start.
int ToMilliseconds(float seconds) { return std::max(0, int(seconds * 1000.0f)); }

void Set3DAttributes(FMOD::Studio::EventInstance* instance, const Vector3& position) {
    FMOD_3D_ATTRIBUTES attributes{};
    attributes.position = ToFmodVector(position);
    instance->set3DAttributes(&attributes);
}

// A missing description or a failed query counts as not 3D, so no position is set for it.
bool Is3D(FMOD::Studio::EventDescription* description) {
    bool is3D = false;
    return description && description->is3D(&is3D) == FMOD_OK && is3D;
}

// The playback state answers playing for PLAYING, SUSTAINING, STARTING and
// STOPPING; a failed query counts as STOPPED.
bool IsPlaybackRunning(FMOD::Studio::EventInstance* instance) {
    FMOD_STUDIO_PLAYBACK_STATE state = FMOD_STUDIO_PLAYBACK_STOPPED;
    if (!instance || instance->getPlaybackState(&state) != FMOD_OK)
        return false;
    return state == FMOD_STUDIO_PLAYBACK_PLAYING || state == FMOD_STUDIO_PLAYBACK_SUSTAINING ||
           state == FMOD_STUDIO_PLAYBACK_STARTING || state == FMOD_STUDIO_PLAYBACK_STOPPING;
}

// Sets `name` to the part x of its range when the instance has it.
void SetParameterPart(FMOD::Studio::EventInstance* instance, const char* name, float x) {
    FMOD::Studio::ParameterInstance* parameter = nullptr;
    if (instance->getParameter(name, &parameter) != FMOD_OK || !parameter || !parameter->isValid())
        return;
    // The range differs from event to event, so it is read from the instance's own description
    // rather than assumed.
    FMOD_STUDIO_PARAMETER_DESCRIPTION description;
    if (parameter->getDescription(&description) != FMOD_OK)
        return;
    // With a range of -10 to 10, x = 0.25 gives -10 + 20 * 0.25 = -5. x is not clamped here.
    parameter->setValue(description.minimum + (description.maximum - description.minimum) * x);
}

// Visits, depth first (sub-groups before channels), the channels below
// `group` whose sound carries `marker`, until `visit` answers true.
bool VisitMarkedChannels(FMOD::ChannelGroup* group, const void* marker,
                         const std::function<bool(FMOD::Channel*)>& visit) {
    int groups = 0;
    if (group->getNumGroups(&groups) == FMOD_OK)
        for (int index = 0; index < groups; ++index) {
            FMOD::ChannelGroup* child = nullptr;
            // A true answer from a sub-group ends the walk at every level above it as well. A
            // sub-group that cannot be fetched is skipped.
            if (group->getGroup(index, &child) == FMOD_OK && child && VisitMarkedChannels(child, marker, visit))
                return true;
        }
    int channels = 0;
    if (group->getNumChannels(&channels) == FMOD_OK)
        for (int index = 0; index < channels; ++index) {
            FMOD::Channel* channel = nullptr;
            FMOD::Sound* sound = nullptr;
            void* userData = nullptr;
            // The order of the tests matters: visit comes last, so it is called just for channels
            // whose current sound carries the marker, and a channel without a sound is passed
            // over.
            if (group->getChannel(index, &channel) == FMOD_OK && channel &&
                channel->getCurrentSound(&sound) == FMOD_OK && sound && sound->getUserData(&userData) == FMOD_OK &&
                userData == marker && visit(channel))
                return true;
        }
    return false;
}

} // namespace

// The instance's user data while it lives: the way back to the channel for
// the callback thread.
struct EventChannel::CallbackRecord {
    EventChannel* mpChannel = nullptr; // cleared under mLock before the channel lets go
    // Guards mpChannel: the callback holds it for as long as it uses the channel, so the channel
    // cannot let go halfway through.
    CriticalSection mLock{4000};
};

// --- requests ------------------------------------------------------------------

Ptr<Channel> CreateEventChannel(AudioThreadContext& context, int32_t audioId, const EventPlayRequest& request) {
    // The owner id travels beside the parameters in the request, so it is copied into them here;
    // each kind of channel then gets it the same way.
    ChannelParams params = request.mParams;
    params.mOwnerId = request.mOwnerId;
    switch (request.mKind) {
    case eEventRequest_Event:
        return Ptr<Channel>(new EventChannel(context, audioId, params, request.mKey));
    case eEventRequest_Snapshot:
        return Ptr<Channel>(new EventSnapshotChannel(context, audioId, params, request.mKey));
    case eEventRequest_Dialog: {
        // The dialog constructor takes the whole request, as it also needs the voice and table
        // keys. It reads mParams from it, so the copy must carry the parameters with the owner id
        // filled in.
        EventPlayRequest dialog = request;
        dialog.mParams = params;
        return Ptr<Channel>(new EventDialogChannel(context, audioId, dialog));
    }
    }
    // A kind outside the three gives an empty pointer.
    return Ptr<Channel>();
}

int32_t PlayEvent(AudioThreadContext& context, const EventPlayRequest& request) {
    // PlayChannel supplies the id and the factory makes the channel for it. The factory captures
    // both arguments by reference, so it is good only while this call runs.
    return context.PlayChannel(
        [&context, &request](int32_t audioId) { return CreateEventChannel(context, audioId, request); });
}

// --- EventChannel ----------------------------------------------------------------

EventChannel::EventChannel(AudioThreadContext& context, int32_t id, const ChannelParams& params, Symbol key)
    : EventChannel(context, id, eChannelKind_Event, params, key) {}

// The derived kinds come through here with their own kind value. Just the description is resolved
// at this point; the instance waits for Start.
EventChannel::EventChannel(AudioThreadContext& context, int32_t id, ChannelKind kind, const ChannelParams& params,
                           Symbol key)
    : Channel(context, id, kind, params, key) {
    ResolveDescription();
}

// For a dialog channel the instance is already gone by now; ReleaseInstance then finds null
// pointers and does nothing.
EventChannel::~EventChannel() { ReleaseInstance(); }

// Turns the key into a GUID and the GUID into a description. An unknown key, no studio system or
// an invalid description marks the channel as failed. The flag is set here but not cleared, so
// Resume has to clear it before calling this.
void EventChannel::ResolveDescription() {
    mpDescription = nullptr;
    const std::optional<FMOD_GUID> guid = mContext.GetGuidTables().FindEventGuid(mKey);
    FMOD::Studio::EventDescription* description = nullptr;
    if (guid && mContext.mpStudioSystem && mContext.mpStudioSystem->getEventByID(&*guid, &description) == FMOD_OK &&
        description && description->isValid())
        mpDescription = description;
    else
        mbFailed = true;
}

// The pointer alone is not enough: the middleware can invalidate an instance while this channel
// still holds it, for example when its bank is unloaded.
bool EventChannel::IsInstanceValid() const { return mpInstance && mpInstance->isValid(); }

// Returns true with a usable instance, kept or new. On false mpInstance is null, because the stale
// one was released before the attempt.
bool EventChannel::EnsureInstance() {
    if (IsInstanceValid())
        return true;
    // A stale instance (its bank went) is let go before the new one.
    ReleaseInstance();
    FMOD::Studio::EventInstance* instance = nullptr;
    if (!mpDescription || mpDescription->createInstance(&instance) != FMOD_OK || !instance)
        return false;
    mpInstance = instance;
    return true;
}

// Needs a valid instance, which Start has made sure of. The user data is set before the callback
// is registered, so the first callback already finds its record.
void EventChannel::AttachCallbackRecord() {
    FreeCallbackRecord();
    mpCallbackRecord = new CallbackRecord;
    mpCallbackRecord->mpChannel = this;
    mpInstance->setUserData(mpCallbackRecord);
    mpInstance->setCallback(&EventChannel::OnEventCallback, FMOD_STUDIO_EVENT_CALLBACK_ALL);
}

// Works in two steps. The first cuts the record off from channel and instance under the record's
// lock; the second deletes it under the process lock. Calling it without a record does nothing.
void EventChannel::FreeCallbackRecord() {
    if (!mpCallbackRecord)
        return;
    {
        // If a callback is using the channel right now, this waits for it. One that gets the
        // record lock later sees a null mpChannel and leaves the channel alone.
        ScopedLock recordLock(mpCallbackRecord->mLock);
        mpCallbackRecord->mpChannel = nullptr;
        if (IsInstanceValid())
            mpInstance->setUserData(nullptr);
    }
    {
        // A callback that read the record before it was cut off holds this
        // lock until it is done with it.
        ScopedLock processLock(CallbackLock());
        // The callback takes the process lock first and the record lock second, and gives them
        // back in reverse. Once the process lock is had here, nobody can still be inside the
        // record's lock that is destroyed with it.
        delete mpCallbackRecord;
    }
    mpCallbackRecord = nullptr;
}

void EventChannel::ReleaseInstance() {
    // The record must go while the instance is still there, since its user data is cleared through
    // the instance.
    FreeCallbackRecord();
    // A released instance that still runs would play on unowned (a looping
    // event for ever): it is stopped first.
    if (IsInstanceValid()) {
        mpInstance->stop(FMOD_STUDIO_STOP_IMMEDIATE);
        mpInstance->release();
    }
    mpInstance = nullptr;
}

// The description is dropped along with the instance, as it too belongs to the studio system. The
// key and mParameterValues stay, so Resume can resolve the event again and Start can set its
// parameters again.
void EventChannel::ReleaseForSuspend() {
    ReleaseInstance();
    mpDescription = nullptr;
}

// Runs on the middleware's callback thread and answers FMOD_OK in every case. The process lock is
// taken before the user data is read, so the record cannot be deleted between reading the pointer
// and locking it.
FMOD_RESULT EventChannel::OnEventCallback(FMOD_STUDIO_EVENT_CALLBACK_TYPE type, FMOD::Studio::EventInstance* event,
                                          void* parameters) {
    if (type != FMOD_STUDIO_EVENT_CALLBACK_CREATE_PROGRAMMER_SOUND &&
        type != FMOD_STUDIO_EVENT_CALLBACK_DESTROY_PROGRAMMER_SOUND)
        return FMOD_OK;
    // The channel owns the sound: a destroyed programmer sound needs nothing.
    if (type != FMOD_STUDIO_EVENT_CALLBACK_CREATE_PROGRAMMER_SOUND || !event || !parameters)
        return FMOD_OK;
    ScopedLock processLock(CallbackLock());
    void* userData = nullptr;
    if (event->getUserData(&userData) != FMOD_OK || !userData)
        return FMOD_OK;
    CallbackRecord* record = static_cast<CallbackRecord*>(userData);
    ScopedLock recordLock(record->mLock);
    // A null channel means the record was cut off meanwhile. Plain events and snapshots have no
    // voice to give, so their properties are left untouched.
    if (record->mpChannel && record->mpChannel->GetKind() == eChannelKind_Dialog) {
        auto* properties = static_cast<FMOD_STUDIO_PROGRAMMER_SOUND_PROPERTIES*>(parameters);
        // Had on the audio thread beforehand: nothing here waits or retries.
        properties->sound = record->mpChannel->TakeProgrammerSound();
    }
    return FMOD_OK;
}

// Tries the gentlest end first: stop trigger, first cue, fade-out. The first two return at once
// and leave the event running until its own design ends it, so IsPlaying can stay true for a
// while.
void EventChannel::Stop(bool immediate) {
    if (!IsInstanceValid())
        return;
    // A paused instance does not advance, so it would never reach the end of a fade or react to a
    // trigger; it is cut at once.
    const bool hard = immediate || IsEffectivelyPaused();
    if (!hard) {
        // Let the event end itself: its stop trigger, else its first cue.
        FMOD::Studio::ParameterInstance* trigger = nullptr;
        if (mpInstance->getParameter(kStopTrigger, &trigger) == FMOD_OK && trigger) {
            trigger->setValue(1.0f);
            return;
        }
        int cues = 0;
        FMOD::Studio::CueInstance* cue = nullptr;
        if (mpInstance->getCueCount(&cues) == FMOD_OK && cues > 0 &&
            mpInstance->getCueByIndex(0, &cue) == FMOD_OK && cue) {
            cue->trigger();
            return;
        }
    }
    mpInstance->stop(hard ? FMOD_STUDIO_STOP_IMMEDIATE : FMOD_STUDIO_STOP_ALLOWFADEOUT);
}

float EventChannel::GetTimelinePosition() const {
    int position = 0;
    if (!IsInstanceValid() || mpInstance->getTimelinePosition(&position) != FMOD_OK)
        return 0.0f;
    // The middleware counts in milliseconds, the channel in seconds: 1500 becomes 1.5.
    return float(position) * 0.001f;
}

float EventChannel::GetPosition() const { return GetTimelinePosition(); }

float EventChannel::GetLength() const {
    int length = 0;
    if (!mpDescription || mpDescription->getLength(&length) != FMOD_OK)
        return 0.0f;
    return float(length) * 0.001f;
}

float EventChannel::GetAudibility() const {
    FMOD::ChannelGroup* group = nullptr;
    float audibility = 0.0f;
    if (!IsInstanceValid() || mpInstance->getChannelGroup(&group) != FMOD_OK || !group ||
        group->getAudibility(&audibility) != FMOD_OK)
        return 0.0f;
    return audibility;
}

// Looping is the opposite of one-shot here. When the description is missing or cannot be asked,
// the answer is looping, so no natural end is promised.
bool EventChannel::IsLooping() const {
    bool oneShot = false;
    if (!mpDescription || mpDescription->isOneshot(&oneShot) != FMOD_OK)
        return true;
    return !oneShot;
}

// The common part of a request that would make this channel again. The derived kinds call it and
// then replace mKind and add their own fields.
EventPlayRequest EventChannel::MakeRequest() const {
    EventPlayRequest request;
    request.mOwnerId = GetOwnerId();
    request.mKey = mKey;
    request.mParams = mParams;
    request.mKind = eEventRequest_Event;
    return request;
}

Ptr<Channel> EventChannel::Clone() const {
    return CreateEventChannel(mContext, mContext.NewChannelId(), MakeRequest());
}

void EventChannel::Resume() {
    // ResolveDescription can only set this flag, so an old failure would otherwise outlast a
    // successful lookup.
    mbFailed = false;
    ResolveDescription();
    Channel::Resume();
}

// Position, parameters, volume and pause are all set before start(), so the event does not begin
// with default values. The result is true in both cases, also when no instance could be made.
bool EventChannel::Start(float offset) {
    if (!EnsureInstance())
        return true; // nothing plays: the channel stops on its next tick
    // An offset of 1.25 seconds moves the timeline to 1250 ms; zero or a negative one leaves it at
    // the beginning.
    if (offset > 0.0f)
        mpInstance->setTimelinePosition(ToMilliseconds(offset));
    if (Is3D(mpDescription))
        Set3DAttributes(mpInstance, mContext.AdjustForDistanceListener(mParams.mPosition, IgnoresPlayerOrigin()));
    // The copy: SetParameter writes the map it walks.
    const std::map<Symbol, float> values = mParameterValues;
    for (const auto& [name, value] : values)
        SetParameter(name, value);
    // The fade is multiplied in: volume 0.8 with a fade gain of 0.5 starts the event at 0.4.
    ApplyVolume(mParams.mVolume * FadeGain());
    // Must come before start(), or the request for a programmer sound could pass with nobody to
    // answer it.
    AttachCallbackRecord();
    mpInstance->setPaused(mParams.mPaused != 0);
    mpInstance->start();
    return true;
}

void EventChannel::Finish() { ReleaseInstance(); }

// The property may be authored as any of four types, so each is read in its own way: a non-zero
// number, a true boolean or the text "true" counts as yes. An event without the property answers
// no.
bool EventChannel::IgnoresPlayerOrigin() const {
    FMOD_STUDIO_USER_PROPERTY property;
    if (!mpDescription || mpDescription->getUserProperty(kIgnorePlayerOrigin, &property) != FMOD_OK)
        return false;
    switch (property.type) {
    case FMOD_STUDIO_USER_PROPERTY_TYPE_INTEGER:
        return property.intValue != 0;
    case FMOD_STUDIO_USER_PROPERTY_TYPE_BOOLEAN:
        return property.boolValue;
    case FMOD_STUDIO_USER_PROPERTY_TYPE_FLOAT:
        return property.floatValue != 0.0f;
    case FMOD_STUDIO_USER_PROPERTY_TYPE_STRING:
        // Symbols ignore case: "TRUE" counts.
        return Symbol(property.stringValue) == Symbol("true");
    }
    return false;
}

void EventChannel::Set3DPosition(const Vector3& position) {
    if (IsInstanceValid() && Is3D(mpDescription))
        Set3DAttributes(mpInstance, position);
}

void EventChannel::ApplyVolume(float volume) {
    if (IsInstanceValid())
        mpInstance->setVolume(volume);
}

void EventChannel::ApplyPaused(bool paused) {
    if (IsInstanceValid())
        mpInstance->setPaused(paused);
}

// The value is remembered even without an instance, and Start sets it on the next one. With an
// instance, the parameters are searched by index so that names compare as symbols, and the first
// match ends the search.
void EventChannel::SetParameter(Symbol name, float value) {
    mParameterValues[name] = value;
    if (!IsInstanceValid())
        return;
    int count = 0;
    if (mpInstance->getParameterCount(&count) != FMOD_OK)
        return;
    for (int index = 0; index < count; ++index) {
        FMOD::Studio::ParameterInstance* parameter = nullptr;
        FMOD_STUDIO_PARAMETER_DESCRIPTION description;
        if (mpInstance->getParameterByIndex(index, &parameter) != FMOD_OK || !parameter ||
            parameter->getDescription(&description) != FMOD_OK)
            continue;
        // Parameters the middleware computes itself are passed over, even when the name matches;
        // just those meant for the caller are written.
        if (description.type == FMOD_STUDIO_PARAMETER_SET_BY_CALLER && Symbol(description.name) == name) {
            parameter->setValue(value);
            return;
        }
    }
}

// Does nothing if the timeline already stands on the target millisecond. A time of 2.5 goes to
// 2500, and -0.5 is raised to 0.
void EventChannel::Seek(float seconds) {
    int position = 0;
    if (!IsInstanceValid() || mpInstance->getTimelinePosition(&position) != FMOD_OK)
        return;
    const int target = ToMilliseconds(seconds);
    if (target != position)
        mpInstance->setTimelinePosition(target);
}

bool EventChannel::IsPlaying() const { return IsInstanceValid() && IsPlaybackRunning(mpInstance); }

// --- EventSnapshotChannel ------------------------------------------------------

EventSnapshotChannel::EventSnapshotChannel(AudioThreadContext& context, int32_t id, const ChannelParams& params,
                                           Symbol key)
    : EventChannel(context, id, eChannelKind_Snapshot, params, key) {}

// The start offset is ignored, and no callback record is attached.
bool EventSnapshotChannel::Start(float) {
    if (!EnsureInstance())
        return true;
    // The volume is used as a part of the intensity range: 0.3 on a range of 0 to 100 sets 30.
    SetParameterPart(GetInstance(), kIntensity, mParams.mVolume);
    GetInstance()->start();
    return true;
}

// Replaces the base version, so a volume change moves the snapshot's intensity and not the
// instance's own volume.
void EventSnapshotChannel::ApplyVolume(float volume) {
    if (IsInstanceValid())
        SetParameterPart(GetInstance(), kIntensity, volume);
}

EventPlayRequest EventSnapshotChannel::MakeRequest() const {
    EventPlayRequest request = EventChannel::MakeRequest();
    request.mKind = eEventRequest_Snapshot;
    return request;
}

// --- EventDialogChannel --------------------------------------------------------

void* EventDialogChannel::VoiceMarker() {
    // Only the address counts, never the value. It is the same for all dialog channels; a search
    // still stays with one line because it starts at that line's own channel group.
    static char marker;
    return &marker;
}

EventDialogChannel::EventDialogChannel(AudioThreadContext& context, int32_t id, const EventPlayRequest& request)
    : EventChannel(context, id, eChannelKind_Dialog, request.mParams, request.mKey),
      mVoiceKey(request.mVoiceKey),
      mTableKeyA(request.mTableKeyA),
      mTableKeyB(request.mTableKeyB),
      mExpectedLength(request.mExpectedLength) {
    // A wave of a dialog bank: its name inside the bank and its length.
    const SoundEventHelpers::DialogWaveMaps* const maps = context.GetDialogWaveMaps();
    // A table lookup needs both the maps and a second key. Without an entry, mTableEntry stays
    // empty and LoadVoice turns to the voice key.
    const SoundBankWaveMapEntry* const entry =
        maps && !mTableKeyB.IsEmpty() ? SoundEventHelpers::FindDialogWave(*maps, mTableKeyA, mTableKeyB) : nullptr;
    if (entry) {
        mTableEntry = entry->strFileName;
        // The length from the table replaces the one the request brought.
        mExpectedLength = entry->fLengthSeconds;
    }
    LoadVoice();
}

EventDialogChannel::~EventDialogChannel() {
    // The instance goes first, so no programmer sound still plays the voice.
    ReleaseInstance();
    ReleaseVoice();
}

// Built anew from mVoiceKey for every cache call, so that key must stay unchanged between
// RequestLoad and Release, or the wrong entry would be released.
SoundCacheKey EventDialogChannel::CacheKey() const {
    SoundCacheKey key;
    key.mName = mVoiceKey.mFirst;
    key.mLocation = mVoiceKey.mSecond;
    key.mbEvent = mVoiceKey.mEventFlag != 0;
    return key;
}

// Picks the source of the voice: a table entry first, then a given voice key, and with neither the
// channel fails. Neither source is waited for; PollLoad follows the loading up.
void EventDialogChannel::LoadVoice() {
    mNotReadyAttempts = 0;
    mpProgrammerSound.store(nullptr, std::memory_order_release);
    if (!mTableEntry.empty()) {
        FMOD_STUDIO_SOUND_INFO info;
        FMOD::Sound* sound = nullptr;
        if (mContext.mpStudioSystem && mContext.mpLowLevelSystem &&
            mContext.mpStudioSystem->getSoundInfo(mTableEntry.c_str(), &info) == FMOD_OK) {
            // Opening without blocking keeps the audio thread from waiting on the file; the sound
            // comes back at once and its open state tells when it can be used.
            const FMOD_MODE mode = info.mode | FMOD_NONBLOCKING | FMOD_CREATECOMPRESSEDSAMPLE;
            if (mContext.mpLowLevelSystem->createSound(info.name_or_data, mode, &info.exinfo, &sound) != FMOD_OK)
                sound = nullptr;
            // A bank entry can be one sub-sound inside a larger sound. FetchProgrammerSound takes
            // the sound itself when the index is negative.
            mSubsoundIndex = info.subsoundindex;
        }
        mpVoiceSound = sound;
        if (!mpVoiceSound)
            SetFailed();
        return;
    }
    if (mVoiceKey.IsGiven()) {
        mContext.GetSoundCache().RequestLoad(CacheKey(), SoundResourceCache::Form::Sample);
        mbVoiceFromCache = true;
        // Can still be null while the cache loads; PollLoad and BeginLoad ask again.
        mpVoiceSound = mContext.GetSoundCache().GetSound(CacheKey());
        return;
    }
    SetFailed();
}

// Expects the instance to be gone already. A cached voice goes back to the cache, while a sound
// made by LoadVoice is owned here and released directly.
void EventDialogChannel::ReleaseVoice() {
    mpProgrammerSound.store(nullptr, std::memory_order_release);
    if (mbVoiceFromCache)
        mContext.GetSoundCache().Release(CacheKey(), true);
    else if (mpVoiceSound)
        mpVoiceSound->release();
    // With both fields reset, a second call releases nothing, as when a suspended channel is
    // destroyed.
    mbVoiceFromCache = false;
    mpVoiceSound = nullptr;
}

void EventDialogChannel::ReleaseForSuspend() {
    // The instance has to go before the voice, because it may still be playing that sound.
    EventChannel::ReleaseForSuspend();
    ReleaseVoice();
}

void EventDialogChannel::Resume() {
    LoadVoice();
    EventChannel::Resume();
}

void EventDialogChannel::BeginLoad() {
    if (!mbVoiceFromCache)
        return;
    FMOD::Sound* sound = mContext.GetSoundCache().GetSound(CacheKey());
    if (!sound)
        return;
    mpVoiceSound = sound;
    unsigned int length = 0;
    // The real length of the loaded voice replaces the expected one: 2500 ms becomes 2.5 seconds.
    if (sound->getLength(&length, FMOD_TIMEUNIT_MS) == FMOD_OK)
        mExpectedLength = float(length) * 0.001f;
}

bool EventDialogChannel::IsLoaded() const { return mpVoiceSound && !IsPending(); }

// True means the matter is settled, false means ask again on a later poll. It needs a non-null
// mpVoiceSound, which PollLoad checks before calling.
bool EventDialogChannel::FetchProgrammerSound() {
    if (mpProgrammerSound.load(std::memory_order_acquire))
        return true;
    FMOD::Sound* sound = mpVoiceSound;
    if (mSubsoundIndex >= 0) {
        FMOD_OPENSTATE state = FMOD_OPENSTATE_ERROR;
        if (mpVoiceSound->getOpenState(&state) != FMOD_OK || state == FMOD_OPENSTATE_ERROR)
            return true;
        sound = nullptr;
        const FMOD_RESULT result = mpVoiceSound->getSubSound(mSubsoundIndex, &sound);
        if (result == FMOD_ERR_NOTREADY) {
            // Not ready is forgiven a limited number of times. Were the limit 3, the first two
            // such answers would return false and the third would fail the channel. LoadVoice sets
            // the count back to zero.
            if (++mNotReadyAttempts < kNotReadyAttempts)
                return false;
            SetFailed();
            return true;
        }
        if (result != FMOD_OK || !sound) {
            SetFailed();
            return true;
        }
    }
    // The marker goes on before the sound is published, so a channel that plays it can be found
    // from the start. For a bank entry it sits on the sub-sound, the one that is actually played.
    sound->setUserData(VoiceMarker());
    mpProgrammerSound.store(sound, std::memory_order_release);
    return true;
}

void EventDialogChannel::PollLoad() {
    if (IsSuspended())
        return;
    if (mbVoiceFromCache) {
        // A file the cache cannot open would otherwise be waited for ever.
        if (mContext.GetSoundCache().HasFailed(CacheKey())) {
            SetFailed();
            return;
        }
        // Asked for again on each poll, since the cache may have had nothing when the load was
        // requested.
        mpVoiceSound = mContext.GetSoundCache().GetSound(CacheKey());
    }
    if (!mpVoiceSound)
        return;
    FMOD_OPENSTATE state = FMOD_OPENSTATE_ERROR;
    if (mpVoiceSound->getOpenState(&state) == FMOD_OK && state == FMOD_OPENSTATE_ERROR) {
        SetFailed();
        return;
    }
    if (state == FMOD_OPENSTATE_READY || state == FMOD_OPENSTATE_PLAYING)
        FetchProgrammerSound();
}

// A suspended channel counts as pending. A cached voice is pending until the cache has it or the
// channel fails, and a channel without any voice is not pending, as nothing more will come.
bool EventDialogChannel::IsPending() const {
    if (IsSuspended())
        return true;
    if (mbVoiceFromCache && !HasFailed() && !mContext.GetSoundCache().GetSound(CacheKey()))
        return true;
    if (!mpVoiceSound)
        return false;
    FMOD_OPENSTATE state = FMOD_OPENSTATE_ERROR;
    if (mpVoiceSound->getOpenState(&state) == FMOD_OK &&
        (state == FMOD_OPENSTATE_LOADING || state == FMOD_OPENSTATE_CONNECTING ||
         state == FMOD_OPENSTATE_BUFFERING || state == FMOD_OPENSTATE_SEEKING))
        return true;
    // Open: pending until the programmer sound is had (or has failed).
    return !HasFailed() && !mpProgrammerSound.load(std::memory_order_acquire);
}

// The visitor answers true at the first marked channel, which ends the walk; null means the voice
// is not playing yet or any more.
FMOD::Channel* EventDialogChannel::FindVoiceChannel() const {
    FMOD::Channel* found = nullptr;
    VisitVoiceChannels([&found](FMOD::Channel* channel) {
        found = channel;
        return true;
    });
    return found;
}

// The voice's own position is preferred, as the event's timeline need not run along with the
// programmer sound. The timeline serves while no voice channel can be found.
float EventDialogChannel::GetPosition() const {
    unsigned int position = 0;
    if (FMOD::Channel* channel = FindVoiceChannel())
        if (channel->getPosition(&position, FMOD_TIMEUNIT_MS) == FMOD_OK)
            return float(position) * 0.001f;
    return GetTimelinePosition();
}

void EventDialogChannel::Seek(float seconds) {
    EventChannel::Seek(seconds);
    const unsigned int ms = unsigned(ToMilliseconds(seconds));
    // Every channel of the line, not only the first.
    VisitVoiceChannels([ms](FMOD::Channel* channel) {
        // The event's timeline and the voice are moved separately, because setting one does not
        // set the other.
        channel->setPosition(ms, FMOD_TIMEUNIT_MS);
        return false;
    });
}

// Without a valid instance or a channel group nothing is visited, so callers must cope with a
// visitor that is never called.
void EventDialogChannel::VisitVoiceChannels(const std::function<bool(FMOD::Channel*)>& visit) const {
    FMOD::ChannelGroup* root = nullptr;
    if (IsInstanceValid() && GetInstance()->getChannelGroup(&root) == FMOD_OK && root)
        VisitMarkedChannels(root, VoiceMarker(), visit);
}

bool EventDialogChannel::IsPlaying() const { return IsPlaybackRunning(GetInstance()); }

EventPlayRequest EventDialogChannel::MakeRequest() const {
    EventPlayRequest request = EventChannel::MakeRequest();
    request.mKind = eEventRequest_Dialog;
    request.mVoiceKey = mVoiceKey;
    request.mTableKeyA = mTableKeyA;
    request.mTableKeyB = mTableKeyB;
    // Carries the length as known by now, which may come from the table or the loaded voice and
    // not from the first request.
    request.mExpectedLength = mExpectedLength;
    return request;
}

} // namespace SoundSystemInternal::AudioThread
