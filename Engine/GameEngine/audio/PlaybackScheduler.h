#pragma once

// A sound that plays on a controller's timeline: it sounds while the
// controller's time lies inside one of its intervals and is stopped when
// the time leaves them. One play request per channel request; the sound
// system updates it once at registration and then once per frame, and runs
// its stop handler when its controller stops. Main thread only.

#include "GameEngine/audio/SoundReference.h"
#include "GameEngine/core/Ptr.h"
#include "GameEngine/core/Vector.h"
#include "GameEngine/core/WeakPtr.h"
#include "GameEngine/handles/HandleBase.h"
#include "GameEngine/meta/TypeName.h"
#include "GameEngine/playback/PlaybackController.h"

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

class Agent;
class ChoreResource;
class PropertySet;
class SoundSystem;

// What a play request plays and under which controllers. Copies share the
// controllers, handles and agent they refer to.
struct PlaybackChannelRequest {
    struct Interval {
        float mStart = 0.0f;  // seconds on the controller's timeline
        float mEnd = 0.0f;
    };

    // A copy that makes one channel at its first update and ignores the
    // intervals.
    PlaybackChannelRequest SingleChannelCopy() const;
    // The request of a sound a chore resource plays: the resource's
    // properties, the target, the agent, the controller and (as second
    // controller) its parent, and one interval per block of the resource, in
    // order. Without a resource it has no properties and no intervals; the
    // agent is referred to through the chore layer.
    static PlaybackChannelRequest ForChoreResource(ChoreResource* resource, Agent* agent,
                                                   const Ptr<PlaybackController>& controller,
                                                   const SoundReference& target);

    SoundReference mTarget;
    // The chore resource that issued the sound, or null, and its
    // properties. Its control animation drives the sound's values.
    ChoreResource* mpChoreResource = nullptr;
    Handle<PropertySet> mhResourceProperties;
    WeakPtr<Agent> mpAgent;
    // Its activity and its root's pause decide; the second one's time and
    // contribution place the sound on the timeline (the first one's
    // parent, when it has one).
    Ptr<PlaybackController> mpController;
    Ptr<PlaybackController> mpSecondController;
    std::vector<Interval> mIntervals;
    bool mbSingleChannel = false;
    bool mbStopAtIntervalEnd = false;
    // No controller gets a holder of the request's id.
    bool mbControllerFree = false;
    // What the channels start from.
    Symbol mBus;
    float mVolume = 1.0f;
    Vector3 mPosition;
    // Heard in 3D; at mPosition rather than at the agent when fixed.
    bool mbPositional = false;
    bool mbFixedPosition = false;
    // A voice line: the language keys rather than the effect keys.
    bool mbLanguage = false;
    // A sound file whose length the audio side is still measuring: its
    // controller takes the length once it arrives.
    bool mbWaitingForLength = false;
    // A stop stops at once, and the channel reports whether it started.
    bool mbImmediateStop = false;
    // A dialog event's voice line. Its owner is mpAgent's name while that
    // agent lives, else mFallbackOwner; its wave is mVoiceFile when set,
    // else "<mVoiceNumber>.wav". Neither file nor number: no voice.
    Symbol mFallbackOwner;
    Symbol mVoiceFile;
    uint32_t mVoiceNumber = 0;
};

// What a controller carries in its object data for each play request
// registered on it: the request's id.
struct ControllerChannelHolder {
    int32_t mId = -1;
};
ENGINE_CLASS_TYPE_NAME(ControllerChannelHolder);

// The sound system's channels as a play request sees them.
class PlaybackChannelTable {
public:
    // A new channel for the request; its id, -1 when none could be made.
    virtual int32_t CreateChannel(const PlaybackChannelRequest& request) = 0;
    virtual bool HoldsChannel(int32_t channelId) const = 0;
    // Stop requested on the channel's state (once).
    virtual void RequestChannelStop(int32_t channelId) = 0;
    // The channel lets go of its controllers and bindings and stops.
    virtual void ReleaseChannel(int32_t channelId) = 0;
    // The base volume the channel shares with its request.
    virtual void SetChannelBaseVolume(int32_t channelId, float volume) = 0;

protected:
    ~PlaybackChannelTable() = default;
};

// The sound system's channels: its channel holders, made by its
// CreateChannel and started by the next update's flush.
class SoundSystemChannels final : public PlaybackChannelTable {
public:
    explicit SoundSystemChannels(SoundSystem& sounds) : mSounds(sounds) {}
    int32_t CreateChannel(const PlaybackChannelRequest& request) override;
    bool HoldsChannel(int32_t channelId) const override;
    void RequestChannelStop(int32_t channelId) override;
    void ReleaseChannel(int32_t channelId) override;
    void SetChannelBaseVolume(int32_t channelId, float volume) override;

private:
    SoundSystem& mSounds;
};

class PlaybackScheduler final : private PlaybackStopCallback {
public:
    // Scenes slower than this neither start nor stop channels.
    static constexpr float kFrozenTimeScale = 0.01f;

    PlaybackScheduler(int32_t id, const PlaybackChannelRequest& request, PlaybackChannelTable& channels);
    // Ends a held stop controller.
    ~PlaybackScheduler();
    PlaybackScheduler(const PlaybackScheduler&) = delete;
    PlaybackScheduler& operator=(const PlaybackScheduler&) = delete;

    // Makes the channels of the intervals the time has entered and stops
    // those of the intervals it has left.
    void Update();
    // Stops every channel, lets go of the channel data and stops listening
    // to the controller (the one stopping, if any, is the request's).
    void OnStop(PlaybackController* controller);
    // The stop with coda: the request's controller is held (and ended when
    // this request goes) and the stop handler runs with it.
    void StopWithCoda();
    // Starts listening to the request controller's stop.
    void ListenForStop();

    int32_t GetId() const { return mId; }
    bool HasChannelData() const { return mpChannelData != nullptr; }
    const PlaybackChannelRequest* GetRequest() const { return mpChannelData.get(); }
    // The channel data's base volume. Others may share the data: a change
    // goes into a copy.
    // The request's base volume, and its channels' with it.
    void SetChannelVolume(float volume);
    const std::map<int32_t, int32_t>& GetChannels() const { return mChannels; }
    const std::vector<PlaybackChannelRequest::Interval>& GetIntervals() const { return mIntervals; }

private:
    void OnPlaybackStopped(PlaybackController* controller) override { OnStop(controller); }
    void AddChannel(int32_t interval);

    int32_t mId;
    PlaybackChannelTable& mTable;
    std::shared_ptr<const PlaybackChannelRequest> mpChannelData;
    bool mbSingleChannel;
    bool mbStopAtIntervalEnd;
    std::vector<PlaybackChannelRequest::Interval> mIntervals;
    // Interval index to the channel made for it.
    std::map<int32_t, int32_t> mChannels;
    Ptr<PlaybackController> mpStopController;
    PlaybackController* mpListenedTo = nullptr;
};
