#pragma once

// The main-thread side of the sound system's protocol with the audio
// thread: one channel holder per playing sound, keyed by the owner id the
// audio thread knows it by; the mirror of every bus the audio thread
// reported; the flags its start reported; the reverb last sent; and the
// table of the six replies the audio thread sends back.
//
// A holder owns its sound's ChannelParams copy and a counted shared state.
// Each frame it takes the sound's values into the copy (not evaluated yet:
// the hook only marks the place) and posts a message for every change bit
// raised since the last frame, then clears them; a holder with no change
// posts nothing. A holder lives until the audio thread reports its channel
// stopped ("ChannelStopped").
//
// Main thread only.

#include "GameEngine/audio/ChannelParams.h"
#include "GameEngine/audio/MusicSystem.h"
#include "GameEngine/audio/SoundReference.h"
#include "GameEngine/audio/SoundReverb.h"
#include "GameEngine/audio/SoundSystem.h"
#include "GameEngine/core/Ptr.h"
#include "GameEngine/handles/HandleBase.h"
#include "GameEngine/playback/PlaybackController.h"

#include <cstdint>
#include <map>
#include <memory>

class AudioMessageQueue;
struct AudioMessage;

class SoundSystem::Implementation {
public:
    // What a holder shares with those who keep its sound going.
    class SharedState {
    public:
        SharedState() = default;
        SharedState(const SharedState&) = delete;
        SharedState& operator=(const SharedState&) = delete;

        friend void PtrModifyRefCount(SharedState* state, int32_t delta) {
            AdjustRefCountDestroyAtZero(state, state->mRefCount, delta);
        }

        SoundReference mSound;
        // Its time drives the sound.
        Ptr<PlaybackController> mpController;
        float mBaseVolume = 1.0f;
        float mBasePitch = 1.0f;
        Symbol mBus;  // the sound's own bus, empty for its default
        float mPendingSeekTime = -1.0f;  // seconds; -1 none

    private:
        RefCount mRefCount;
    };

    // "ChannelPlayed" as it arrived: not yet, started, or failed to start.
    enum class PlayReport { Waiting, Played, Failed };

    class ChannelHolder {
    public:
        ChannelHolder(int32_t ownerId, const ChannelParams& params, Ptr<SharedState> state);
        ChannelHolder(const ChannelHolder&) = delete;
        ChannelHolder& operator=(const ChannelHolder&) = delete;

        int32_t GetOwnerId() const { return mParams.mOwnerId; }
        ChannelParams& GetParams() { return mParams; }
        const ChannelParams& GetParams() const { return mParams; }
        SharedState& GetState() const { return *mpState; }

        // The frame's values, then one message per raised change bit; the
        // bits are cleared afterwards.
        void Update(AudioMessageQueue& queue);
        // Raises the stop bit (once); the next update sends "StopChannel".
        void Stop() { mParams.SetStopFlag(true); }

        PlayReport GetPlayReport() const { return mPlayReport; }
        void SetPlayReport(bool bPlayed) { mPlayReport = bPlayed ? PlayReport::Played : PlayReport::Failed; }

    private:
        // Where the sound's values from its controller, agent and settings
        // would be taken into the parameters. Nothing is evaluated yet: the
        // parameters change only through their setters.
        void EvaluateValues() {}
        void PostChanges(AudioMessageQueue& queue) const;

        ChannelParams mParams;
        Ptr<SharedState> mpState;
        PlayReport mPlayReport = PlayReport::Waiting;
    };

    using HolderMap = std::map<int32_t, std::unique_ptr<ChannelHolder>>;

    // The next owner id; ids count up from 1.
    int32_t NewOwnerId() { return mNextOwnerId++; }
    ChannelHolder& AddHolder(int32_t ownerId, const ChannelParams& params, Ptr<SharedState> state);
    ChannelHolder* FindHolder(int32_t ownerId) const;
    void RemoveHolder(int32_t ownerId) { mHolders.erase(ownerId); }
    const HolderMap& GetHolders() const { return mHolders; }

    // Every holder's update, in ascending owner id.
    void PostChannelChanges(AudioMessageQueue& queue);
    // Outside Studio mode, "ChangeBusParameter" for every raised bit of every
    // bus record in key order; each record's mask is cleared after.
    void PostBusChanges(AudioMessageQueue& queue);
    // With a bus description: a new reverb handle becomes the current reverb
    // (its object's values, or the default ones when it has none) and is
    // sent; no handle, or the one kept, changes nothing. Without one: the
    // global default reverb is sent when it differs from the current one.
    void PostReverbChange(AudioMessageQueue& queue, const Handle<SoundReverbDefinition>& reverb);
    const SoundReverbDefinition& GetCurrentReverb() const { return mCurrentReverb; }
    void SetGlobalDefaultReverb(const SoundReverbDefinition& reverb) { mGlobalDefaultReverb = reverb; }

    // Runs the reply's handler; false for a message of no reply.
    bool HandleReply(const AudioMessage& reply);

    std::map<Symbol, BusRecord>& GetBusRecords() { return mBusRecords; }
    Symbol GetStandardBus(int32_t slot) const { return slot >= 0 && slot < 5 ? mStandardBuses[slot] : Symbol(); }
    void ClearBuses();

    bool IsAudioInitialised() const { return mbAudioInitialised; }
    bool HasAudioFailed() const { return mbAudioFailed; }
    bool HasBusDescription() const { return mbBusDescriptionPresent; }
    bool IsStudioMode() const { return mbStudioMode; }
    // Raised by every sound length the audio thread reports; the reader
    // clears it.
    bool HasSoundLengthArrived() const { return mbSoundLengthArrived; }
    void ClearSoundLengthArrived() { mbSoundLengthArrived = false; }

    // The music of each scene.
    MusicSystem& GetMusicSystem() { return mMusicSystem; }

private:
    void OnInitComplete(const AudioMessage& message);
    void OnCreateBus(const AudioMessage& message);
    void OnChannelPlayed(const AudioMessage& message);
    void OnChannelStopped(const AudioMessage& message);
    void OnSoundLengthResult(const AudioMessage& message);
    void OnSynchronize(const AudioMessage& message);

    HolderMap mHolders;
    int32_t mNextOwnerId = 1;
    std::map<Symbol, BusRecord> mBusRecords;
    Symbol mStandardBuses[5];
    bool mbAudioInitialised = false;
    bool mbAudioFailed = false;
    bool mbBusDescriptionPresent = false;
    bool mbStudioMode = false;
    bool mbSoundLengthArrived = false;
    SoundReverbDefinition mCurrentReverb;
    SoundReverbDefinition mGlobalDefaultReverb;
    Handle<SoundReverbDefinition> mCurrentReverbHandle;
    MusicSystem mMusicSystem;
};
