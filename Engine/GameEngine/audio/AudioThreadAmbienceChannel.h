#pragma once

// A bed of random event sounds on the audio thread. The ambience keeps one
// countdown per event context of its definition; when a countdown runs out it
// rolls the context's chance and either starts an event channel (or fades the
// one still playing to a new level) or lets the context fall silent. The
// children are ordinary event channels in the context's maps: the ambience
// holds only their audio ids, and their own ticks start, fade and end them.
// Every random value comes from the context's xorshift128 generator.
// Audio thread only.

#include "GameEngine/audio/AudioThreadChannel.h"
#include "GameEngine/audio/SoundAmbience.h"

#include <cstdint>
#include <vector>

namespace SoundSystemInternal::AudioThread {

// The definition a "PlayAmbience" request hands over: made by the main
// thread, shared by count, freed with its array by the last reference.
class AmbienceDefinitionHolder {
public:
    explicit AmbienceDefinitionHolder(const DCArray<SoundAmbience::EventContext>& events) : mEvents(events) {}
    AmbienceDefinitionHolder(const AmbienceDefinitionHolder&) = delete;
    AmbienceDefinitionHolder& operator=(const AmbienceDefinitionHolder&) = delete;

    friend void PtrModifyRefCount(AmbienceDefinitionHolder* holder, int32_t delta) {
        AdjustRefCountDestroyAtZero(holder, holder->mRefCount, delta);
    }

    const DCArray<SoundAmbience::EventContext>& GetEvents() const { return mEvents; }

private:
    RefCount mRefCount;
    const DCArray<SoundAmbience::EventContext> mEvents;
};

struct AmbiencePlayRequest {
    int32_t mOwnerId = -1;
    ChannelParams mParams;
    Ptr<AmbienceDefinitionHolder> mpDefinition;
    Symbol mKey;
};

// The channel of `request` under `audioId`, entered in no map; the request's
// owner id becomes the channel's. Null without a definition.
Ptr<Channel> CreateAmbienceChannel(AudioThreadContext& context, int32_t audioId, const AmbiencePlayRequest& request);
// Makes the channel under the next audio id and enters it; returns the id.
int32_t PlayAmbience(AudioThreadContext& context, const AmbiencePlayRequest& request);

class AmbienceChannel : public Channel {
public:
    // Parameters the ambience never draws for its children.
    static constexpr const char* kStopTrigger = "Stop Trigger";
    static constexpr const char* kLangResTrigger = "LangRes Trigger";

    // What the ambience keeps of one event context.
    struct Entry {
        const SoundAmbience::EventContext* mpContext = nullptr;
        int32_t mChildId = -1;     // audio id of its event channel, -1 none
        float mCountdown = 0.0f;   // seconds to the next roll
        float mVolumeDb = 0.0f;    // level of the last play
        int32_t mFadeId = -1;      // the child's fade that carries the level
    };

    // Always looping, whatever the request says: it waits out a temporary
    // shutdown instead of stopping.
    AmbienceChannel(AudioThreadContext& context, int32_t id, const ChannelParams& params,
                    Ptr<AmbienceDefinitionHolder> definition, Symbol key);

    void Stop(bool immediate) override;
    float GetAudibility() const override { return mParams.mVolume; }
    bool IsLooping() const override { return true; }
    bool CanStartAtOffset() const override { return false; }
    Ptr<Channel> Clone() const override;
    bool HasFailed() const override { return false; }
    bool Start(float offset) override;
    void Finish() override;
    void Update(float dt) override;
    void ApplyVolume(float volume) override;
    void ApplyPaused(bool paused) override;
    bool IsPlaying() const override;

    const std::vector<Entry>& GetEntries() const { return mEntries; }
    const Ptr<AmbienceDefinitionHolder>& GetDefinition() const { return mpDefinition; }

private:
    // The entry's child when it exists in the context's maps.
    Channel* FindChild(const Entry& entry) const;
    // The child that may be re-levelled: alive and an event channel. Any
    // other kind under the id is stopped.
    Channel* FindLiveChild(const Entry& entry) const;
    // u in [0, 1) from the next generator output.
    float DrawUnit();
    float Draw(const TRange<float>& range);
    void Play(Entry& entry, Channel* child);
    // Random values for the caller-set parameters of a child's event.
    void DrawParameters(Channel& child);

    Ptr<AmbienceDefinitionHolder> mpDefinition;
    std::vector<Entry> mEntries;
};

} // namespace SoundSystemInternal::AudioThread
