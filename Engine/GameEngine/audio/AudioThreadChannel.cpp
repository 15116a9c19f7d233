/*
 * Runs the state machine that every kind of sound shares, and the dB fades that scale its volume.
 * A tick picks the step for the current state; the step reads the clocks, moves the fades and
 * calls the virtual operations a kind fills in. A stop request only sets a flag that a later tick
 * acts on, while Suspend changes the state at once. Two clocks per channel measure the tick step
 * and the play time, and during a tick both read the same counter.
 */
#include "GameEngine/audio/AudioThreadChannel.h"

#include "GameEngine/audio/AudioThreadContext.h"
#include "GameEngine/audio/ChannelMessages.h"
#include "GameEngine/audio/SoundKeys.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace SoundSystemInternal::AudioThread {

namespace {

// Fade ids are unique across every channel of the process.
std::atomic<int32_t> gNextFadeId{0};

// A factor of ten per 20 dB: 0 dB gives 1, -20 dB gives 0.1.
float DbToGain(float db) { return std::pow(10.0f, db / 20.0f); }

// Seconds: a start offset this close to where a playing channel is leaves it
// there. The main side's time runs a frame or two ahead of the mix, and
// keeping time in step must not skip what that lag holds.
constexpr float kSeekTolerance = 0.1f;

// Relies on Created being the lowest and Suspended the highest value. A state added after
// Suspended must widen this range, or HasEnded takes it for an ended channel.
bool IsKnownState(ChannelState state) {
    return int32_t(state) >= int32_t(ChannelState::Created) && int32_t(state) <= int32_t(ChannelState::Suspended);
}

// The plain path is Created, Starting, Playing, Stopping, Stopped. Loading and Suspended lead back
// to Starting, so its checks run again. Suspend and the fallback at the end of TickState write the
// state directly, past this table.
bool IsTransitionAllowed(ChannelState from, ChannelState to) {
    switch (from) {
    case ChannelState::Created:
        return to == ChannelState::Starting;
    case ChannelState::Starting:
        return to == ChannelState::Loading || to == ChannelState::Playing || to == ChannelState::Stopping ||
               to == ChannelState::Suspended;
    case ChannelState::Loading:
        return to == ChannelState::Starting || to == ChannelState::Stopping;
    case ChannelState::Playing:
        return to == ChannelState::Stopping;
    case ChannelState::Stopping:
        return to == ChannelState::Stopped;
    case ChannelState::Suspended:
        return to == ChannelState::Starting || to == ChannelState::Stopping;
    case ChannelState::Stopped:
        break;
    }
    return false;
}

} // namespace

// A fade from 0 to -20 dB over 2 s stands at 0 + (-20) * 0.5 / 2 = -5 dB after half a second. The
// test on the duration keeps a fresh fade, whose duration is 0, from dividing by zero.
float VolumeFade::GetCurrentDb() const {
    if (std::fabs(mDuration) <= 1e-6f)
        return mTargetDb;
    return mStartDb + (mTargetDb - mStartDb) * mElapsed / mDuration;
}

VolumeFade* VolumeFadeList::Find(int32_t id) {
    for (VolumeFade& fade : *this)
        if (fade.mId == id)
            return &fade;
    return nullptr;
}

// Doubles the capacity when full, so the third fade moves the list from the inline array to the
// heap. References from Find or an earlier Append do not survive such a move.
VolumeFade& VolumeFadeList::Append(const VolumeFade& fade) {
    if (mCount == mCapacity) {
        const uint32_t capacity = 2 * mCapacity;
        std::unique_ptr<VolumeFade[]> grown(new VolumeFade[capacity]);
        // Copied before mpSpill changes, since that assignment frees the array mpData may still
        // point at.
        std::copy(begin(), end(), grown.get());
        mpSpill = std::move(grown);
        mpData = mpSpill.get();
        mCapacity = capacity;
    }
    mpData[mCount] = fade;
    return mpData[mCount++];
}

Channel::Channel(AudioThreadContext& context, int32_t id, ChannelKind kind, const ChannelParams& params, Symbol key)
    : mContext(context), mKind(kind), mParams(params), mKey(key), mId(id) {
    RestartClocks();
}

Channel::~Channel() {
    // No weak reader may reach a channel that is half destroyed.
    ClearWeakPointers();
}

void Channel::Stop(bool) {}
float Channel::GetPosition() const { return 0.0f; }
float Channel::GetLength() const { return 0.0f; }
bool Channel::IsLooping() const { return false; }
bool Channel::CanStartAtOffset() const { return true; }
bool Channel::GetStoppedFlag() const { return false; }
// Only clears the flag; TickSuspended makes the move to Starting on a later tick.
void Channel::Resume() { mbSuspended = false; }
bool Channel::HasFailed() const { return true; }
void Channel::BeginLoad() {}
bool Channel::IsLoaded() const { return true; }
bool Channel::Start(float) { return true; }
void Channel::PollLoad() {}
bool Channel::IsPending() const { return mbSuspended; }
void Channel::Finish() {}
bool Channel::IgnoresPlayerOrigin() const { return false; }
void Channel::Update(float) {}
void Channel::Set3DPosition(const Vector3&) {}
void Channel::ApplyVolume(float) {}
void Channel::ApplyPaused(bool) {}
void Channel::SetParameter(Symbol, float) {}
void Channel::Seek(float) {}
bool Channel::IsPlaying() const { return false; }
void Channel::ReleaseForSuspend() {}

void Channel::Suspend() {
    // Read while the voice still exists; afterwards it would answer 0.
    if (mState == ChannelState::Playing && !IsLooping())
        mParams.mStartOffset = GetPosition();
    // Every channel lets its objects go, since the middleware goes next; a
    // channel already stopping just ends.
    ReleaseForSuspend();
    if (!IsAlive())
        return;
    // Set directly because the table allows Suspended only from Starting, while a playing or
    // loading channel must get here too.
    mState = ChannelState::Suspended;
    mbSuspended = true;
}

bool Channel::TransitionTo(ChannelState to) {
    if (!IsTransitionAllowed(mState, to))
        return false;
    mState = to;
    return true;
}

uint64_t Channel::ClockNow() const { return mbInPass ? mPassCounter : PerformanceTimer::ReadCounter(); }

void Channel::RestartClocks() {
    const uint64_t now = ClockNow();
    mPlayClock.StartAt(now);
    mTickClock.StartAt(now);
}

// A clock last started at the previous pass's counter has run exactly the pass's step, so that
// step is reused. A new channel, or one restarted between passes by SetPaused, measures its own
// time. Starting at mNow makes the channel match again next pass.
float Channel::TakeTickStep() {
    if (mpPass && mpPass->mbHasPrevious && mTickClock.IsStartedAt(mpPass->mPrevious)) {
        mTickClock.StartAt(mpPass->mNow);
        return mpPass->mStep;
    }
    return float(mTickClock.LapAt(ClockNow()));
}

// The volume goes to the kind only on ticks that moved a fade. The step that reaches the target
// still counts as a move, so the final level is applied too. A volume of 0.5 under fades summing
// to -20 dB gives 0.05.
void Channel::AdvanceAndUpdate(float dt) {
    float sumDb = 0.0f;
    if (AdvanceFades(dt, &sumDb))
        ApplyVolume(mParams.mVolume * DbToGain(sumDb));
    Update(dt);
}

void Channel::PostPlayed(bool played) {
    ChannelFlagPayload payload;
    payload.mOwnerId = mParams.mOwnerId;
    payload.mFlag = played ? 1 : 0;
    mContext.PostToMainThread(SoundKeys::kChannelPlayed, &payload, sizeof(payload));
}

void Channel::Tick() { Tick(PerformanceTimer::ReadCounter()); }

// mbInPass must be cleared again: SetPaused or SetStartOffset called between ticks would otherwise
// start their clocks at an old counter.
void Channel::Tick(uint64_t counterNow) {
    mPassCounter = counterNow;
    mbInPass = true;
    TickState();
    mbInPass = false;
}

void Channel::Tick(const PerformancePassClock& pass) {
    mpPass = &pass;
    Tick(pass.mNow);
    mpPass = nullptr;
}

void Channel::TickState() {
    // The usual state, ahead of the table.
    if (mState == ChannelState::Playing) {
        TickPlaying();
        return;
    }
    switch (mState) {
    case ChannelState::Created:
        // Starting runs in the same tick.
        TransitionTo(ChannelState::Starting);
        TickStarting();
        return;
    case ChannelState::Starting:
        TickStarting();
        return;
    case ChannelState::Loading:
        TickLoading();
        return;
    case ChannelState::Playing:
        TickPlaying();
        return;
    case ChannelState::Stopping:
        TickStopping();
        return;
    case ChannelState::Stopped:
        return;
    case ChannelState::Suspended:
        TickSuspended();
        return;
    }
    // A state outside the table: stop at once.
    Stop(true);
    // Written directly, because the table has no way out of an unknown state.
    mState = ChannelState::Stopping;
}

// The order of the checks matters: a stop request or a failure ends the channel before a hold can
// park it. The whole step runs again after loading, after a suspension and when Start answers
// false.
void Channel::TickStarting() {
    if (mbStopRequested || (mContext.mbShutDownTemporarily && !mParams.mLooping)) {
        TransitionTo(ChannelState::Stopping);
        return;
    }
    if (HasFailed()) {
        if (mParams.mImmediateStop)
            PostPlayed(false);
        TransitionTo(ChannelState::Stopping);
        return;
    }
    if (IsHeld()) {
        TransitionTo(ChannelState::Suspended);
        return;
    }
    // Reached again on each retry, so a kind's BeginLoad has to stand repeated calls.
    BeginLoad();
    if (!IsLoaded()) {
        TransitionTo(ChannelState::Loading);
        return;
    }

    // An offset inside the end window is ignored (kept, not used); one past
    // a known end means there is nothing left to play.
    const float offset = mParams.mStartOffset;
    // With a threshold of 2 s, an offset of 5 s starts there, while 1.5 s gives -1, the beginning.
    // If the length is 4 s, the offset of 5 s ends the channel instead; a length of 0 is unknown
    // and skips that test.
    const float threshold = mParams.mEndThreshold;
    const bool canOffset = CanStartAtOffset();
    float start = canOffset && offset > 0.0f && offset > threshold ? offset : -1.0f;
    const float length = GetLength();
    if (canOffset && offset > 0.0f && length > 0.0f && start > length) {
        TransitionTo(ChannelState::Stopping);
        return;
    }
    if (length <= threshold || offset <= 0.1f) {
        // The stored offset is reset along with the start, because TickPlaying adds the play time
        // to it.
        mParams.mStartOffset = 0.0f;
        start = 0.0f;
    }
    if (!Start(start))
        return;  // asked again next tick
    if (mParams.mImmediateStop)
        PostPlayed(true);
    // Time spent loading or waiting must not count as play time or reach the fades as one large
    // step.
    RestartClocks();
    TransitionTo(ChannelState::Playing);
}

// Goes back to Starting, not on to Playing, so that the stop, hold and offset checks apply to the
// loaded sound. A stop request therefore waits until the load is no longer pending.
void Channel::TickLoading() {
    if (HasFailed()) {
        TransitionTo(ChannelState::Stopping);
        return;
    }
    PollLoad();
    if (!IsPending())
        TransitionTo(ChannelState::Starting);
}

void Channel::SetStartOffset(float seconds) {
    mParams.mStartOffset = seconds;
    // At 10 s, a request for 10.05 s stays put and one for 10.5 s seeks. The negated comparison
    // also turns a NaN away.
    if (mState != ChannelState::Playing || !(std::fabs(seconds - GetPosition()) > kSeekTolerance))
        return;
    Seek(seconds);
    // The play time counts on from the new place.
    mPlayClock.StartAt(ClockNow());
}

// SetPaused restarts the play clock, so a paused span is not added to the offset.
void Channel::TickPlaying() {
    AdvanceAndUpdate(TakeTickStep());
    const bool playing = IsPlaying();
    // A one-shot counts its play time, so that a restart resumes there.
    if (!IsLooping() && playing && !IsEffectivelyPaused())
        mParams.mStartOffset += float(mPlayClock.LapAt(ClockNow()));
    if (mbStopRequested || !playing)
        TransitionTo(ChannelState::Stopping);
}

// Fades and updates go on until the voice ends, so a fade-out can complete. Finish runs once, just
// before Stopped, where ticks do nothing.
void Channel::TickStopping() {
    AdvanceAndUpdate(TakeTickStep());
    if (IsPlaying())
        return;
    Finish();
    TransitionTo(ChannelState::Stopped);
}

// The fades keep running, but no volume is applied, since the voice has been let go. A stop
// request wins over a resume.
void Channel::TickSuspended() {
    const float dt = TakeTickStep();
    AdvanceFades(dt);
    Update(dt);
    if (mbStopRequested)
        TransitionTo(ChannelState::Stopping);
    else if (!IsHeld())
        TransitionTo(ChannelState::Starting);
}

void Channel::SetVolume(float volume) {
    mParams.mVolume = volume;
    ApplyVolume(volume * FadeGain());
}

float Channel::FadeGain() const {
    if (mFades.empty())
        return 1.0f;
    float sumDb = 0.0f;
    for (const VolumeFade& fade : mFades)
        sumDb += fade.GetCurrentDb();
    return DbToGain(sumDb);
}

// Finished fades stay in the sum, because their target level lasts. The clamp lands exactly on the
// end: 0.9 s plus a step of 0.2 s in a 1 s fade gives 1 s, which IsFinished accepts.
bool Channel::AdvanceFades(float dt, float* sumDb) {
    bool moved = false;
    float sum = 0.0f;
    for (VolumeFade& fade : mFades) {
        if (!fade.IsFinished()) {
            fade.mElapsed = std::min(std::max(fade.mElapsed + dt, 0.0f), fade.mDuration);
            moved = true;
        }
        sum += fade.GetCurrentDb();
    }
    if (sumDb)
        *sumDb = sum;
    return moved;
}

int32_t Channel::StartVolumeFade(int32_t id, float targetDb, float duration) {
    VolumeFade* found = mFades.Find(id);
    if (!found) {
        // Ids only grow, so the list stays in id order.
        const int32_t newId = gNextFadeId.fetch_add(1, std::memory_order_relaxed);
        found = &mFades.Append(VolumeFade{newId});
    }
    VolumeFade& fade = *found;
    // Read before the other fields change, so a fade turned round at -5 dB goes on from -5 dB
    // without a jump. A new fade starts from 0 dB.
    fade.mStartDb = fade.GetCurrentDb();
    fade.mTargetDb = targetDb;
    // With a duration of 0 the fade would count as finished at once, and AdvanceAndUpdate would
    // never apply its target.
    fade.mDuration = duration <= kShortestFade ? kShortestFade : duration;
    fade.mElapsed = 0.0f;
    return fade.mId;
}

void Channel::SetPaused(bool paused) {
    mParams.mPaused = paused ? 1 : 0;
    RestartClocks();
    // Works out to the same rule as IsEffectivelyPaused. mPaused keeps only what was asked for, so
    // RefreshPaused can lift the pause once the heartbeat is back.
    ApplyPaused(!(!paused && (IsLooping() || !mContext.IsHeartbeatLost())));
}

bool Channel::IsEffectivelyPaused() const {
    return mParams.mPaused || (!IsLooping() && mContext.IsHeartbeatLost());
}

bool Channel::IsHeld() const { return mbSuspended || (mContext.mbShutDownTemporarily && mParams.mLooping); }

// Stopping is neither alive nor ended: its voice may still sound, but the channel can no longer be
// suspended.
bool Channel::IsAlive() const {
    switch (mState) {
    case ChannelState::Created:
    case ChannelState::Starting:
    case ChannelState::Loading:
    case ChannelState::Playing:
    case ChannelState::Suspended:
        return true;
    default:
        return false;
    }
}

bool Channel::HasEnded() const { return mState == ChannelState::Stopped || !IsKnownState(mState); }

// The params keep the unadjusted position, so RefreshPosition can adjust it afresh after the
// listener moves without adding one shift to another.
void Channel::SetPosition(const Vector3& position) {
    mParams.mPosition = position;
    Set3DPosition(mContext.AdjustForDistanceListener(position, IgnoresPlayerOrigin()));
}

} // namespace SoundSystemInternal::AudioThread
