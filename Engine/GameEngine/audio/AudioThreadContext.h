#pragma once

// The audio thread's sound state. The main thread reaches it only through
// messages: it appends to the immediate (system) and frame (command) queues
// and publishes them, the audio thread drains them (immediate first) and
// answers through reply cells or through reports it appends with
// PostToMainThread and publishes in FlushReplies.
// Everything else here belongs to the audio thread.
//
// Channels live in the active map by audio id; a channel made while a tick
// pass runs waits in the pending map until the pass ends. Play requests with
// an owner id enter the owner index, by which later messages find them.
//
// The context runs in one of two ways. With Start it gets a thread of its
// own, "Audio Thread", which starts the middleware, reports "InitComplete"
// and then loops (wait for the wake event at most 20 ms, tick, let the
// Studio system update) until Stop; the main thread then publishes the two
// main-to-audio queues itself and wakes the thread. Without a thread the
// owner calls StartUp and Tick on its own thread, and the drains publish
// those queues on their sender's behalf before they acquire them.
//
// On its own thread the middleware's clock follows the game: each frame
// batch says how far the game time it serves has come, and the mix advances
// by what passed since the last one (nothing on a pass the wait timed out
// or on a batch of no game time). Without a thread every update mixes the
// stand-in's fixed step, so tests step the mix frame by frame.
//
// The handler tables of every message are registered when the context is
// made (AudioThreadMessages.h); this holds what they build on.

#include "GameEngine/audio/AudioGuidTables.h"
#include "GameEngine/audio/AudioThreadQueues.h"
#include "GameEngine/audio/HeartbeatWatch.h"
#include "GameEngine/audio/ReverbTarget.h"
#include "GameEngine/audio/SnapshotMixer.h"
#include "GameEngine/audio/SoundBusSystem.h"
#include "GameEngine/audio/SoundEventHelpers.h"
#include "GameEngine/audio/SoundResourceCache.h"
#include "GameEngine/core/PerformanceTimer.h"
#include "GameEngine/core/Ptr.h"
#include "GameEngine/core/Quaternion.h"
#include "GameEngine/core/Random.h"
#include "GameEngine/core/Event.h"
#include "GameEngine/core/Vector.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace FMOD::Studio {
class System;
class Bank;
} // namespace FMOD::Studio

class SnapshotRecord;
class Thread;
struct ThreadParams;

namespace AudioThreadMessages {
class MiddlewareHost;
} // namespace AudioThreadMessages

namespace SoundSystemInternal::AudioThread {
class Channel;
class Bus;
struct AmbiencePlayRequest;
struct EventPlayRequest;
struct LowLevelSoundRequest;
} // namespace SoundSystemInternal::AudioThread

class AudioThreadContext {
public:
    using Dispatcher = AudioMessageDispatcher<AudioThreadContext>;
    using Handler = Dispatcher::Handler;

    // The listener as "UpdateListener" carries it.
    struct Listener {
        Vector3 mPosition;
        Quaternion mOrientation;
        bool mbUseDistancePosition = false;
        Vector3 mDistancePosition;
    };

    using Channel = SoundSystemInternal::AudioThread::Channel;
    using ChannelMap = std::map<int32_t, Ptr<Channel>>;
    // Makes the channel of a play request under the audio id it is given.
    using ChannelMaker = std::function<Ptr<Channel>(int32_t audioId)>;

    AudioThreadContext();
    ~AudioThreadContext();
    AudioThreadContext(const AudioThreadContext&) = delete;
    AudioThreadContext& operator=(const AudioThreadContext&) = delete;

    // Main thread: the queues it posts on, and the replies it takes.
    AudioCommandQueue& GetImmediateQueue() { return mImmediateQueue; }  // the system queue
    AudioCommandQueue& GetFrameQueue() { return mFrameQueue; }
    AudioCommandQueue& GetMainThreadQueue() { return mMainThreadQueue; }

    // A later handler for the same type replaces the earlier one.
    void RegisterImmediateHandler(Symbol type, Handler handler) { mImmediateHandlers.Register(type, handler); }
    void RegisterFrameHandler(Symbol type, Handler handler) { mFrameHandlers.Register(type, handler); }
    // Runs the handler of every message posted so far, the immediate queue
    // first; messages of a type without a handler are dropped.
    void DrainQueues();
    // The immediate queue alone: the main thread's questions, answered at
    // once while no audio thread runs.
    void DrainImmediateQueue() { Dispatch(mImmediateQueue, mImmediateHandlers); }
    // The sender publishes the two main-to-audio queues itself.
    bool RunsOnOwnThread() const { return mbOwnThread; }
    const std::map<Symbol, Handler>& GetImmediateHandlers() const { return mImmediateHandlers.GetHandlers(); }
    const std::map<Symbol, Handler>& GetFrameHandlers() const { return mFrameHandlers.GetHandlers(); }
    // A query the tick asks again, after the cache housekeeping, until it
    // answers true (answered).
    void QueueQuery(std::function<bool()> query) { mPendingQueries.push_back(std::move(query)); }
    size_t GetPendingQueryCount() const { return mPendingQueries.size(); }

    // Appends a report; the main thread sees it after FlushReplies. A report
    // that does not fit waits here, in order, for a later flush.
    void PostToMainThread(Symbol type, const void* payload, uint32_t size);
    // Tells the main thread that the middleware refused a bank, and why.
    void ReportBankRefused(Symbol bank, Symbol location, int32_t result);
    // Moves waiting reports into the write buffer and publishes it; while
    // the main thread has not taken the last batch, everything stays.
    void FlushReplies();

    // --- middleware ----------------------------------------------------------
    // Channels the Studio system mixes at once.
    static constexpr int kMaxChannels = 128;
    // Sets up the middleware: its memory pool, the Studio system and its
    // low-level system, the file callbacks, the device callback and stereo
    // output, then the initialisation. False when creating or initialising
    // fails; nothing of it is left then (the pool and the file callbacks'
    // state are freed as well).
    bool CreateSystem();
    // Releases the Studio system, then frees the file callbacks' state and
    // the pool. Channels, buses and cached sounds must be gone first.
    void ReleaseSystem();
    // The low-level system's callback: a lost or changed device list selects
    // driver 0 when there is one; a failed allocation sets the out-of-memory
    // flag that the sound cache reads. Always FMOD_OK.
    static FMOD_RESULT DeviceCallback(FMOD::System* system, FMOD_SYSTEM_CALLBACK_TYPE type, void* userData);

    // "Master Bank.bank" from the location `masterKey`, then its strings bank
    // from `stringsKey`; false at once when either key is empty, and the
    // master bank is unloaded again when the strings bank fails. On success
    // both keys are kept for a restart.
    bool LoadMasterBanks(Symbol masterKey, Symbol stringsKey);
    void UnloadMasterBanks();
    // Fills the GUID tables again from every event and bus of every loaded
    // bank (after letting the Studio system finish its commands).
    void BuildGuidRegistry();
    // The path the Studio system knows for a GUID; empty when none.
    String LookupPath(const FMOD_GUID& guid) const;
    // Events, then snapshots, then language events.
    std::optional<FMOD_GUID> FindEventGuid(Symbol key) const { return mGuidTables.FindEventGuid(key); }
    std::optional<FMOD_GUID> FindBusGuid(Symbol key) const { return mGuidTables.FindBusGuid(key); }
    // The key of the first entry of that path: events, snapshots, language
    // events, then buses; empty when none.
    Symbol FindKeyByPath(Symbol pathKey) const { return mGuidTables.FindGuidKeyByPath(pathKey); }

    // Stops every channel at once, lets the cache, the buses and the master
    // banks go, then releases the middleware (ReleaseSystem) when this
    // context made it. The end of the audio side.
    void StopAndReleaseSystem();

    // Seconds of the performance counter since the context was made.
    double Now();
    // "Heartbeat" stamps the watch; the tick asks it whether the main thread
    // went silent.
    HeartbeatWatch& GetHeartbeatWatch() { return mHeartbeat; }
    bool CheckHeartbeat() { return mHeartbeat.Check(Now()); }

    // p when the distance position is off or skipped; otherwise p seen in
    // its direction from the listener, at its distance from the distance
    // position (a character's, while the listener is the camera).
    Vector3 AdjustForDistanceListener(const Vector3& position, bool skip) const;
    void SetListener(const Listener& listener) { mListener = listener; }
    const Listener& GetListener() const { return mListener; }

    // The next audio id; ids count up from 0.
    int32_t NewChannelId() { return mNextChannelId++; }

    // --- channels ----------------------------------------------------------
    // Makes a channel under the next audio id and enters it (in the pending
    // map while a tick pass runs, and in the owner index when it has an
    // owner). Returns the id, -1 when no channel was made.
    int32_t PlayChannel(const ChannelMaker& make);
    // The channel of each play message: an event, snapshot or voice-line
    // channel by the request's kind, an ambience, a sound file.
    int32_t PlayEvent(const SoundSystemInternal::AudioThread::EventPlayRequest& request);
    int32_t PlayAmbience(const SoundSystemInternal::AudioThread::AmbiencePlayRequest& request);
    int32_t PlaySound(const SoundSystemInternal::AudioThread::LowLevelSoundRequest& request);
    // The active map first, then the pending one; null when neither has it.
    Channel* FindChannel(int32_t audioId) const;
    Channel* FindChannelByOwner(int32_t ownerId) const;
    const ChannelMap& GetActiveChannels() const { return mActiveChannels; }
    bool IsHeartbeatLost() const { return mHeartbeat.IsHeartbeatLost(); }

    // --- the audio thread ----------------------------------------------------
    // Starts the middleware as the thread does first: CreateSystem, the
    // master banks from the two locations, the GUID tables, the buses (each
    // reported as "CreateBus"), then "InitComplete" is reported and the
    // reports published. False when the middleware could not be made.
    bool StartUp(Symbol masterKey, Symbol stringsKey);
    // Seeds the random generator and creates the thread, which runs StartUp
    // and then its loop. False, with no thread, when it could not be made.
    bool Start(Symbol masterKey, Symbol stringsKey);
    // Raises the quit word, wakes the thread and joins it; the thread has
    // released the middleware when this returns. Nothing without a thread.
    void Stop();
    bool HasThread() const { return mpThread != nullptr; }
    // The main thread's signal that the queues hold something.
    void Wake() { mWakeEvent.Set(); }
    // One pass of the thread's loop: at most 20 ms for the wake event, then
    // the tick, with the queues only when it was set, then the Studio
    // system's update.
    void RunLoopPass();
    // How threads are made; tests replace it to fail or cut the start short.
    using ThreadCreator = Thread* (*)(const ThreadParams& params);
    static void SetThreadCreator(ThreadCreator creator);
    // What the thread is handed: the context and the two bank locations.
    struct StartRecord {
        AudioThreadContext* mpContext = nullptr;
        Symbol mMasterKey;
        Symbol mStringsKey;
    };
    // The thread's entry; it frees the record.
    static void ThreadMain(void* startRecord);
    static constexpr uint32_t kWakeWaitMilliseconds = 20;

    // One wake-up of the audio thread: the queues, then (unless the system is
    // paused) every channel's tick in ascending audio id; stopped channels
    // are reported ("ChannelStopped") and dropped, the channels made meanwhile
    // join, and the replies go out.
    void Tick() { Tick(true); }
    // A tick whose wait timed out leaves the queues alone.
    void Tick(bool drainQueues);

    // The channels' part of a temporary shutdown: every channel lets its
    // middleware objects go and waits; ResumeChannels lets them start again.
    void SuspendChannels();
    void ResumeChannels();
    // Suspends the channels, empties the cache and unloads its banks (their
    // records stay), lets the buses and the master banks go, then releases
    // the middleware. A second call does nothing.
    void ShutdownTemporarily();
    // Creates the middleware again, loads the master banks from the kept
    // keys, reloads the cache's banks, fills the GUID tables, rebuilds the
    // buses and resumes the channels. False when the middleware could not be
    // made: everything then stays shut down, and a later call tries again.
    bool RestartFromTemporaryShutdown();

    // --- bus-volume overrides (low-level buses) ----------------------------
    // A snapshot's bus levels (dB) at a weight; the override's number, or -1
    // without a definition.
    int32_t AddBusOverride(const Ptr<SnapshotRecord>& definition, float weight) {
        return mSnapshotMixer.Add(definition, weight);
    }
    void RemoveBusOverride(int32_t number) { mSnapshotMixer.Remove(number); }
    void SetBusOverrideWeight(int32_t number, float weight) { mSnapshotMixer.SetIntensity(number, weight); }
    // After a change: per bus the smallest weighted level wins (the lower
    // number on a tie), and a bus whose winner changed fades to it; a bus
    // whose override was removed and that nothing else names fades back to
    // 0 dB. Then the removed overrides are dropped.
    void MixBusOverrides();

    AudioGuidTables& GetGuidTables() { return mGuidTables; }
    const AudioGuidTables& GetGuidTables() const { return mGuidTables; }
    SnapshotMixer& GetSnapshotMixer() { return mSnapshotMixer; }
    ReverbTarget& GetReverbTarget() { return mReverbTarget; }
    SoundResourceCache& GetSoundCache() { return mSoundCache; }
    Random& GetRandom() { return mRandom; }
    // The main side's dialog wave maps, where voice lines find their waves.
    // The main side changes them only while this thread is held; null
    // (none) until it sets them.
    void SetDialogWaveMaps(const SoundEventHelpers::DialogWaveMaps* maps) { mpDialogWaveMaps = maps; }
    const SoundEventHelpers::DialogWaveMaps* GetDialogWaveMaps() const { return mpDialogWaveMaps; }

    FMOD::Studio::System* mpStudioSystem = nullptr;
    FMOD::System* mpLowLevelSystem = nullptr;
    // The master banks while loaded ("Master Bank.bank", then its strings).
    FMOD::Studio::Bank* mpMasterBanks[2] = {};
    // Brings the middleware down and up for a temporary shutdown; null
    // keeps it up.
    AudioThreadMessages::MiddlewareHost* mpMiddlewareHost = nullptr;

    bool mbBusDescriptionPresent = false;
    bool mbStudioMode = false;  // the master banks loaded
    bool mbShutDownTemporarily = false;
    bool mbSystemPaused = false;
    bool mbReverbChanged = false;
    bool mbAudioThreadExiting = false;
    // CreateSystem made the middleware, so the temporary shutdown and the
    // end release it.
    bool mbOwnsSystem = false;
    // The locations of "Master Bank.bank" and its strings bank, kept once
    // they loaded.
    Symbol mMasterBankLocation;
    Symbol mStringsBankLocation;

    // The buses by key (AudioThreadBuses.h), and the five standard slots:
    // master, music, voice, ambience, SFX; null while a slot is empty.
    using BusMap = std::map<Symbol, Ptr<SoundSystemInternal::AudioThread::Bus>>;
    BusMap mBuses;
    Ptr<SoundSystemInternal::AudioThread::Bus> mBusSlots[5];
    SoundSystemInternal::AudioThread::Bus* GetBusSlot(int32_t slot) const {
        return slot >= 0 && slot < 5 ? mBusSlots[slot].Get() : nullptr;
    }
    SoundSystemInternal::AudioThread::Bus* FindBus(Symbol key) const {
        const auto found = mBuses.find(key);
        return found != mBuses.end() ? found->second.Get() : nullptr;
    }
    // The bus description the game loaded, when it has one; the low-level
    // buses are built from it.
    std::optional<SoundBusSystem::LoadedBusDescription> mLoadedBusDescription;

private:
    void RefreshPausedChannels();
    void RemoveStoppedChannels();
    void MergePendingChannels();
    // The active list again from the active map, after it changed.
    void RefreshActiveList();
    void RunCacheHousekeeping();
    void RunPendingQueries();
    void AdvanceBusFades();
    void AdvanceReverbFade();
    // Sets the low-level system's reverb 0 to the current faded reverb.
    void ApplyReverb();
    // Files the GUID of every item of one kind the bank lists.
    template <class Item>
    void AddBankItems(const FMOD::Studio::Bank& bank, FMOD_RESULT (FMOD::Studio::Bank::*countOf)(int*) const,
                      FMOD_RESULT (FMOD::Studio::Bank::*listOf)(Item**, int, int*) const);

    // Publishes the queue for its sender while no audio thread runs (the
    // sender is this thread then), then runs the handlers of what it
    // acquires.
    // The buffer it handled, null when nothing was published.
    const AudioMessageBuffer* Dispatch(AudioCommandQueue& queue, const Dispatcher& handlers);
    // The frame queue, whose batch also moves the served game time on.
    void DrainFrameQueue();
    // Lets the middleware's mix follow the served game time (own thread
    // only); the first call, when the middleware is made, starts it there.
    void LeadMixClock();

    // A report that did not fit the report queue's write buffer.
    struct WaitingReport {
        Symbol mType;
        std::vector<uint8_t> mPayload;
    };

    AudioCommandQueue mImmediateQueue{kSystemQueueCapacity};
    AudioCommandQueue mFrameQueue{kCommandQueueCapacity};
    AudioCommandQueue mMainThreadQueue{kReportQueueCapacity};
    std::vector<WaitingReport> mWaitingReports;
    Dispatcher mImmediateHandlers{*this};
    Dispatcher mFrameHandlers{*this};
    std::vector<std::function<bool()>> mPendingQueries;

    Thread* mpThread = nullptr;
    bool mbOwnThread = false;
    // Raised once by the main thread to end the loop.
    std::atomic<uint32_t> mQuitWord{0};
    Event mWakeEvent;

    PerformanceTimer mClock;
    double mClockSeconds = 0.0;
    double mLastReverbStep = 0.0;
    // The game time the latest frame batch served, in seconds.
    double mServedSeconds = 0.0;
    HeartbeatWatch mHeartbeat;
    Listener mListener;
    int32_t mNextChannelId = 0;
    Random mRandom;
    AudioGuidTables mGuidTables;
    SnapshotMixer mSnapshotMixer;
    ReverbTarget mReverbTarget;
    const SoundEventHelpers::DialogWaveMaps* mpDialogWaveMaps = nullptr;
    SoundResourceCache mSoundCache{*this};

    // Declared last, so destroyed first: a dying channel may still reach the
    // context's other members.
    ChannelMap mActiveChannels;
    // The active map's channels in its order, walked by the tick pass.
    std::vector<Channel*> mActiveList;
    PerformancePassClock mPassClock;
    ChannelMap mPendingChannels;
    bool mbDeferringChannels = false;
    std::map<int32_t, Ptr<Channel>> mChannelsByOwner;
};
