#pragma once

// A channel that plays one sound file through the middleware's low-level
// API: sound effects in 2D and 3D, footsteps, voice files played directly.
// The sound comes from the context's sound cache, which the channel holds
// one reference in from construction until it is destroyed or suspended.
//
// The channel sets its voice's mode, loop, 3D settings, bus, volume, pitch,
// reverb send and up to three effects (a surround panner, a low-pass and a
// high-pass filter) from its parameters, and the steering messages change
// each of them while it plays: every setter stores the value first and
// applies it when the middleware object exists. A sound whose loop is not
// the whole file, and which has sync points, leaves its loop when asked to
// stop gently: at its next sync point it jumps past the loop end and plays
// its tail.
//
// Audio thread only. The sync callback runs inside the middleware's update
// on the audio thread and touches only the voice it is given.

#include "GameEngine/audio/AudioThreadChannel.h"
#include "GameEngine/audio/SoundResourceCache.h"

#include <cstdint>

class SnapshotRecord;

namespace FMOD {
class Channel;
class DSP;
class Sound;
} // namespace FMOD

namespace SoundSystemInternal::AudioThread {

// What "PlaySoundData" asks for.
struct LowLevelSoundRequest {
    Symbol mKey;      // the sound's name
    Symbol mKey2;     // the resource location holding it
    bool mbUnloadWhenUnused = false;
    bool mbStream = false;
    ChannelParams mParams;
};

class LowLevelChannel final : public Channel {
public:
    enum class Effect : int32_t { Panner = 0, LowPass = 1, HighPass = 2 };

    // Until the voice reads the sound's loop end.
    static constexpr uint32_t kUnknownLoopEnd = 0xFFFFFFFF;
    // A voice the middleware keeps answering "not ready" for this many
    // starts in a row counts as failed.
    static constexpr int32_t kMaxNotReadyStarts = 64;
    // Length queries answered "not ready" this many times give 0.
    static constexpr int32_t kMaxNotReadyLengthQueries = 16;

    // Asks the cache for the sound at once.
    LowLevelChannel(AudioThreadContext& context, int32_t id, const LowLevelSoundRequest& request);
    // Gives the cache reference back and removes the channel's snapshot.
    ~LowLevelChannel() override;

    void Stop(bool immediate) override;
    float GetPosition() const override;
    float GetLength() const override;
    float GetAudibility() const override;
    bool IsLooping() const override { return mParams.mLooping != 0; }
    Ptr<Channel> Clone() const override;
    void Resume() override;
    bool HasFailed() const override;
    void BeginLoad() override;
    bool IsLoaded() const override { return mpSound != nullptr; }
    bool Start(float offset) override;
    bool IsPending() const override;
    void Finish() override;
    void Update(float dt) override;
    void Set3DPosition(const Vector3& position) override;
    void ApplyVolume(float volume) override;
    void ApplyPaused(bool paused) override;
    void Seek(float seconds) override;
    bool IsPlaying() const override;

    // --- steering -----------------------------------------------------------
    void SetPitch(float pitch);
    // Applies only in 2D: a 3D voice is placed by its position.
    void SetPan(float pan);
    void SetSurroundDirection(float direction);
    void SetSurroundExtent(float extent);
    void SetLfeSend(float level);
    void SetLowPassCutoff(float hertz);
    void SetHighPassCutoff(float hertz);
    void SetMinDistance(float distance);
    void SetMaxDistance(float distance);
    // The send is the level times the reverb scale of the bus played on.
    void SetReverbLevel(float level);
    void SetLooping(bool looping);
    void SetEffectEnabled(Effect effect, bool enabled);
    void SetSnapshotIntensity(float intensity);
    // Drops the snapshot the channel drives and, given a record, drives that
    // one at the intensity.
    void SetSnapshot(const Ptr<SnapshotRecord>& snapshot, float intensity);
    // Routes the voice to the named bus; an empty name takes the sound's bus
    // from the bus description, and a bus not found plays on the SFX bus.
    void SetBus(Symbol bus);

    SoundCacheKey GetCacheKey() const { return {mKey, mSoundKey2, false}; }
    Symbol GetAppliedBus() const { return mAppliedBus; }
    int32_t GetSnapshotId() const { return mSnapshotId; }
    FMOD::Channel* GetVoice() const { return mpVoice; }

protected:
    void ReleaseForSuspend() override;

private:
    void RequestSound();
    void ReleaseSound();
    FMOD::DSP* CreateEffect(Effect effect);
    FMOD::DSP*& EffectSlot(Effect effect);
    float GetParamOf(Effect effect) const;
    void SetPannerParameter(int index, float value);
    void ReadLoopPoints();

    FMOD::Sound* mpSound = nullptr;
    FMOD::Channel* mpVoice = nullptr;
    FMOD::DSP* mpPanDsp = nullptr;
    FMOD::DSP* mpLowPassDsp = nullptr;
    FMOD::DSP* mpHighPassDsp = nullptr;
    Symbol mSoundKey2;
    Symbol mAppliedBus;
    bool mbUnloadWhenUnused = false;
    bool mbStream = false;
    bool mbHasSyncPoints = false;
    bool mbHoldsSound = false;  // one cache reference taken
    int32_t mNotReadyStarts = 0;
    bool mbStartFailed = false;  // the middleware would not play the sound
    uint32_t mLoopEnd = kUnknownLoopEnd;
    int32_t mSnapshotId = -1;
};

} // namespace SoundSystemInternal::AudioThread
