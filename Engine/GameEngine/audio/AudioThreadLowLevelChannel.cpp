/*
 * Plays one cached sound on a low-level FMOD voice and keeps that voice in step with the channel's
 * parameters. The constructor takes a cache reference, BeginLoad fetches the sound pointer, and
 * Start creates the voice, routes it and builds its effects. Setters write to mParams first, so a
 * value given while no voice exists is picked up by the next Start. Suspending stops the voice and
 * returns the reference; Resume takes it again. The destructor and ReleaseForSuspend both clear
 * the effects and stop the voice before they give the sound back.
 */
#include "GameEngine/audio/AudioThreadLowLevelChannel.h"
#include "GameEngine/audio/FmodVector.h"

#include "GameEngine/audio/AudioThreadBuses.h"
#include "GameEngine/audio/AudioThreadContext.h"
#include "Platform/audio/LowLevel.h"

#include <cmath>

namespace SoundSystemInternal::AudioThread {

namespace {

// Truncates to whole milliseconds: 0.0125 s gives 12. Seconds must not be negative, since a
// product of -1 or less has no defined unsigned value.
uint32_t ToUnsignedMilliseconds(float seconds) { return uint32_t(seconds * 1000.0f); }

// Installed by a gentle stop: at the voice's next sync point, jump to the
// sample kept in its user data (past the loop end, into the tail), or stop
// when there is none; then the callback removes itself.
FMOD_RESULT LeaveLoopAtSyncPoint(FMOD::ChannelControl* control, FMOD_CHANNELCONTROL_TYPE type,
                                 FMOD_CHANNELCONTROL_CALLBACK_TYPE callback, void*, void*) {
    // The middleware sends other events, such as the end of the voice, through the same callback.
    // The type check also makes the cast below valid.
    if (type != FMOD_CHANNELCONTROL_CHANNEL || callback != FMOD_CHANNELCONTROL_CALLBACK_SYNCPOINT)
        return FMOD_OK;
    FMOD::Channel* voice = static_cast<FMOD::Channel*>(control);
    void* data = nullptr;
    voice->getUserData(&data);
    const uintptr_t sample = reinterpret_cast<uintptr_t>(data);
    if (sample != 0)
        voice->setPosition(uint32_t(sample), FMOD_TIMEUNIT_PCM);
    else
        voice->stop();
    // Without this, a further sync point inside the tail would jump back to the same sample again.
    voice->setCallback(nullptr);
    return FMOD_OK;
}

// The map key under which `bus` is filed; empty when it is not in the map.
Symbol KeyOf(const AudioThreadContext& context, const Bus* bus) {
    // Linear search by identity, because a bus taken from a slot comes without the key that
    // FindBus needs.
    for (const auto& [key, held] : context.mBuses)
        if (held.Get() == bus)
            return key;
    return Symbol();
}

} // namespace

LowLevelChannel::LowLevelChannel(AudioThreadContext& context, int32_t id, const LowLevelSoundRequest& request)
    : Channel(context, id, eChannelKind_LowLevel, request.mParams, request.mKey),
      mSoundKey2(request.mKey2),
      mbUnloadWhenUnused(request.mbUnloadWhenUnused),
      mbStream(request.mbStream) {
    RequestSound();
}

LowLevelChannel::~LowLevelChannel() {
    // A channel dropped while it still plays leaves nothing behind.
    Finish();
    if (mpVoice)
        mpVoice->stop();
    ReleaseSound();
    if (mSnapshotId >= 0)
        mContext.RemoveBusOverride(mSnapshotId);
}

// The flag pairs each request with one release, so calling this while the reference is already
// held does not count it twice.
void LowLevelChannel::RequestSound() {
    if (mbHoldsSound)
        return;
    mContext.GetSoundCache().RequestLoad(GetCacheKey(),
                                         mbStream ? SoundResourceCache::Form::Stream : SoundResourceCache::Form::Sample);
    mbHoldsSound = true;
}

void LowLevelChannel::ReleaseSound() {
    if (!mbHoldsSound)
        return;
    // Cleared before the release, so a second call does nothing and the cache count stays
    // balanced.
    mbHoldsSound = false;
    mContext.GetSoundCache().Release(GetCacheKey(), mbUnloadWhenUnused);
}

// --- the kind's operations ----------------------------------------------------

void LowLevelChannel::Stop(bool immediate) {
    if (!mpVoice)
        return;
    // A sound without usable sync points would never reach the callback, so a gentle stop ends it
    // at once too.
    if (immediate || !mbHasSyncPoints) {
        mpVoice->stop();
        return;
    }
    // The first frame after the loop; 0 (stop at the point) while the loop
    // end is unknown.
    const uint32_t afterLoop = mLoopEnd + 1;
    mpVoice->setMode(FMOD_LOOP_OFF);
    // The target is stored before the callback is installed, because the callback reads it from
    // the voice's user data.
    mpVoice->setUserData(reinterpret_cast<void*>(uintptr_t(afterLoop)));
    mpVoice->setCallback(LeaveLoopAtSyncPoint);
}

float LowLevelChannel::GetPosition() const {
    unsigned int ms = 0;
    if (!mpVoice || mpVoice->getPosition(&ms, FMOD_TIMEUNIT_MS) != FMOD_OK)
        return 0.0f;
    return float(ms) * 0.001f;
}

float LowLevelChannel::GetLength() const {
    // Asked of the cache, not the pointer kept at the start: a purge may have
    // freed that sound since.
    FMOD::Sound* sound = mContext.GetSoundCache().GetSound(GetCacheKey());
    // The voice can still name its sound when the cache no longer returns one.
    if (!sound && mpVoice)
        mpVoice->getCurrentSound(&sound);
    if (!sound)
        return 0.0f;
    FMOD_OPENSTATE state = FMOD_OPENSTATE_ERROR;
    if (sound->getOpenState(&state) != FMOD_OK || state == FMOD_OPENSTATE_ERROR)
        return 0.0f;
    // A sound still opening answers "not ready"; ask a bounded number of
    // times, since the open may be waiting on this very thread.
    for (int32_t query = 0; query < kMaxNotReadyLengthQueries; ++query) {
        unsigned int ms = 0;
        const FMOD_RESULT result = sound->getLength(&ms, FMOD_TIMEUNIT_MS);
        if (result == FMOD_OK)
            return float(ms) * 0.001f;
        if (result != FMOD_ERR_NOTREADY)
            return 0.0f;
    }
    return 0.0f;
}

float LowLevelChannel::GetAudibility() const {
    float audibility = 0.0f;
    if (!mpVoice || mpVoice->getAudibility(&audibility) != FMOD_OK)
        return 0.0f;
    return audibility;
}

// Copies the current parameters, including what the setters changed since the start, under a new
// id. The clone takes its own cache reference in its constructor; the playing voice, its position
// and the driven snapshot are not carried over.
Ptr<Channel> LowLevelChannel::Clone() const {
    LowLevelSoundRequest request;
    request.mKey = mKey;
    request.mKey2 = mSoundKey2;
    request.mbUnloadWhenUnused = mbUnloadWhenUnused;
    request.mbStream = mbStream;
    request.mParams = mParams;
    return Ptr<Channel>(new LowLevelChannel(mContext, mContext.NewChannelId(), request));
}

void LowLevelChannel::ReleaseForSuspend() {
    Finish();
    // The voice could not be steered again once forgotten: stop it.
    if (mpVoice)
        mpVoice->stop();
    mpVoice = nullptr;
    // Forgetting the pointer makes IsLoaded false, so BeginLoad has to fetch the sound again
    // before the next Start.
    mpSound = nullptr;
    ReleaseSound();
}

void LowLevelChannel::Resume() {
    RequestSound();
    Channel::Resume();
}

bool LowLevelChannel::HasFailed() const {
    // Two sources of failure: the middleware refused to play the sound, or the cache could not
    // load it.
    return mbStartFailed || mContext.GetSoundCache().HasFailed(GetCacheKey());
}

// A sound the cache has unloaded is asked for again first. The pointer may still be null
// afterwards, and IsLoaded then stays false until a later call finds the sound.
void LowLevelChannel::BeginLoad() {
    SoundResourceCache& cache = mContext.GetSoundCache();
    if (cache.IsUnloaded(GetCacheKey()))
        cache.Reload(GetCacheKey());
    mpSound = cache.GetSound(GetCacheKey());
}

bool LowLevelChannel::IsPending() const {
    // Asks the cache rather than mpSound, so the answer follows the cache even before BeginLoad
    // has stored the pointer.
    return IsSuspended() || !mContext.GetSoundCache().GetSound(GetCacheKey());
}

bool LowLevelChannel::Start(float offset) {
    FMOD::System* system = mContext.mpLowLevelSystem;
    FMOD::Channel* voice = nullptr;
    // The voice is created paused, so nothing is heard until mode, position, bus, volume and
    // effects are set; the last step lifts the pause. A missing system is treated as a refusal and
    // fails the channel.
    const FMOD_RESULT result = system ? system->playSound(mpSound, nullptr, true, &voice) : FMOD_ERR_UNINITIALIZED;
    // Not played: the next tick asks again, or, once the middleware has
    // said no (or "not ready" too often), reports the failure and stops.
    if (result == FMOD_ERR_NOTREADY) {
        // The 64th "not ready" in a row sets the failure flag; the 63 before it only return false.
        // A successful start resets the count.
        mbStartFailed = ++mNotReadyStarts >= kMaxNotReadyStarts;
        return false;
    }
    if (result != FMOD_OK || !voice) {
        mbStartFailed = true;
        return false;
    }
    mNotReadyStarts = 0;
    mpVoice = voice;

    // Loop and 2D/3D flags are gathered here and set in a single call. A 2D voice gets a plain pan
    // only when the surround panner is off and the pan is not practically zero.
    FMOD_MODE mode = 0;
    if (mParams.mLooping) {
        voice->setLoopCount(-1);
        mode = FMOD_LOOP_NORMAL;
    } else {
        voice->setLoopCount(0);
        mode = FMOD_LOOP_OFF;
    }
    if (mParams.mIs3D) {
        mode |= FMOD_3D | FMOD_3D_LINEARSQUAREROLLOFF;
    } else {
        mode |= FMOD_2D;
        if (!mParams.mSurroundPanEnabled && std::fabs(mParams.mPan) > 1e-6f)
            voice->setPan(mParams.mPan);
    }
    voice->setMode(mode);
    if (mParams.mIs3D) {
        voice->set3DMinMaxDistance(mParams.mMinDistance, mParams.mMaxDistance);
        const FMOD_VECTOR position = ToFmodVector(mContext.AdjustForDistanceListener(mParams.mPosition, false));
        voice->set3DAttributes(&position, nullptr);
    }

    // A new voice plays on the master group, whatever an earlier voice of
    // this channel was routed to.
    mAppliedBus = Symbol();
    SetBus(mParams.mBus);
    // The fade gain is multiplied in here and not stored, so mParams.mVolume stays the unfaded
    // volume.
    voice->setVolume(mParams.mVolume * FadeGain());
    voice->setPitch(mParams.mPitch);
    // Must come after SetBus, because the send is scaled by the bus recorded in mAppliedBus.
    SetReverbLevel(mParams.mReverbLevel);
    if (offset > 0.0f)
        voice->setPosition(ToUnsignedMilliseconds(offset), FMOD_TIMEUNIT_MS);

    // Each goes to the head of the chain, so the last one made is first.
    if (mParams.mLowPassEnabled)
        mpLowPassDsp = CreateEffect(Effect::LowPass);
    if (mParams.mHighPassEnabled)
        mpHighPassDsp = CreateEffect(Effect::HighPass);
    if (mParams.mSurroundPanEnabled)
        mpPanDsp = CreateEffect(Effect::Panner);

    ReadLoopPoints();
    voice->setPaused(mParams.mPaused != 0);
    return true;
}

void LowLevelChannel::ReadLoopPoints() {
    unsigned int length = 0;
    unsigned int loopStart = 0;
    unsigned int loopEnd = kUnknownLoopEnd;
    mpSound->getLength(&length, FMOD_TIMEUNIT_PCM);
    mpSound->getLoopPoints(&loopStart, FMOD_TIMEUNIT_PCM, &loopEnd, FMOD_TIMEUNIT_PCM);
    mLoopEnd = loopEnd;
    // A loop over the whole file has no tail to leave for.
    if (loopStart == 0 && uint64_t(length) == uint64_t(loopEnd) + 1)
        return;
    int points = 0;
    if (mpSound->getNumSyncPoints(&points) == FMOD_OK && points >= 1)
        mbHasSyncPoints = true;
}

// Empties each slot as it goes, so a repeated call, as from the destructor after a suspend, finds
// nothing left to do.
void LowLevelChannel::Finish() {
    for (const Effect effect : {Effect::Panner, Effect::LowPass, Effect::HighPass}) {
        FMOD::DSP*& dsp = EffectSlot(effect);
        if (dsp)
            dsp->release();
        dsp = nullptr;
    }
}

void LowLevelChannel::Update(float) {
    // The bus scale may have changed while the channel's own level did not. The stored level is
    // unscaled, so sending it again does not compound the scale.
    if (mContext.mbReverbChanged)
        SetReverbLevel(mParams.mReverbLevel);
}

void LowLevelChannel::Set3DPosition(const Vector3& position) {
    if (!mParams.mIs3D || !mpVoice)
        return;
    const FMOD_VECTOR at = ToFmodVector(position);
    mpVoice->set3DAttributes(&at, nullptr);
}

void LowLevelChannel::ApplyVolume(float volume) {
    if (mpVoice)
        mpVoice->setVolume(volume);
}

void LowLevelChannel::ApplyPaused(bool paused) {
    if (mpVoice)
        mpVoice->setPaused(paused);
}

void LowLevelChannel::Seek(float seconds) {
    if (mpVoice)
        mpVoice->setPosition(ToUnsignedMilliseconds(seconds), FMOD_TIMEUNIT_MS);
}

// mpVoice is kept after the voice has ended. The middleware then answers with an error for the
// stale handle, which counts as not playing.
bool LowLevelChannel::IsPlaying() const {
    bool playing = false;
    return mpVoice && mpVoice->isPlaying(&playing) == FMOD_OK && playing;
}

// --- effects -------------------------------------------------------------------

FMOD::DSP*& LowLevelChannel::EffectSlot(Effect effect) {
    switch (effect) {
    case Effect::Panner:
        return mpPanDsp;
    case Effect::LowPass:
        return mpLowPassDsp;
    case Effect::HighPass:
        break;
    }
    return mpHighPassDsp;
}

// Builds the effect from the values in mParams, so settings made while it was off take effect now.
// Null means it was not added and the slot stays empty, which lets a later enable try again.
FMOD::DSP* LowLevelChannel::CreateEffect(Effect effect) {
    FMOD::System* system = mContext.mpLowLevelSystem;
    FMOD::DSP* dsp = nullptr;
    const FMOD_DSP_TYPE type = effect == Effect::Panner    ? FMOD_DSP_TYPE_PAN
                               : effect == Effect::LowPass ? FMOD_DSP_TYPE_LOWPASS_SIMPLE
                                                           : FMOD_DSP_TYPE_HIGHPASS_SIMPLE;
    if (!system || !mpVoice || system->createDSPByType(type, &dsp) != FMOD_OK || !dsp)
        return nullptr;
    switch (effect) {
    case Effect::Panner:
        dsp->setParameterInt(FMOD_DSP_PAN_2D_STEREO_MODE, 0);
        dsp->setParameterFloat(FMOD_DSP_PAN_2D_DIRECTION, mParams.mSurroundDirection);
        dsp->setParameterFloat(FMOD_DSP_PAN_2D_EXTENT, mParams.mSurroundExtent);
        dsp->setParameterFloat(FMOD_DSP_PAN_2D_LFE_LEVEL, mParams.mLfeSend);
        break;
    case Effect::LowPass:
        dsp->setParameterFloat(FMOD_DSP_LOWPASS_SIMPLE_CUTOFF, mParams.mLowPassCutoff);
        break;
    case Effect::HighPass:
        dsp->setParameterFloat(FMOD_DSP_HIGHPASS_SIMPLE_CUTOFF, mParams.mHighPassCutoff);
        break;
    }
    if (mpVoice->addDSP(0, dsp) != FMOD_OK) {
        // A unit that could not join the chain has no other owner, so it is released here.
        dsp->release();
        return nullptr;
    }
    return dsp;
}

void LowLevelChannel::SetEffectEnabled(Effect effect, bool enabled) {
    uint8_t& flag = effect == Effect::Panner    ? mParams.mSurroundPanEnabled
                    : effect == Effect::LowPass ? mParams.mLowPassEnabled
                                                : mParams.mHighPassEnabled;
    flag = enabled ? 1 : 0;
    FMOD::DSP*& dsp = EffectSlot(effect);
    // Enabling twice keeps the existing unit. Without a voice only the flag is stored, and Start
    // creates the effect from it.
    if (enabled && mpVoice && !dsp) {
        dsp = CreateEffect(effect);
    } else if (!enabled && dsp) {
        dsp->release();
        dsp = nullptr;
    }
}

void LowLevelChannel::SetPannerParameter(int index, float value) {
    if (mpPanDsp)
        mpPanDsp->setParameterFloat(index, value);
}

// --- steering ------------------------------------------------------------------

void LowLevelChannel::SetPitch(float pitch) {
    mParams.mPitch = pitch;
    if (mpVoice)
        mpVoice->setPitch(pitch);
}

void LowLevelChannel::SetPan(float pan) {
    mParams.mPan = pan;
    if (mpVoice && !mParams.mIs3D)
        mpVoice->setPan(pan);
}

void LowLevelChannel::SetSurroundDirection(float direction) {
    mParams.mSurroundDirection = direction;
    SetPannerParameter(FMOD_DSP_PAN_2D_DIRECTION, direction);
}

void LowLevelChannel::SetSurroundExtent(float extent) {
    mParams.mSurroundExtent = extent;
    SetPannerParameter(FMOD_DSP_PAN_2D_EXTENT, extent);
}

void LowLevelChannel::SetLfeSend(float level) {
    mParams.mLfeSend = level;
    SetPannerParameter(FMOD_DSP_PAN_2D_LFE_LEVEL, level);
}

void LowLevelChannel::SetLowPassCutoff(float hertz) {
    mParams.mLowPassCutoff = hertz;
    if (mpLowPassDsp)
        mpLowPassDsp->setParameterFloat(FMOD_DSP_LOWPASS_SIMPLE_CUTOFF, hertz);
}

void LowLevelChannel::SetHighPassCutoff(float hertz) {
    mParams.mHighPassCutoff = hertz;
    if (mpHighPassDsp)
        mpHighPassDsp->setParameterFloat(FMOD_DSP_HIGHPASS_SIMPLE_CUTOFF, hertz);
}

void LowLevelChannel::SetMinDistance(float distance) {
    mParams.mMinDistance = distance;
    // The middleware takes both distances together, so the unchanged one is passed from mParams.
    if (mpVoice && mParams.mIs3D)
        mpVoice->set3DMinMaxDistance(distance, mParams.mMaxDistance);
}

void LowLevelChannel::SetMaxDistance(float distance) {
    mParams.mMaxDistance = distance;
    if (mpVoice && mParams.mIs3D)
        mpVoice->set3DMinMaxDistance(mParams.mMinDistance, distance);
}

void LowLevelChannel::SetReverbLevel(float level) {
    mParams.mReverbLevel = level;
    if (!mpVoice)
        return;
    const Bus* bus = mContext.FindBus(mAppliedBus);
    // A level of 0.5 on a bus with scale 0.4 sends 0.2. When no bus is found, the level is sent
    // unscaled.
    mpVoice->setReverbProperties(0, bus ? level * bus->GetReverbScale() : level);
}

void LowLevelChannel::SetLooping(bool looping) {
    mParams.mLooping = looping ? 1 : 0;
    if (!mpVoice)
        return;
    mpVoice->setLoopCount(looping ? -1 : 0);
    mpVoice->setMode(looping ? FMOD_LOOP_NORMAL : FMOD_LOOP_OFF);
}

void LowLevelChannel::SetSnapshotIntensity(float intensity) {
    if (mSnapshotId >= 0)
        mContext.SetBusOverrideWeight(mSnapshotId, intensity);
}

void LowLevelChannel::SetSnapshot(const Ptr<SnapshotRecord>& snapshot, float intensity) {
    // The old override goes first, since its id is overwritten below and could not be removed
    // afterwards.
    if (mSnapshotId >= 0)
        mContext.RemoveBusOverride(mSnapshotId);
    mSnapshotId = mContext.AddBusOverride(snapshot, intensity);
}

// Finds the bus in three steps: by the given name, by the sound's entry in the loaded bus
// description (outside studio mode, for an empty name), then by the fallback slots. In studio mode
// buses are filed under keys looked up from their paths, so the name is translated first.
void LowLevelChannel::SetBus(Symbol bus) {
    mParams.mBus = bus;
    Bus* found = nullptr;
    Symbol applied;
    if (!bus.IsEmpty()) {
        applied = mContext.mbStudioMode ? mContext.GetGuidTables().BusKeyFromPath(bus) : bus;
        found = mContext.FindBus(applied);
    } else if (!mContext.mbStudioMode && mContext.mLoadedBusDescription) {
        const auto& soundBuses = mContext.mLoadedBusDescription->soundBusMap;
        const auto named = soundBuses.find(mKey);
        if (named != soundBuses.end()) {
            found = mContext.FindBus(Symbol(named->second));
            if (found)
                applied = Symbol(found->GetName());
        }
    }
    if (!found) {
        // The SFX bus, or the master bus where a bus description has no SFX
        // bus; with neither the voice stays where it is.
        found = mContext.GetBusSlot(eBusSlot_SFX);
        if (!found)
            found = mContext.GetBusSlot(eBusSlot_Master);
        applied = found ? KeyOf(mContext, found) : Symbol();
    }
    // Compares keys so that an unchanged bus is not routed again. The key is recorded even without
    // a voice, which is why Start clears it before calling here; otherwise a new voice would stay
    // on the master group.
    if (applied == mAppliedBus)
        return;
    mAppliedBus = applied;
    if (mpVoice && found)
        mpVoice->setChannelGroup(found->GetChannelGroup());
}

} // namespace SoundSystemInternal::AudioThread
