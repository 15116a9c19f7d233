#pragma once

// The main-thread side of the sound system's protocol with the audio
// thread: one channel holder per playing sound, keyed by the owner id the
// audio thread knows it by; the mirror of every bus the audio thread
// reported; the flags its start reported; the reverb last sent; and the
// table of the six replies the audio thread sends back.
//
// A holder owns its sound's ChannelParams copy and a counted shared state.
// Each frame it works out the values its controllers, chore tracks, agent
// and property sets give the sound, stores them through the change-tracking
// setters, and posts a message for every change bit raised since the last
// frame, then clears them; a holder whose values stayed put posts nothing.
// A holder lives until the audio thread reports its channel stopped
// ("ChannelStopped"); its shared state may outlive it while others hold it.
//
// Main thread only. Controllers are counted atomically: the playback system
// shares them.

#include "GameEngine/audio/ChannelParams.h"
#include "GameEngine/audio/AmbienceSystem.h"
#include "GameEngine/audio/MusicSystem.h"
#include "GameEngine/audio/SoundReference.h"
#include "GameEngine/audio/SoundReverb.h"
#include "GameEngine/audio/SoundSystem.h"
#include "GameEngine/audio/SoundValueSlot.h"
#include "GameEngine/core/PerformanceTimer.h"
#include "GameEngine/core/Ptr.h"
#include "GameEngine/core/Quaternion.h"
#include "GameEngine/core/Vector.h"
#include "GameEngine/core/WeakPtr.h"
#include "GameEngine/handles/HandleBase.h"
#include "GameEngine/playback/PlaybackController.h"

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <vector>

class Agent;
class Animation;
class AnimationValueInterfaceBase;
class AudioCommandQueue;
class AudioThreadContext;
class ChoreResource;
class PropertySet;
class Scene;
struct AudioMessage;

class SoundSystem::Implementation {
public:
    // What a holder shares with those who keep its sound going.
    class SharedState {
    public:
        SharedState();
        ~SharedState();
        SharedState(const SharedState&) = delete;
        SharedState& operator=(const SharedState&) = delete;

        friend void PtrModifyRefCount(SharedState* state, int32_t delta) {
            AdjustRefCountDestroyAtZero(state, state->mRefCount, delta);
        }

        // The named value slots, in this order.
        enum Slot : int32_t {
            eSlotVolume,
            eSlotLanguageVolume,
            eSlotPan,
            eSlotSurroundDirection,
            eSlotSurroundExtent,
            eSlotLfeSend,
            eSlotPitch,
            eSlotReverbWetLevel,
            eSlotLowPassCutoff,
            eSlotHighPassCutoff,
            kSlotCount
        };

        // What a chore's sound resource brings: its properties (which name
        // the keys fed to an event as parameters) and the animation of its
        // tracks.
        struct ResourceRecord {
            Handle<PropertySet> mhProperties;
            Handle<Animation> mhAnimation;
        };

        SoundValueSlot& GetSlot(Slot slot) { return mSlots[slot]; }
        const SoundValueSlot& GetSlot(Slot slot) const { return mSlots[slot]; }
        // The slot named after an event parameter, made when missing.
        SoundValueSlot& GetEventSlot(Symbol name);
        const std::vector<SoundValueSlot>& GetEventSlots() const { return mEventSlots; }
        // Drops the value's contributions from every slot (and the source
        // that is it); ClearSlots forgets every source and contribution.
        void RemoveContributions(const AnimationValueInterfaceBase* value);
        void ClearSlots();
        // Binds the slots' sources to the tracks of that name in the
        // resource's animation (all but "volume"), then adds the agent's
        // contributions to pitch, reverb and the filters. A sound file whose
        // own settings or chore resource set "Sound Data: Play as Stream" is
        // marked to play as a stream first.
        void BindToChoreAnimation();
        // The values of the chore that issued the sound: its resource's
        // "contribution" (the contribution binding), "LangRes Volume" and,
        // for an event, every other value as an event parameter; then, on
        // each controller up the chain that plays a chore, its own agent's
        // "Chore Volume" with the language or effect volume, and each
        // parameter's " - Chore" and language or effect variants,
        // multiplied in. Nothing without the chore layer's service.
        void BindChoreValues(ChoreResource* resource);
        const SoundValueSlot& GetContributionSlot() const { return mContribution; }

        SoundReference mSound;
        // Its time drives the sound.
        Ptr<PlaybackController> mpController;
        // Drives the language volume.
        Ptr<PlaybackController> mpLanguageController;
        Ptr<PlaybackController> mpThirdController;
        // The sound follows it and takes its properties.
        WeakPtr<Agent> mpAgent;
        bool mbExplicitPosition = false;
        Vector3 mExplicitPosition;
        ResourceRecord mResource;
        // A language (voice) sound takes the language keys, any other the
        // effect keys.
        bool mbLanguage = false;
        float mBaseVolume = 1.0f;
        // Volume and bus only: nothing else is evaluated.
        bool mbFixedVolume = false;
        // The "Sound Data: ..." settings: a sound file's own
        // (GetSoundDataPropertySet), any other sound's chore resource's.
        Handle<PropertySet> mhSoundProperties;
        Symbol mBus;  // the sound's own bus, empty for its default
        bool mbPlayIn3D = false;
        float mBasePitch = 1.0f;
        float mMinDistance = -1.0f;  // negative: not set
        float mMaxDistance = -1.0f;
        float mPendingSeekTime = -1.0f;  // seconds; -1 none
        // Event parameters taken from property sets each frame.
        std::map<Symbol, float> mEventParameters;
        // A sound file the audio side is measuring: the controller takes
        // its length once it arrives.
        bool mbWaitingForLength = false;
        // A dialog event's voice line (see PlaybackChannelRequest).
        Symbol mFallbackOwner;
        Symbol mVoiceFile;
        uint32_t mVoiceNumber = 0;

    private:
        RefCount mRefCount;
        SoundValueSlot mSlots[kSlotCount];
        SoundValueSlot mContribution;
        std::vector<SoundValueSlot> mEventSlots;
        // The agent-property values the slots' contributions point at.
        std::vector<std::unique_ptr<AnimationValueInterfaceBase>> mAgentValues;
    };

    // An event's parameters as last set: values by name, and the names
    // whose value is new or changed since they were last posted.
    class EventParameterSet {
    public:
        void Set(Symbol name, float value);
        // "ChangeChannelEventParameter" for every pending name, in the
        // order they became pending; the names whose message did not fit
        // stay pending, and the answer is false then.
        bool Post(AudioCommandQueue& queue, int32_t ownerId);
        // Every value, in name order, after the event's start; the pending
        // names stay when one did not fit, and the answer is false then.
        bool PostAll(AudioCommandQueue& queue, int32_t ownerId);
        bool HasPending() const { return !mPending.empty(); }
        const std::map<Symbol, float>& GetValues() const { return mValues; }

    private:
        std::vector<Symbol> mPending;
        std::map<Symbol, float> mValues;
    };

    // "ChannelPlayed" as it arrived: not yet, started, or failed to start.
    enum class PlayReport { Waiting, Played, Failed };

    class ChannelHolder {
    public:
        ChannelHolder(const Implementation& side, int32_t ownerId, const ChannelParams& params,
                      Ptr<SharedState> state);
        ChannelHolder(const ChannelHolder&) = delete;
        ChannelHolder& operator=(const ChannelHolder&) = delete;

        int32_t GetOwnerId() const { return mParams.mOwnerId; }
        ChannelParams& GetParams() { return mParams; }
        const ChannelParams& GetParams() const { return mParams; }
        SharedState& GetState() const { return *mpState; }
        bool HasState() const { return mpState != nullptr; }
        const EventParameterSet& GetEventParameters() const { return mEventParameters; }
        float GetSmoothedPitch() const { return mSmoothedPitch; }
        void SetSmoothedPitch(float pitch) { mSmoothedPitch = pitch; }
        const Implementation& GetSide() const { return mSide; }
        // The position of the sound: the explicit one, else its agent's.
        void UpdatePosition();

        // The frame's values, then one message per raised change bit; the
        // bits are cleared afterwards, unless a message did not fit: then
        // every bit stays raised and is sent again next frame.
        void Update(AudioCommandQueue& queue);
        // The frame's values from the controllers; true when a message is
        // owed (a raised bit or a pending event parameter).
        bool Synchronise();
        // How a flush went: all sent; a message did not fit (every bit
        // stays for the next frame); or nothing will ever be sent (a stop
        // before the first post, a target that does not load): the record
        // goes.
        enum class FlushResult { eSent, eNotSent, eDrop };
        // Not started: the play message (nothing when its stop came first).
        // Else a stop: "StopChannel" alone. Else pause, looping, the
        // parameters (timeline position, level, tolerance), the other
        // changes, the 3D position and the changed event parameters. The
        // bits stay as they are: FinishFlush clears them.
        FlushResult Flush(AudioCommandQueue& queue);
        // After the publish: a sent record's bits are cleared.
        void FinishFlush(FlushResult result);
        // The play message for the target's kind, then every event
        // parameter set so far; eDrop when the target does not load.
        FlushResult PostPlay(AudioCommandQueue& queue);
        // A dialog event's voice line: where it is, false when nowhere. True
        // with no source when the line names neither a file nor a number.
        bool FindVoice(SoundEventHelpers::DialogVoice& voice) const;
        // Raises the stop bit (once); the next update sends "StopChannel".
        void Stop() { mParams.RequestStop(); }
        // How much a release lets go of besides the shared state.
        enum class ReleaseForm { eStateOnly, eContributions, eContributionsAndEventParameters };
        // Stops the sound and drops the shared state, which goes with its
        // slots and controllers once no one else holds it. The fuller forms
        // first clear every slot's contributions, and then also forget the
        // event parameters set so far. The holder stays until its channel's
        // stop is reported.
        void Release(ReleaseForm form = ReleaseForm::eStateOnly);

        PlayReport GetPlayReport() const { return mPlayReport; }
        void SetPlayReport(bool bPlayed) { mPlayReport = bPlayed ? PlayReport::Played : PlayReport::Failed; }

    private:
        // The frame's values into the parameters. A holder without a shared
        // state evaluates nothing: its parameters change through their
        // setters alone.
        void EvaluateValues();
        // Steps of the frame's evaluation.
        float ContributionFactor() const;
        void TrackTime(bool bPaused);
        void GatherEventParameters();
        bool PostChanges(AudioCommandQueue& queue);

        const Implementation& mSide;
        ChannelParams mParams;
        EventParameterSet mEventParameters;
        float mSmoothedPitch = 1.0f;
        Ptr<SharedState> mpState;
        PlayReport mPlayReport = PlayReport::Waiting;
    };

    using HolderMap = std::map<int32_t, std::unique_ptr<ChannelHolder>>;

    // Points the sound settings' handle at "module_sound_data.prop".
    Implementation();
    ~Implementation();
    Implementation(const Implementation&) = delete;
    Implementation& operator=(const Implementation&) = delete;
    // The settings a sound without a set of its own plays by.
    const Handle<PropertySet>& GetSoundDataProperties() const { return mhSoundDataProperties; }

    // The next owner id; ids count up from 1.
    int32_t NewOwnerId() { return mNextOwnerId++; }
    ChannelHolder& AddHolder(int32_t ownerId, const ChannelParams& params, Ptr<SharedState> state);
    ChannelHolder* FindHolder(int32_t ownerId) const;
    void RemoveHolder(int32_t ownerId) { mHolders.erase(ownerId); }
    const HolderMap& GetHolders() const { return mHolders; }

    // Every holder's update, in ascending owner id: the three passes below
    // at once.
    void PostChannelChanges(AudioCommandQueue& queue);
    // The frame's passes over the channel records, in ascending id: each
    // synchronised and those owing messages collected; their messages
    // flushed; then, after the publish, their bits cleared and the records
    // that will never play removed.
    void CollectChannels();
    void FlushChannels(AudioCommandQueue& queue);
    void FinishChannels();
    // When lengths arrived: each channel of a sound file waiting for its
    // length sets it as its controller's (once known) and stops waiting.
    void RefreshControllerLengths();
    // Outside Studio mode, "ChangeBusParameter" for every raised bit of every
    // bus record in key order; each bit is cleared once its message is in.
    void PostBusChanges(AudioCommandQueue& queue);
    // The player's volume of a standard bus (0 master, 1 music, 2 voice,
    // 3 ambient, 4 sound effects): its preference volume and mix times the
    // scene's level; 1 for any other index.
    static float GetUserControlVolume(int32_t slot, const PreferenceMirrors& mirrors);
    // For each standard bus reported, in slot order, "AdjustUserControlVolume"
    // once its volume moved past the bus's change threshold from the last one
    // sent (with a bus description or the studio banks only the master and
    // music preference volumes count); then "OverrideMuteUserControlBus" for
    // the voice bus when "Mute Voices" differs from the last state sent.
    // What does not fit is sent by a later pass.
    void UpdateUserControlVolumes(AudioCommandQueue& queue, const PreferenceMirrors& mirrors);
    // With a bus description: a new reverb handle becomes the current reverb
    // (its object's values, or the default ones when it has none) and is
    // sent; no handle, or the one kept, changes nothing. Without one: the
    // global default reverb is sent when it differs from the current one.
    void PostReverbChange(AudioCommandQueue& queue, const Handle<SoundReverbDefinition>& reverb);
    const SoundReverbDefinition& GetCurrentReverb() const { return mCurrentReverb; }
    void SetGlobalDefaultReverb(const SoundReverbDefinition& reverb) { mGlobalDefaultReverb = reverb; }

    // Runs the reply's handler; false for a message of no reply.
    bool HandleReply(const AudioMessage& reply);

    std::map<Symbol, BusRecord>& GetBusRecords() { return mBusRecords; }
    const std::map<Symbol, BusRecord>& GetBusRecords() const { return mBusRecords; }
    bool HasBus(Symbol key) const { return mBusRecords.count(key) != 0; }
    Symbol GetStandardBus(int32_t slot) const { return slot >= 0 && slot < 5 ? mStandardBuses[slot] : Symbol(); }
    void ClearBuses();

    // The three bytes of "InitComplete" (failed, bus description in use,
    // studio banks loaded), and whether it has arrived.
    bool IsInitComplete() const { return mbInitComplete; }
    // The audio side never reported: sound stays off as after a failed start.
    void MarkSoundUnavailable() {
        mbSoundUnavailable = true;
        mbInitComplete = true;
    }
    bool IsSoundUnavailable() const { return mbSoundUnavailable; }
    bool IsBusDescriptionInUse() const { return mbBusDescriptionInUse; }
    bool AreStudioBanksLoaded() const { return mbStudioBanksLoaded; }
    // Raised by every sound length the audio thread reports; the reader
    // clears it.
    bool HasSoundLengthArrived() const { return mbSoundLengthArrived; }
    void ClearSoundLengthArrived() { mbSoundLengthArrived = false; }
    // The sound system's dialog wave maps, where dialog events find their
    // voice lines; null (none) until the sound system sets them.
    void SetDialogWaveMaps(const SoundEventHelpers::DialogWaveMaps* maps) { mpDialogWaveMaps = maps; }
    const SoundEventHelpers::DialogWaveMaps* GetDialogWaveMaps() const { return mpDialogWaveMaps; }

    // The music of each scene.
    MusicSystem& GetMusicSystem() { return mMusicSystem; }
    // The ambience of each scene.
    AmbienceSystem& GetAmbienceSystem() { return mAmbienceSystem; }

    // The event banks each owner has loaded (dialog banks among them).
    using OwnerBankMap = std::map<Symbol, std::set<Symbol>>;
    OwnerBankMap& GetLoadedEventBanks() { return mLoadedEventBanks; }
    const OwnerBankMap& GetLoadedEventBanks() const { return mLoadedEventBanks; }
    // Cleared by every bank load asked for; set by the flush that has sent
    // every load asked for.
    bool AreEventBanksSettled() const { return mbEventBanksSettled; }
    void SetEventBanksSettled(bool bSettled) { mbEventBanksSettled = bSettled; }
    // Event bank loads and unloads asked for by owner since the last flush
    // (SoundSystemEventBanks.cpp).
    OwnerBankMap& GetEventBanksToLoad() { return mEventBanksToLoad; }
    OwnerBankMap& GetEventBanksToUnload() { return mEventBanksToUnload; }
    // The owner of the banks the bank maps load for every scene.
    static constexpr const char* kGlobalBankOwner = "GLOBALLY LOADED BANKS";
    // The name of the location that holds the bank; empty when none does.
    static Symbol FindBankLocation(Symbol bank);
    // A bank that did not load: reported on the console once, with its
    // name and the reason, and refused to scripts from then on.
    // `name` is the text reports give, empty for the location's own name.
    void RefuseBank(Symbol bank, const String& name, const char* reason);
    // False, with the bank refused, when no location holds it, its file is
    // empty, or it was refused before.
    bool CheckBankLoadable(Symbol bank, const String& name);
    bool IsBankRefused(Symbol bank) const { return mRefusedBanks.count(bank) != 0; }
    // The names of the bank maps the last scan found.
    const std::set<Symbol>& GetEventBankMapNames() const { return mEventBankMapNames; }
    void RequestEventBankMapScan() { mbRescanEventBankMaps = true; }
    bool IsEventBankMapScanRequested() const { return mbRescanEventBankMaps; }
    // When a scan is asked for: every bank a load-all bank map names is
    // asked for under the global owner (never the master banks), and the
    // global banks no such map names any more are let go of.
    void UpdateEventBankMaps();
    // Sends the difference between the banks asked for and those loaded on
    // the system queue and publishes it: a load once per bank and owner,
    // one whole-owner unload when an owner lets go of exactly what it
    // holds. Opposite requests of one owner cancel. A bank no location
    // holds is recorded as loaded without a message. A message that does
    // not fit stays asked for until a later flush sends it; only then does
    // its bank count as loaded (or let go of).
    void FlushEventBankRequests(AudioThreadContext& context);
    // Dialog bank messages that did not fit into the frame queue, in
    // order, sent again before anything newer for them.
    struct DialogBankMessage {
        bool mbLoad = false;
        Symbol mBank;
        Symbol mLocation;
    };
    std::vector<DialogBankMessage>& GetUnsentDialogBanks() { return mUnsentDialogBanks; }
    // Set by a request for the sound cache to check where its sounds are;
    // cleared by the update that does it.
    bool IsSoundCacheRefreshRequested() const { return mbRefreshSoundCache; }
    void SetSoundCacheRefreshRequested(bool bRequested) { mbRefreshSoundCache = bRequested; }
    // The output format, asked of the middleware once it can answer; 0
    // until then.
    int32_t mOutputSampleRate = 0;
    int32_t mOutputRawSpeakerCount = 0;
    bool mbOutputFormatKnown = false;
    // Where the scene is heard from, as "UpdateListener" carries it.
    struct ListenerState {
        Vector3 mPosition;
        Quaternion mOrientation;
        bool mbHasPlayerOrigin = false;
        Vector3 mPlayerOriginPosition;
    };
    // A jump longer than the scene's lerp distance glides over this long.
    static constexpr float kListenerGlideSeconds = 0.25f;
    // A glide advances at most this much per frame.
    static constexpr float kListenerMaxLapSeconds = 0.05f;

    // The listener pass (SoundListenerUpdate.cpp): follows the top scene's
    // listener and player-origin agents, gliding over a jump longer than
    // the scene's lerp distance, and sends "UpdateListener" on every frame
    // of a glide and after any other change. A message that does not fit is
    // sent again next frame. Without a scene a glide still runs out.
    void UpdateListener(const Scene* scene, AudioCommandQueue& queue);
    // The reverb pass while the Studio banks are loaded: one controller-free
    // play request on the scene's reverb snapshot, played by name at the
    // scene's reverb intensity; a new snapshot stops the old one with its
    // coda, none stops it.
    void UpdateReverbSnapshot(const Scene* scene, SoundSystem& sounds);
    const ListenerState& GetListenerTarget() const { return mListenerTarget; }
    const ListenerState& GetListenerCurrent() const { return mListenerCurrent; }
    float GetListenerTimeLeft() const { return mListenerTimeLeft; }
    int32_t GetReverbRequestId() const { return mReverbRequestId; }

private:
    void OnInitComplete(const AudioMessage& message);
    void OnCreateBus(const AudioMessage& message);
    void OnChannelPlayed(const AudioMessage& message);
    void OnChannelStopped(const AudioMessage& message);
    void OnSoundLengthResult(const AudioMessage& message);
    void OnSynchronize(const AudioMessage& message);
    void OnBankLoadFailed(const AudioMessage& message);

    Handle<PropertySet> mhSoundDataProperties;
    HolderMap mHolders;
    int32_t mNextOwnerId = 1;
    // The records the frame's flush covers, with how each went.
    std::vector<std::pair<int32_t, ChannelHolder::FlushResult>> mCollected;
    std::map<Symbol, BusRecord> mBusRecords;
    Symbol mStandardBuses[5];
    bool mbInitComplete = false;
    std::set<Symbol> mRefusedBanks;
    bool mbSoundUnavailable = false;
    bool mbBusDescriptionInUse = false;
    bool mbStudioBanksLoaded = false;
    bool mbSoundLengthArrived = false;
    SoundReverbDefinition mCurrentReverb;
    SoundReverbDefinition mGlobalDefaultReverb;
    Handle<SoundReverbDefinition> mCurrentReverbHandle;
    MusicSystem mMusicSystem;
    AmbienceSystem mAmbienceSystem;
    OwnerBankMap mLoadedEventBanks;
    OwnerBankMap mEventBanksToLoad;
    OwnerBankMap mEventBanksToUnload;
    std::set<Symbol> mEventBankMapNames;
    bool mbRescanEventBankMaps = false;
    // No load is outstanding before the first request.
    bool mbEventBanksSettled = true;
    bool mbRefreshSoundCache = false;
    std::vector<DialogBankMessage> mUnsentDialogBanks;

    // Started as it is made: the first lap of a glide counts from there.
    struct StartedTimer : PerformanceTimer {
        StartedTimer() { Start(); }
    };
    ListenerState mListenerFrom;
    ListenerState mListenerTarget;
    ListenerState mListenerCurrent;
    float mListenerTimeLeft = 0.0f;
    StartedTimer mListenerLapTimer;
    WeakPtr<Agent> mpPlayerOriginAgent;
    // An "UpdateListener" that did not fit.
    bool mbListenerPostOwed = false;
    int32_t mReverbRequestId = -1;
    const SoundEventHelpers::DialogWaveMaps* mpDialogWaveMaps = nullptr;
};
