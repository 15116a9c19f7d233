/*
 * Runs a set of event contexts as independent timers that start, re-level or silence child event
 * channels. Start makes one entry per context, and Update counts each entry down, rolls its chance
 * and either calls Play or stops the child and draws a silent time. Children are looked up by id
 * on each use, so one that has ended simply yields null. Stop, volume and pause calls are passed
 * on to the children that still exist.
 */
#include "GameEngine/audio/AudioThreadAmbienceChannel.h"

#include "GameEngine/audio/AudioThreadContext.h"
#include "GameEngine/audio/AudioThreadEventChannels.h"
#include "Platform/audio/Studio.h"

namespace SoundSystemInternal::AudioThread {

Ptr<Channel> CreateAmbienceChannel(AudioThreadContext& context, int32_t audioId, const AmbiencePlayRequest& request) {
    if (!request.mpDefinition)
        return Ptr<Channel>();
    ChannelParams params = request.mParams;
    params.mOwnerId = request.mOwnerId;
    return Ptr<Channel>(new AmbienceChannel(context, audioId, params, request.mpDefinition, request.mKey));
}

int32_t PlayAmbience(AudioThreadContext& context, const AmbiencePlayRequest& request) {
    return context.PlayChannel(
        [&context, &request](int32_t audioId) { return CreateAmbienceChannel(context, audioId, request); });
}

AmbienceChannel::AmbienceChannel(AudioThreadContext& context, int32_t id, const ChannelParams& params,
                                 Ptr<AmbienceDefinitionHolder> definition, Symbol key)
    : Channel(context, id, eChannelKind_Ambience, params, key), mpDefinition(std::move(definition)) {
    mParams.mLooping = 1;
}

// Returns a pointer for immediate use only; the entry stores the id because the child can leave
// the context's maps between ticks.
Channel* AmbienceChannel::FindChild(const Entry& entry) const {
    return entry.mChildId >= 0 ? mContext.FindChannel(entry.mChildId) : nullptr;
}

Channel* AmbienceChannel::FindLiveChild(const Entry& entry) const {
    Channel* child = FindChild(entry);
    if (!child)
        return nullptr;
    if (child->GetKind() != eChannelKind_Event) {
        child->Stop(false);
        return nullptr;
    }
    return child->IsAlive() ? child : nullptr;
}

void AmbienceChannel::Stop(bool immediate) {
    for (const Entry& entry : mEntries)
        if (Channel* child = FindChild(entry))
            child->Stop(immediate);
}

Ptr<Channel> AmbienceChannel::Clone() const {
    AmbiencePlayRequest request;
    request.mOwnerId = GetOwnerId();
    request.mParams = mParams;
    // The clone gets its own holder with a copy of the event array. Its entries are not copied:
    // they are built by its own Start, with fresh countdowns and no children.
    request.mpDefinition = Ptr<AmbienceDefinitionHolder>(new AmbienceDefinitionHolder(mpDefinition->GetEvents()));
    request.mKey = mKey;
    return CreateAmbienceChannel(mContext, mContext.NewChannelId(), request);
}

bool AmbienceChannel::Start(float) {
    const DCArray<SoundAmbience::EventContext>& events = mpDefinition->GetEvents();
    // Begins at the current entry count, so a repeated Start adds nothing and keeps running
    // countdowns. The entries point into the definition's array, which stays valid because
    // mpDefinition holds it and it is const.
    for (int32_t index = int32_t(mEntries.size()); index < events.GetSize(); ++index) {
        Entry entry;
        entry.mpContext = &events[index];
        mEntries.push_back(entry);
    }
    return true;
}

void AmbienceChannel::Finish() {
    // While the audio thread is exiting the children are left alone; otherwise they get a
    // non-immediate stop.
    if (!mContext.mbAudioThreadExiting)
        Stop(false);
}

float AmbienceChannel::DrawUnit() { return float(double(mContext.GetRandom().NextUInt32()) / 4294967296.0); }

// Maps the unit draw linearly onto the range: 2 to 6 with a draw of 0.5 gives 4. A range of zero
// width still consumes one generator output.
float AmbienceChannel::Draw(const TRange<float>& range) { return range.min + DrawUnit() * (range.max - range.min); }

void AmbienceChannel::Update(float dt) {
    if (mParams.mPaused)
        return;
    for (Entry& entry : mEntries) {
        // A new entry starts at 0, so it rolls on the first unpaused tick. While paused,
        // countdowns stand still.
        entry.mCountdown -= dt;
        if (entry.mCountdown > 0.0f)
            continue;
        Channel* child = FindLiveChild(entry);
        const float roll = DrawUnit() * 100.0f;
        // The chance is a percentage: at 30, a roll of 29 plays and a roll of 31 falls silent. At
        // 100 the context plays on every roll.
        if (entry.mpContext->mPlayChance >= roll) {
            Play(entry, child);
            continue;
        }
        if (child)
            child->Stop(false);
        entry.mChildId = -1;
        entry.mCountdown = Draw(entry.mpContext->mSilentTimeRange);
    }
}

void AmbienceChannel::Play(Entry& entry, Channel* child) {
    const SoundAmbience::EventContext& context = *entry.mpContext;
    entry.mVolumeDb = Draw(context.mVolumeRangedB);
    if (child) {
        // Passing the old fade id lets the new level continue on the same fade, instead of adding
        // another one to the child.
        entry.mFadeId = child->StartVolumeFade(entry.mFadeId, entry.mVolumeDb, Draw(context.mVolumeFadeTimeRange));
    } else if (IsStopRequested()) {
        // Stopping: what plays may go on, nothing new starts.
        entry.mCountdown = Draw(context.mPlayTimeRange);
        return;
    } else {
        EventPlayRequest request;
        request.mKey = context.mEventname.mEventGuid;
        request.mParams = mParams;
        // The child copies the ambience's current parameters, but not its owner.
        request.mParams.mOwnerId = -1;
        request.mKind = eEventRequest_Event;
        entry.mChildId = PlayEvent(mContext, request);
        // The child may be missing if the event could not be played. The entry then keeps fade id
        // -1 and still waits out a play time below, so it does not retry on every tick.
        child = FindChild(entry);
        // Reaches the level within one tick.
        entry.mFadeId = child ? child->StartVolumeFade(-1, entry.mVolumeDb, 0.0f) : -1;
    }
    if (child)
        DrawParameters(*child);
    entry.mCountdown = Draw(context.mPlayTimeRange);
}

void AmbienceChannel::DrawParameters(Channel& child) {
    FMOD::Studio::EventDescription* description = static_cast<EventChannel&>(child).GetDescription();
    int count = 0;
    if (!description || description->getParameterCount(&count) != FMOD_OK)
        return;
    const Symbol stopTrigger(kStopTrigger);
    const Symbol langResTrigger(kLangResTrigger);
    for (int index = 0; index < count; ++index) {
        FMOD_STUDIO_PARAMETER_DESCRIPTION parameter;
        // Skips parameters that the middleware computes itself; only those meant to be set by the
        // caller get a value.
        if (description->getParameterByIndex(index, &parameter) != FMOD_OK ||
            parameter.type != FMOD_STUDIO_PARAMETER_SET_BY_CALLER)
            continue;
        const Symbol name(parameter.name);
        if (name == stopTrigger || name == langResTrigger)
            continue;
        child.SetParameterValue(name, parameter.minimum + DrawUnit() * (parameter.maximum - parameter.minimum));
    }
}

void AmbienceChannel::ApplyVolume(float volume) {
    for (const Entry& entry : mEntries)
        if (Channel* child = FindChild(entry))
            child->SetVolume(volume);
}

void AmbienceChannel::ApplyPaused(bool paused) {
    for (const Entry& entry : mEntries)
        if (Channel* child = FindChild(entry))
            child->SetPaused(paused);
}

bool AmbienceChannel::IsPlaying() const {
    if (IsAlive())
        return true;
    // An ambience that is no longer alive still counts as playing while one of its children
    // sounds.
    for (const Entry& entry : mEntries)
        if (const Channel* child = FindChild(entry); child && child->IsAliveAndPlaying())
            return true;
    return false;
}

} // namespace SoundSystemInternal::AudioThread
