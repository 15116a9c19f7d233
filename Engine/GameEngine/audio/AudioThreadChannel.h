#pragma once

// One playing sound on the audio thread. Channels are made from play
// messages, ticked once per audio tick by their context (ascending audio id),
// steered by messages that name their owner id, and dropped by the context
// once they reach Stopped. Audio thread only; the count is atomic because
// counted references may be taken and dropped inside middleware callbacks.
//
// Every kind of sound shares the state machine of Tick: wait, load, start at
// an offset, play, stop, release. The kinds fill in the middleware steps
// through the virtual operations. Their base forms do nothing and answer
// "loaded, started, not playing"; HasFailed answers true, so a kind that
// cannot tell whether its sound exists never starts.

#include "GameEngine/audio/ChannelParams.h"
#include "GameEngine/core/PerformanceTimer.h"
#include "GameEngine/core/Ptr.h"
#include "GameEngine/core/WeakPtr.h"
#include "GameEngine/meta/Symbol.h"

#include <cstdint>
#include <memory>

class AudioThreadContext;

namespace SoundSystemInternal::AudioThread {

enum ChannelKind : int32_t {
    eChannelKind_LowLevel = 1,
    eChannelKind_Event = 2,
    eChannelKind_Snapshot = 3,
    eChannelKind_Dialog = 4,
    eChannelKind_Ambience = 5,
};

enum class ChannelState : int32_t {
    Created = 0,
    Starting = 1,
    Loading = 2,
    Playing = 3,
    Stopping = 4,
    Stopped = 5,
    Suspended = 6,
};

// A volume ramp in dB. Its current value is the target once the duration is
// (about) zero, else the straight line from start to target.
struct VolumeFade {
    int32_t mId = 0;
    float mStartDb = 0.0f;
    float mTargetDb = 0.0f;
    float mDuration = 0.0f; // seconds
    float mElapsed = 0.0f;  // seconds

    float GetCurrentDb() const;
    bool IsFinished() const { return !(mElapsed < mDuration); }
};

// A channel's fades in ascending id (new ids only grow, so a new fade goes
// last), the first few inside the channel itself: most channels have one.
class VolumeFadeList {
public:
    VolumeFadeList() = default;
    VolumeFadeList(const VolumeFadeList&) = delete;
    VolumeFadeList& operator=(const VolumeFadeList&) = delete;

    size_t size() const { return mCount; }
    bool empty() const { return mCount == 0; }
    VolumeFade* begin() { return mpData; }
    VolumeFade* end() { return mpData + mCount; }
    const VolumeFade* begin() const { return mpData; }
    const VolumeFade* end() const { return mpData + mCount; }
    // The fade under the id; null when there is none.
    VolumeFade* Find(int32_t id);
    const VolumeFade* Find(int32_t id) const { return const_cast<VolumeFadeList*>(this)->Find(id); }
    // Appends a fade whose id is above every held one.
    VolumeFade& Append(const VolumeFade& fade);

private:
    static constexpr uint32_t kInline = 2;
    VolumeFade mInline[kInline];
    std::unique_ptr<VolumeFade[]> mpSpill;
    VolumeFade* mpData = mInline;
    uint32_t mCount = 0;
    uint32_t mCapacity = kInline;
};

class Channel : public WeakPointerID {
public:
    // Shortest fade a start is given, seconds.
    static constexpr float kShortestFade = 0.001f;

    Channel(AudioThreadContext& context, int32_t id, ChannelKind kind, const ChannelParams& params, Symbol key);
    Channel(const Channel&) = delete;
    Channel& operator=(const Channel&) = delete;
    ~Channel() override;

    friend void PtrModifyRefCount(Channel* channel, int32_t delta) {
        AdjustRefCountDestroyAtZero(channel, channel->mRefCount, delta);
    }

    // --- what the kinds fill in --------------------------------------------
    virtual void Stop(bool immediate);
    virtual float GetPosition() const;  // seconds
    virtual float GetLength() const;    // seconds; 0 when unknown
    virtual float GetAudibility() const = 0;
    virtual bool IsLooping() const;
    virtual bool CanStartAtOffset() const;
    virtual bool GetStoppedFlag() const;
    // A new channel of the same request under a new audio id, entered in no
    // map.
    virtual Ptr<Channel> Clone() const = 0;
    virtual void Resume();
    virtual bool HasFailed() const;
    virtual void BeginLoad();
    virtual bool IsLoaded() const;
    // False: not yet, ask again next tick. An offset of 0 or below starts at
    // the beginning.
    virtual bool Start(float offset);
    virtual void PollLoad();
    virtual bool IsPending() const;
    virtual void Finish();
    virtual bool IgnoresPlayerOrigin() const;
    virtual void Update(float dt);
    virtual void Set3DPosition(const Vector3& position);
    virtual void ApplyVolume(float volume);
    virtual void ApplyPaused(bool paused);
    virtual void SetParameter(Symbol name, float value);
    virtual void Seek(float seconds);
    virtual bool IsPlaying() const;

    // Releases the middleware objects and waits in Suspended until the
    // context resumes it. This engine keeps the place of a playing one-shot:
    // its position is read before the kind lets its voice go
    // (ReleaseForSuspend), so the restart continues where it was.
    void Suspend();

    // --- the state machine --------------------------------------------------
    void Tick();
    // The same, the clocks read at a counter value the caller read once for
    // a whole pass of channels.
    void Tick(uint64_t counterNow);
    // The same at the pass's counter; a channel whose step clock last lapped
    // at the previous pass takes the pass's step.
    void Tick(const PerformancePassClock& pass);

    // --- volume -------------------------------------------------------------
    // params volume = v; the kind gets v x FadeGain.
    void SetVolume(float volume);
    // 10^(sum of the fades' current dB / 20); 1 without fades.
    float FadeGain() const;
    // Moves every unfinished fade on by dt; true when any moved. (Every
    // fade moves each tick in this engine, not only the first unfinished.)
    // `sumDb`, when given, gets the fades' summed dB after the move.
    bool AdvanceFades(float dt, float* sumDb = nullptr);
    // Restarts the fade under `id` from its current value towards the
    // target; an unknown id (-1 always) makes a new fade. Returns its id.
    int32_t StartVolumeFade(int32_t id, float targetDb, float duration);

    // --- pause --------------------------------------------------------------
    // A one-shot stays paused while the main thread's heartbeat is lost;
    // looping sounds ignore the heartbeat.
    void SetPaused(bool paused);
    void RefreshPaused() { SetPaused(mParams.mPaused != 0); }
    bool IsEffectivelyPaused() const;
    // Waiting: suspended, or a looping sound while the system is shut down
    // temporarily.
    bool IsHeld() const;

    bool IsAlive() const;
    bool HasEnded() const;
    bool IsFinishing() const { return !IsAlive(); }
    bool IsAliveAndPlaying() const { return !HasEnded() && IsPlaying(); }

    // --- position and steering ----------------------------------------------
    // The kind gets the position as the listener's player origin moves it.
    void SetPosition(const Vector3& position);
    void RefreshPosition() { SetPosition(mParams.mPosition); }
    // The time the channel starts from; a playing channel moves there now,
    // unless it is already about there.
    void SetStartOffset(float seconds);
    void SetEndThreshold(float seconds) { mParams.mEndThreshold = seconds; }
    void SetParameterValue(Symbol name, float value) { SetParameter(name, value); }
    // "StopChannel" asks; Tick stops the channel.
    void RequestStop() { mbStopRequested = true; }

    int32_t GetId() const { return mId; }
    ChannelKind GetKind() const { return mKind; }
    ChannelState GetState() const { return mState; }
    Symbol GetKey() const { return mKey; }
    const ChannelParams& GetParams() const { return mParams; }
    int32_t GetOwnerId() const { return mParams.mOwnerId; }
    bool GetImmediateStop() const { return mParams.mImmediateStop != 0; }
    bool IsStopRequested() const { return mbStopRequested; }
    bool IsSuspended() const { return mbSuspended; }
    const VolumeFadeList& GetFades() const { return mFades; }

protected:
    // The kind lets its middleware objects go; Suspend has read the
    // position first.
    virtual void ReleaseForSuspend();

    AudioThreadContext& mContext;
    ChannelKind mKind;
    ChannelParams mParams;
    Symbol mKey;  // what to play

private:
    // Moves to `to` when the state table allows it from the current state;
    // false (state unchanged) otherwise.
    bool TransitionTo(ChannelState to);
    void TickState();
    void TickStarting();
    void TickLoading();
    void TickPlaying();
    void TickStopping();
    void TickSuspended();
    // The time since the previous step; restarts the step clock.
    float TakeTickStep();
    // The pass's counter during Tick, else the counter now.
    uint64_t ClockNow() const;
    // The fades and the kind's update of one tick.
    void AdvanceAndUpdate(float dt);
    void RestartClocks();
    void PostPlayed(bool played);

    RefCount mRefCount;
    int32_t mId;
    bool mbStopRequested = false;
    ChannelState mState = ChannelState::Created;
    bool mbSuspended = false;
    PerformanceTimer mPlayClock;
    PerformanceTimer mTickClock;
    uint64_t mPassCounter = 0;
    bool mbInPass = false;
    const PerformancePassClock* mpPass = nullptr;
    VolumeFadeList mFades;
};

} // namespace SoundSystemInternal::AudioThread
