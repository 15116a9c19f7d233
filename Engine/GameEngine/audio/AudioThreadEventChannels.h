#pragma once

// The channels that play middleware (Studio) events: an event instance, a
// snapshot steered through its "Intensity" parameter, and a voice line (an
// event whose programmer sound is a low-level sound of the line). Made from
// "PlaySoundEventData" requests, they follow the state machine of Channel.
//
// Threads: everything runs on the audio thread but the event callback, which
// the middleware calls on its own thread. The callback reaches a channel
// only through its callback record, under one process-wide lock and then
// the record's own; Finish (and every release of the instance) cuts the
// record off under the record's lock and frees it under the process-wide
// lock, so the callback never sees a freed record or channel.

#include "GameEngine/audio/AudioThreadChannel.h"
#include "GameEngine/audio/SoundResourceCache.h"
#include "GameEngine/core/String.h"
#include "Platform/audio/Studio.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>

namespace SoundSystemInternal::AudioThread {

// What an event request asks for.
enum EventRequestKind : int32_t {
    eEventRequest_Event = 0,
    eEventRequest_Snapshot = 1,
    eEventRequest_Dialog = 2,
};

// A voice sound file by its sound-cache key (a loose file: its name and its
// location's name); given when the first name is set and the second name or
// the flag is too.
struct VoiceKey {
    Symbol mFirst;
    Symbol mSecond;
    uint8_t mEventFlag = 0;

    bool IsGiven() const { return !mFirst.IsEmpty() && (!mSecond.IsEmpty() || mEventFlag != 0); }
};

// The play request of one event channel.
struct EventPlayRequest {
    int32_t mOwnerId = -1;
    Symbol mKey; // the Symbol of the event GUID's text
    ChannelParams mParams;
    EventRequestKind mKind = eEventRequest_Event;
    // Voice lines only: a loose file, or a wave of the dialog wave maps by
    // the key to look under first (the line's owner) and the wave's name,
    // which plays with the length of its entry there.
    VoiceKey mVoiceKey;
    Symbol mTableKeyA;
    Symbol mTableKeyB;
    float mExpectedLength = 0.0f; // seconds
};

// The channel of `request` under `audioId`, entered in no map; the request's
// owner id becomes the channel's. Null for an unknown kind.
Ptr<Channel> CreateEventChannel(AudioThreadContext& context, int32_t audioId, const EventPlayRequest& request);
// Makes the channel under the next audio id and enters it in the context;
// returns the id.
int32_t PlayEvent(AudioThreadContext& context, const EventPlayRequest& request);

class EventChannel : public Channel {
public:
    EventChannel(AudioThreadContext& context, int32_t id, const ChannelParams& params, Symbol key);
    ~EventChannel() override;

    void Stop(bool immediate) override;
    float GetPosition() const override;
    float GetLength() const override;
    float GetAudibility() const override;
    bool IsLooping() const override;
    bool CanStartAtOffset() const override { return true; }
    bool GetStoppedFlag() const override { return mbStoppedFlag; }
    Ptr<Channel> Clone() const override;
    void Resume() override;
    bool HasFailed() const override { return mbFailed; }
    bool Start(float offset) override;
    void Finish() override;
    bool IgnoresPlayerOrigin() const override;
    void Set3DPosition(const Vector3& position) override;
    void ApplyVolume(float volume) override;
    void ApplyPaused(bool paused) override;
    void SetParameter(Symbol name, float value) override;
    void Seek(float seconds) override;
    bool IsPlaying() const override;

    // Null while suspended or when the event is unknown.
    FMOD::Studio::EventDescription* GetDescription() const { return mpDescription; }
    // Null before Start and after Finish.
    FMOD::Studio::EventInstance* GetInstance() const { return mpInstance; }
    // The values set so far, given again to every new instance.
    const std::map<Symbol, float>& GetParameterValues() const { return mParameterValues; }

    // The middleware's event callback (its own thread): hands a voice line's
    // sound to the programmer sound that asks for it.
    static FMOD_RESULT OnEventCallback(FMOD_STUDIO_EVENT_CALLBACK_TYPE type, FMOD::Studio::EventInstance* event,
                                       void* parameters);

protected:
    EventChannel(AudioThreadContext& context, int32_t id, ChannelKind kind, const ChannelParams& params, Symbol key);

    // The instance exists and the middleware still knows it.
    bool IsInstanceValid() const;
    void ResolveDescription();
    // Creates the instance when there is no valid one; false without one.
    bool EnsureInstance();
    void ReleaseForSuspend() override;
    // Cuts the callback record off and frees it, then releases the instance.
    void ReleaseInstance();
    void SetFailed() { mbFailed = true; }
    // The request this channel was made from.
    virtual EventPlayRequest MakeRequest() const;
    // The sound a programmer sound of this channel plays; callback thread.
    virtual FMOD::Sound* TakeProgrammerSound() const { return nullptr; }
    // The event's timeline position in seconds; 0 without a valid instance.
    float GetTimelinePosition() const;

private:
    struct CallbackRecord;

    void AttachCallbackRecord();
    void FreeCallbackRecord();

    bool mbStoppedFlag = false;
    FMOD::Studio::EventDescription* mpDescription = nullptr;
    FMOD::Studio::EventInstance* mpInstance = nullptr;
    CallbackRecord* mpCallbackRecord = nullptr;
    std::map<Symbol, float> mParameterValues;
    bool mbFailed = false;
};

class EventSnapshotChannel : public EventChannel {
public:
    static constexpr const char* kIntensity = "Intensity";

    EventSnapshotChannel(AudioThreadContext& context, int32_t id, const ChannelParams& params, Symbol key);

    bool IsLooping() const override { return true; }
    bool CanStartAtOffset() const override { return false; }
    bool Start(float offset) override;
    void Set3DPosition(const Vector3&) override {}
    // Sets "Intensity" to the part `volume` of its range.
    void ApplyVolume(float volume) override;
    void ApplyPaused(bool) override {}
    void Seek(float) override {}

protected:
    EventPlayRequest MakeRequest() const override;
};

class EventDialogChannel : public EventChannel {
public:
    // Attempts of the audio thread to have a sub-sound that answers "not
    // ready"; past them the line fails.
    static constexpr int kNotReadyAttempts = 64;

    EventDialogChannel(AudioThreadContext& context, int32_t id, const EventPlayRequest& request);
    ~EventDialogChannel() override;

    float GetPosition() const override;
    float GetLength() const override { return mExpectedLength; }
    void Resume() override;
    void BeginLoad() override;
    bool IsLoaded() const override;
    void PollLoad() override;
    bool IsPending() const override;
    void Seek(float seconds) override;
    bool IsPlaying() const override;

    // The low-level sound of the line; null until it is had.
    FMOD::Sound* GetVoiceSound() const { return mpVoiceSound; }
    int32_t GetSubsoundIndex() const { return mSubsoundIndex; }

    // Tags the sounds this system hands to programmer sounds (their user data).
    static void* VoiceMarker();

protected:
    EventPlayRequest MakeRequest() const override;
    void ReleaseForSuspend() override;
    FMOD::Sound* TakeProgrammerSound() const override { return mpProgrammerSound.load(std::memory_order_acquire); }

private:
    // The table's sound, else the voice file through the sound cache.
    void LoadVoice();
    void ReleaseVoice();
    SoundCacheKey CacheKey() const;
    // Tries once to have the sound the programmer sound plays (the voice or
    // its sub-sound); true when it is had or can never be.
    bool FetchProgrammerSound();
    // The first low-level channel below the instance's group that plays the
    // line, searching sub-groups before channels; null when none.
    FMOD::Channel* FindVoiceChannel() const;
    // Every low-level channel of the line, until `visit` answers true.
    void VisitVoiceChannels(const std::function<bool(FMOD::Channel*)>& visit) const;

    VoiceKey mVoiceKey;
    Symbol mTableKeyA;
    Symbol mTableKeyB;
    String mTableEntry;
    FMOD::Sound* mpVoiceSound = nullptr;
    bool mbVoiceFromCache = false; // holds a reference of the sound cache
    int32_t mSubsoundIndex = -1;
    float mExpectedLength = 0.0f;
    std::atomic<FMOD::Sound*> mpProgrammerSound{nullptr};
    int mNotReadyAttempts = 0;
};

} // namespace SoundSystemInternal::AudioThread
