#pragma once

// The main-thread sound system. It never touches the middleware itself:
// requests change state here that the per-frame update turns into messages,
// or go to the audio side at once; questions wait, bounded, for its answer.
// The bus volumes follow the preference mirrors, read at start and then on
// every update.
//
// The engine's start runs the audio side on its own thread ("Audio Thread"),
// which brings up the middleware's stand-in (AudioThreadContext::
// CreateSystem: its memory pool, its Studio system reading files through the
// engine's resources, the master banks when a location holds them, and the
// buses, reported back as "CreateBus" records here) and answers
// "InitComplete". Without that thread (plain Initialize, and tests that step
// the mix frame by frame) the context starts here and every update ticks it
// on the calling thread. A start that fails leaves sound unavailable and
// nothing of the middleware behind. Shutdown frees them in reverse order.
//
// Sounds play through play requests: Play registers a one-channel request
// whose channel record (SoundSystemImplementation.h) the next update's flush
// starts; its changes reach the audio side once per frame until the audio
// side reports it stopped.

#include "GameEngine/audio/SoundEventHelpers.h"
#include "GameEngine/core/Ptr.h"
#include "GameEngine/core/String.h"
#include "GameEngine/meta/Symbol.h"
#include "GameEngine/services/EnginePreferences.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

class AudioThreadContext;
class PlaybackController;
class PropertySet;
class PlaybackScheduler;
class SoundSystemChannels;
struct PlaybackChannelRequest;
class SoundBankWaveMap;
class SoundData;
class SoundParameterKeys;
class SoundReference;
class SoundReverbDefinition;
class SoundSyncRecord;
struct AudioMessage;
struct FloatReply;
struct WordReply;
class ReplyCell;
struct SoundPlayParameters;
struct SoundPlayResult;
template <class T>
class Handle;

class SoundSystem {
public:
    // Each bus: its preference volume times its preference mix.
    struct BusState {
        float mMaster = 1.0f;
        float mVoice = 1.0f;
        float mSound = 1.0f;
        float mMusic = 1.0f;
        float mAmbient = 1.0f;
        bool mbVoicesMuted = false;
    };

    // A bus as the audio side reported it ("CreateBus"), with the levels
    // the main thread gives it. A setter that moves a level by more than
    // kChangeThreshold raises its bit; the next update sends the raised ones
    // ("ChangeBusParameter").
    struct BusRecord {
        static constexpr uint32_t kVolumeScaleBit = 0x1;
        static constexpr uint32_t kReverbScaleBit = 0x2;
        static constexpr uint32_t kLowPassAmountBit = 0x4;
        static constexpr uint32_t kHighPassAmountBit = 0x8;
        static constexpr float kChangeThreshold = 1e-6f;

        void SetVolumeScale(float scale) { Change(mVolumeScale, scale, kVolumeScaleBit); }
        void SetReverbScale(float scale) { Change(mReverbScale, scale, kReverbScaleBit); }
        void SetLowPassAmount(float amount) { Change(mLowPassAmount, amount, kLowPassAmountBit); }
        void SetHighPassAmount(float amount) { Change(mHighPassAmount, amount, kHighPassAmountBit); }

        String mName;
        Symbol mKey;
        Symbol mParentKey;
        float mVolumeScale = 1.0f;
        float mReverbScale = 1.0f;
        bool mbHasLowPass = false;
        bool mbHasHighPass = false;
        bool mbLastMuteSent = false;  // the user-volume pass's, voice bus only
        float mLowPassAmount = 1.0f;
        float mHighPassAmount = 1.0f;
        int32_t mIndex = -1;  // the standard slot 0 to 4, or another number
        float mLastUserVolumeSent = 1.0f;  // the user-volume pass's
        uint32_t mChangeMask = 0;

    private:
        // A not-a-number value always counts as a change.
        void Change(float& field, float value, uint32_t bit) {
            if (value >= field - kChangeThreshold && value <= field + kChangeThreshold)
                return;
            field = value;
            mChangeMask |= bit;
        }
    };

    class Implementation;

    // Where the mirrors are read; the engine's own by default.
    using MirrorSource = const PreferenceMirrors& (*)();

    // Makes the sound system when missing; false when the heap could not.
    // With the audio thread on, this waits for its "InitComplete" (bounded:
    // SetInitCompleteWaits); without it the audio side starts here and the
    // updates tick it on the calling thread.
    static bool Initialize(MirrorSource mirrors = &GetPreferenceMirrors);
    // Whether later Initialize calls give the audio side a thread of its own
    // (off by default).
    static void SetRunsAudioThread(bool bRun);
    // The engine's start: Initialize with the audio thread, unless the
    // process asked for none (tests that step the mix frame by frame).
    static bool InitializeForEngine();
    static void SetEngineRunsAudioThread(bool bRun);
    // Waits of 16 ms for "InitComplete"; after them sound stays unavailable.
    static constexpr uint32_t kInitCompleteWaits = 625;
    static void SetInitCompleteWaits(uint32_t waits);
    bool HasAudioThread() const;
    // The audio side started and said so.
    bool IsAudioAvailable() const;
    // Parks the audio thread, runs `work`, which may then touch the audio
    // context, and lets the thread go on. Without a thread `work` simply
    // runs. False, with `work` not run, when sound is unavailable or the
    // thread did not answer.
    bool Synchronize(const std::function<void()>& work);
    // A question of this kind that the audio thread left unanswered within
    // the wait's bound: reported on the console once per kind.
    void ReportUnanswered(Symbol kind);
    static void Shutdown();
    // Null before Initialize and after Shutdown.
    static SoundSystem* Get();
    static bool Exists();

    // The per-frame update. Nothing while sound is unavailable. It adds the
    // frame's time to the game time served (the frame batch carries it),
    // handles what the audio side sent back, appends the heartbeat and publishes
    // the immediate queue; while the audio side has not taken the last
    // frame batch it stops there (the heartbeats wait in the write buffer).
    // Otherwise, in order: the controller lengths that arrived, the play
    // requests, the channels' values, listener and reverb, bus parameters,
    // user volumes, the channels' messages, the publish, and the end of the
    // flush (flags cleared, unplayed records dropped). Without an audio
    // thread it then ticks the audio side and the middleware here.
    void Update();
    // The unloads kept from earlier calls, then every playing sound's
    // changes since the last frame, then every bus's.
    void PostFrameChanges();
    // Hands both queues to the audio thread and wakes it.
    void PublishToAudioThread();

    // Starts a sound file (kind 1), an event (2) or a snapshot event (3):
    // registers a one-channel play request and answers its id; the channel
    // and its play message follow in the next update. Without a controller
    // given, a new one named after the sound, as long as the sound (0.5 s
    // for a snapshot). A sound file whose length is not known yet takes
    // the one its file's header gives; one whose header gives none runs
    // under 1000 s while the audio side measures it
    // ("QueryAsyncSoundDataLength"); the answer sets the controller's
    // length. {null, -1} for another kind, a sound that does not load, or
    // while the audio side is not running.
    SoundPlayResult Play(const SoundReference& sound, const SoundPlayParameters& parameters);
    // The same for an ambience (kind 5): its events travel with the message.
    SoundPlayResult PlayAmbience(const SoundReference& ambience, const SoundPlayParameters& parameters);
    // Registers a play request for the channel request and returns its id;
    // -1 while the audio side is not running. The request is updated once
    // at once (making its first channel when its time has come) and once
    // per frame after; its controller's stop ends it. Unless the request is
    // controller-free, its controller gains a holder of the id. The first
    // form plays the request as one channel, its intervals dropped; the
    // direct form keeps it as it is.
    int32_t PlayChannelRequest(const PlaybackChannelRequest& request);
    // A scene's music or ambience from the next update on (the music and
    // ambience modules ask), and the drift of its music across the coming
    // scene change.
    void QueueMusicRequest(Symbol scene, const SoundReference& target);
    void QueueAmbienceRequest(Symbol scene, const SoundReference& target);
    void StartMusicDriftForSceneChange(Symbol scene);
    int32_t PlayChannelRequestDirect(const PlaybackChannelRequest& request);
    // A new channel record for the request, synchronised from its
    // controller and marked not started: the next flush posts its play
    // message. Its id, from the counter play requests draw from too.
    int32_t CreateChannel(const PlaybackChannelRequest& request);
    // The channel a play request made first; -1 while it has none.
    int32_t GetPlayRequestChannel(int32_t id) const;
    // Appends a holder of the id to the controller's object data.
    static void AttachChannelHolder(PlaybackController& controller, int32_t id);
    // The id of the earliest holder the controller carries; -1 for none.
    static int32_t FindControllerChannel(const PlaybackController* controller);
    // A play request's id, or a channel's.
    bool ChannelExists(int32_t id) const;
    PlaybackScheduler* FindPlayRequest(int32_t id) const;
    size_t GetPlayRequestCount() const { return mPlayRequests.size(); }
    // The frame's pass over the play requests: each updates, then those
    // whose controller stopped and whose channels are all gone are dropped.
    void UpdatePlayRequests();

    // A sound file's preload ("QueueSoundDataForPreload") and its unload
    // ("UnloadSoundData"), by its name and its location's name; nothing for
    // a handle without an object or while the audio side is not running.
    // False when nothing was sent, or the preload did not fit. An unload
    // that does not fit is kept and sent ahead of the next frame's changes,
    // in order; false only when nothing can be sent.
    bool QueueSoundDataForPreload(const Handle<SoundData>& sound);
    // Preloads as the resource preloader queues them: the sound of that
    // name in that location, or the sample data of the event of that key,
    // wanted from `priority` on the preload clock and kept until
    // `keepUntil` (negative: no expiry), for the scene generation given.
    // False when nothing was sent.
    bool QueueSoundDataForPreload(int32_t generation, Symbol soundName, Symbol location, float priority,
                                  float keepUntil);
    bool QueueSoundEventDataForPreload(int32_t generation, Symbol eventKey, float priority, float keepUntil);
    // Asks the audio side, again and again, until both of its preload
    // queues are empty; true then. False at once while the audio side is
    // not running, and when it does not empty them within a bounded wait.
    bool WaitForPreloads();
    // Seconds of the event of that key, asked of the audio side
    // ("SoundEventLength") and waited for; 0 for an event it does not know,
    // and without the audio side.
    float GetSoundEventLength(Symbol eventKey);
    bool UnloadSoundData(const Handle<SoundData>& sound);
    // Sends the reverb when it changes (Implementation::PostReverbChange).
    void ChangeReverb(const Handle<SoundReverbDefinition>& reverb);
    // Posts "Synchronize" with the record, which is signalled when the audio
    // thread has handled everything posted before it and the reply is here.
    // False when it did not fit: the record is never signalled then.
    bool PostSynchronize(SoundSyncRecord& record);
    // The main-thread side: holders, bus records, the audio side's flags.
    Implementation& GetImplementation() { return *mpImplementation; }
    AudioThreadContext& GetAudioThreadContext() { return *mpAudioThread; }
    // "PauseSystem" (the master bus paused and the mixer suspended, so
    // every sound's timeline holds) and "MuteSystem" (the master bus
    // silent), by the synchronous post: the audio side has taken each when
    // the call returns. Nothing is sent while sound is unavailable.
    void SendPauseSystem(bool bPaused);
    void SendMuteSystem(bool bMuted);
    void RestartClock();
    // Binds the bus parameter keys of an agent (SoundBusKeyBindings::
    // CreateBuses): `runtime` is its runtime set, `properties` its set.
    int CreateBuses(PropertySet& runtime, PropertySet& properties);
    // Before the scenes close for a new scene or a load: the bus parameters
    // of the "audio_buses" agent back to their start values
    // (SoundBusKeyBindings::ResetBusParameters); nothing without the agent.
    void ResetBusParameters();
    // No output device in this build.
    bool HasDevice() const { return false; }

    // Seconds of the sound of that name in that location, asked of the audio
    // side ("SoundLength") and waited for; `flags` are the sound data's
    // (kFlagStream opens it as a stream). Until the audio side has a thread
    // of its own, the wait runs its ticks here. Without the audio side (it
    // could not start, or is shut down for now) the length is read from the
    // file's RIFF WAVE header. 0 when the sound cannot be opened.
    float GetSoundLength(const SoundData& sound, Symbol location, uint8_t flags);
    // Asks the audio side to let go of the sound's data ("UnloadSoundData");
    // kept for the next frame when it does not fit, as above; false while
    // the audio side cannot be asked.
    bool UnloadSoundData(const SoundData& sound, Symbol location);
    size_t GetUnsentUnloadCount() const { return mUnsentUnloads.size(); }

    // Event banks by owner (a scene's name, the scripts, the bank maps'
    // global owner): asked for at any time, sent by the next update's
    // flush (SoundSystemEventBanks.cpp). False, asking nothing, for an
    // empty bank name.
    bool LoadEventBank(Symbol bank, Symbol owner);
    bool UnloadEventBank(Symbol bank, Symbol owner);
    // Every bank the owner holds, dialog banks among them, let go of.
    void UnloadAllEventBanks(Symbol owner);
    // False from a load asked for until the flush that sends the last one;
    // always true while the Studio banks are not loaded.
    bool AreEventBanksSettled() const;
    // What a playing channel takes from its module from the next update on:
    // its 3D distances, its base pitch, an event parameter. Nothing for a
    // channel that is gone.
    void SetChannel3dDistances(int32_t channelId, float minDistance, float maxDistance);
    void SetChannelPitch(int32_t channelId, float pitch);
    void SetChannelEventParameter(int32_t channelId, Symbol name, float value);
    // The listed keys' float values of `properties` as event parameters.
    void SetChannelEventParameters(int32_t channelId, PropertySet& properties, const SoundParameterKeys& keys);
    // The bank maps are read again at the next update; asked for before
    // the sound system exists, at its first update.
    static void RescanEventBankMaps();

    // Whether a key of an agent's set is one the sound system treats as a
    // sound property: the keys of the reverb and listener modules choose the
    // scene's reverb and listener and are not.
    static bool IsSoundPropertyKey(Symbol key);

    // The dialog banks' wave maps, by owner and then bank, filled by
    // LoadDialogSoundBank (or a map added here).
    void AddDialogWaveMap(Symbol owner, Symbol bank, std::shared_ptr<const SoundBankWaveMap> waves);
    // Seconds of the wave "<number>.wav", or of the wave of that name: the
    // first map that has it, owners and then banks in name order; 0 when
    // none does.
    float GetDialogWaveLength(uint32_t waveNumber) const;
    float GetDialogWaveLength(Symbol wave) const;
    const SoundEventHelpers::DialogWaveMaps& GetDialogWaveMaps() const { return mDialogWaveMaps; }
    // The owner holds the dialog bank: its wave map ("<bank>wavemap", or
    // the one another owner holds already) joins the registry while the
    // audio thread is parked, and the audio side is told to load the bank
    // from the location that holds it. False, with nothing changed, while
    // sound is unavailable, when no location holds the bank or its wave map
    // does not load. A second load for the same owner sends nothing more.
    bool LoadDialogSoundBank(Symbol owner, Symbol bank);
    // The owner lets go of the bank and its wave map; the audio side lets
    // go of the bank once no owner holds it. False when the owner did not
    // hold it.
    bool UnloadDialogSoundBank(Symbol owner, Symbol bank);
    // Dialog bank messages the frame queue had no room for go first, in
    // their order; those that still do not fit wait for the next frame.
    void SendUnsentDialogBanks();

    // Unloads the master strings bank and the master bank while the audio
    // thread is parked, loads them from where the resources now hold them
    // and builds the GUID tables again. False when sound is unavailable or
    // the banks did not load (the audio side then runs without them).
    bool ReloadMasterBanks();
    // The next update lets the sound cache drop every sound whose file the
    // resources now hold elsewhere, or no longer hold.
    void RequestSoundCacheRefresh();
    void RefreshSoundCacheIfRequested();
    // The middleware's output sample rate and raw speaker count, asked once
    // (while the audio thread is parked) and kept; 0 when it cannot say.
    int32_t GetOutputSampleRate();
    int32_t GetOutputRawSpeakerCount();
    // Whether the master banks loaded at start.
    bool IsStudioBankSystemOn() const;

    bool IsPaused() const { return mbPaused; }
    bool IsMuted() const { return mbMuted; }
    uint32_t GetClockRestartCount() const { return mClockRestartCount; }
    const BusState& GetBuses() const { return mBuses; }

    // The buses the audio side reported, by key, and the five standard
    // slots (master, music, voice, ambience, SFX): a key, empty while the
    // slot has no bus.
    const std::map<Symbol, BusRecord>& GetBusRecords() const;
    Symbol GetStandardBus(int32_t slot) const;
    // The record to change a bus's levels through; null for an unknown key.
    BusRecord* FindBusRecord(Symbol key);

    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;

private:
    explicit SoundSystem(MirrorSource mirrors);
    ~SoundSystem();
    SoundSystem(const SoundSystem&) = delete;
    SoundSystem& operator=(const SoundSystem&) = delete;

    void TakeBusVolumes();
    // The ambience pass, then the music pass.
    void UpdateSceneSounds();
    // The agent playback modules' passes (through the scene service).
    void UpdatePlaybackModules();
    bool StartAudio();
    // A rescan asked for before this sound system existed.
    void TakePendingEventBankMapScan();
    void StopAudio();
    // Handles what the audio side posted back.
    void TakeAudioReplies();
    // "UnloadSoundData" behind those kept, or kept itself when it does not
    // fit; the kept ones go in order, up to the first that still does not.
    void SendUnload(Symbol name, Symbol location);
    void PostUnsentUnloads();
    struct UnsentUnload {
        Symbol mName;
        Symbol mLocation;
    };
    std::vector<UnsentUnload> mUnsentUnloads;
    // The channel request of a sound played under the controller.
    static PlaybackChannelRequest MakeChannelRequest(const SoundReference& sound, const SoundPlayParameters& parameters,
                                                     const Ptr<PlaybackController>& controller);
    // Registers the request's one-channel copy and starts the controller.
    SoundPlayResult PlayRequest(const PlaybackChannelRequest& request, const SoundPlayParameters& parameters);

    MirrorSource mpMirrors;
    BusState mBuses;
    bool mbPaused = false;
    bool mbMuted = false;
    uint32_t mClockRestartCount = 0;
    // The game time of the frames updated so far; each frame batch carries
    // it, and the audio thread's mix follows it.
    double mServedSeconds = 0.0;
    SoundEventHelpers::DialogWaveMaps mDialogWaveMaps;
    std::unique_ptr<Implementation> mpImplementation;
    std::unique_ptr<AudioThreadContext> mpAudioThread;
    std::vector<Symbol> mUnansweredKinds;
    // Whether the audio side can answer a request now.
    bool CanAskAudioSide() const;
    // Whether posts to the audio side are taken.
    bool CanPostToAudioSide() const;
    // Posts a request on the immediate queue and runs the audio side's ticks
    // here until `cell` is answered; false when that never came within the
    // bound, or the request did not fit.
    bool AskAudioSide(Symbol kind, const void* payload, uint32_t size, const ReplyCell* cell);
    // A one-byte system message ("PauseSystem", "MuteSystem").
    void PostSystemFlag(Symbol kind, bool bOn);
    // Appends a dialog bank message behind those still unsent; false when
    // it waits for a later frame.
    bool PostDialogBank(bool bLoad, Symbol bank, Symbol location);
    // Asks the middleware for its output format once.
    void TakeOutputFormat();
    // Forgets the given-up queries that have been answered since.
    void DropAnsweredReplies();

    int32_t RegisterPlayRequest(const PlaybackChannelRequest& request);

    std::unique_ptr<SoundSystemChannels> mpChannels;
    std::map<int32_t, std::unique_ptr<PlaybackScheduler>> mPlayRequests;
    // Queries given up on: the audio side may still answer them.
    std::vector<std::unique_ptr<FloatReply>> mAbandonedReplies;
    std::vector<std::unique_ptr<WordReply>> mAbandonedWordReplies;
};

// Start-up and shutdown: what the content asks of the sound system.
void InstallAudioServices();
void RemoveAudioServices();
