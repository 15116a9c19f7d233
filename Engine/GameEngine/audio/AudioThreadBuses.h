#pragma once

// The audio thread's buses: named groups of channels that share a volume,
// mute, pause, filters and a reverb send. The context keeps them in one map
// by the Symbol of their key and points its five standard slots (master,
// music, voice, ambience, SFX) at entries of that map. Which kind fills the
// map depends on how the sound system started:
//
// - with the middleware's master banks loaded (Studio mode), one
//   EventSystemBus per bus of the banks, keyed by the GUID's text, over the
//   middleware's own bus; the slots are the buses at "/", "/Music",
//   "/Voice", "/Ambience" and "/SFX";
// - otherwise a tree of LowLevelBus objects over channel groups, built from
//   the loaded bus description or, without one, the five default buses
//   "master", "music", "voice", "ambient" and "sfx". A standard bus has a
//   second group "<name>_User" under its own, carrying the player's volume;
//   channels and child buses attach to that group.
//
// Every bus made is reported to the main thread with "CreateBus".
// Audio thread only; the counts are atomic because map entries and
// temporary holders share buses. Buses must be released before the
// middleware's system is (ReleaseBuses), since they free its groups.

#include "GameEngine/audio/AudioThreadChannel.h"
#include "GameEngine/audio/SoundBusSystem.h"
#include "GameEngine/core/PerformanceTimer.h"
#include "GameEngine/core/Ptr.h"
#include "GameEngine/core/String.h"
#include "GameEngine/meta/Symbol.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

class AudioThreadContext;

namespace FMOD {
class ChannelGroup;
class DSP;
namespace Studio {
class Bus;
} // namespace Studio
} // namespace FMOD

namespace SoundSystemInternal::AudioThread {

// The standard slots; a bus outside them has index -1.
enum BusSlot : int32_t {
    eBusSlot_Master = 0,
    eBusSlot_Music = 1,
    eBusSlot_Voice = 2,
    eBusSlot_Ambience = 3,
    eBusSlot_SFX = 4,
};
constexpr int32_t kBusSlotCount = 5;

class Bus {
public:
    Bus(const String& name, int32_t index) : mName(name), mIndex(index) {}
    Bus(const Bus&) = delete;
    Bus& operator=(const Bus&) = delete;
    virtual ~Bus() = default;

    friend void PtrModifyRefCount(Bus* bus, int32_t delta) {
        AdjustRefCountDestroyAtZero(bus, bus->mRefCount, delta);
    }

    // Moves the bus's volume fade on by the time since the last call.
    virtual void AdvanceFade() {}
    // The factor "ChangeBusParameter" set on top of the level and the fade.
    virtual float GetVolumeScale() const { return 1.0f; }
    virtual void SetVolumeScale(float) {}
    // The player's volume of a standard bus (linear).
    virtual void SetUserVolume(float) {}
    virtual void SetBusPaused(bool) {}
    virtual bool HasLowPass() const { return false; }
    virtual bool HasHighPass() const { return false; }
    // Where channels of this bus play; null when there is none.
    virtual FMOD::ChannelGroup* GetChannelGroup() const { return nullptr; }
    // The linear reverb send of channels on this bus.
    virtual float GetReverbScale() const { return 1.0f; }
    virtual Bus* GetParent() const { return nullptr; }
    // Mutes the bus while either the player or the system asks for it.
    virtual void ApplyMute() {}

    const String& GetName() const { return mName; }
    int32_t GetIndex() const { return mIndex; }
    void SetIndex(int32_t index) { mIndex = index; }

    uint8_t mUserMuteOverride = 0;
    uint8_t mSystemMute = 0;

protected:
    bool IsMuted() const { return mUserMuteOverride || mSystemMute; }

private:
    RefCount mRefCount;
    String mName;
    int32_t mIndex;
};

// A bus of the middleware's banks (Studio mode). A key without a valid
// middleware bus makes a bus whose calls do nothing.
class EventSystemBus final : public Bus {
public:
    // Finds the bus by the GUID filed under `key` in the context's bus table.
    EventSystemBus(AudioThreadContext& context, Symbol key, const String& name);

    void SetUserVolume(float volume) override;
    void SetBusPaused(bool paused) override;
    FMOD::ChannelGroup* GetChannelGroup() const override;
    void ApplyMute() override;

    // Asks the middleware for the bus again; false when it has none.
    bool Refresh(AudioThreadContext& context);
    // Keeps the bus's group alive while nothing plays on it, or lets it go.
    void LockChannelGroup();
    void UnlockChannelGroup();
    // Drops the middleware's bus (its system is going away).
    void Forget() { mpStudioBus = nullptr; }

    FMOD::Studio::Bus* GetStudioBus() const { return mpStudioBus; }
    float GetUserVolume() const { return mUserVolume; }

private:
    Symbol mKey;
    FMOD::Studio::Bus* mpStudioBus = nullptr;
    float mUserVolume = 1.0f;
    bool mbLocked = false;
};

// A bus of the low-level tree.
class LowLevelBus final : public Bus {
public:
    // Highest cutoff of the filters, Hz: a high-pass closed by its amount
    // moves its cutoff up to here.
    static constexpr float kFilterTop = 22000.0f;

    ~LowLevelBus() override;

    // Makes the bus with its groups and filters under `parent` (may be
    // null), then every child of the description, and enters them all in
    // the context's map. A bus named "music" (any case) is the music slot's.
    static LowLevelBus* Create(AudioThreadContext& context, LowLevelBus* parent, const String& name,
                               const SoundBusSystem::BusDescription& description, int32_t index);

    void AdvanceFade() override;
    float GetVolumeScale() const override;
    void SetVolumeScale(float scale) override;
    void SetUserVolume(float volume) override;
    void SetBusPaused(bool paused) override;
    bool HasLowPass() const override { return mbEnableLowPass; }
    bool HasHighPass() const override { return mbEnableHighPass; }
    FMOD::ChannelGroup* GetChannelGroup() const override { return mpAttachGroup; }
    float GetReverbScale() const override;
    Bus* GetParent() const override { return mpParent; }
    void ApplyMute() override;

    // Moves the fade on by dt seconds, keeping the volume scale.
    void StepFade(float dt);
    // Starts a fade of the bus level (set by the snapshot mixing).
    void SetFade(const VolumeFade& fade, int32_t snapshotId);
    const VolumeFade& GetFade() const { return mFade; }
    int32_t GetSnapshotId() const { return mSnapshotId; }

    // The bus's own reverb send factor; the send of it and every bus below
    // becomes the product of the own factors along its path from the root
    // (0 once any of them is 0). The caller marks the reverb as changed.
    void SetReverbScale(float scale);
    // 1 opens a filter at the description's cutoff, 0 closes it.
    void SetLowPassAmount(float amount);
    void SetHighPassAmount(float amount);

    const std::vector<LowLevelBus*>& GetChildren() const { return mChildren; }
    FMOD::ChannelGroup* GetGroup() const { return mpGroup; }
    FMOD::ChannelGroup* GetUserGroup() const { return mpUserGroup; }
    FMOD::DSP* GetLowPassDsp() const { return mpLowPassDsp; }
    FMOD::DSP* GetHighPassDsp() const { return mpHighPassDsp; }

private:
    LowLevelBus(LowLevelBus* parent, const String& name, const SoundBusSystem::BusDescription& description,
                int32_t index);

    float FadeGain() const;
    float HighPassCutoffFor(float amount) const;
    float PathReverbScale() const;

    // A child keeps its parent alive; the parent lists its children
    // without owning them, and a child leaves the list when it goes.
    Ptr<LowLevelBus> mpParent;
    std::vector<LowLevelBus*> mChildren;
    PerformanceTimer mFadeClock;
    FMOD::ChannelGroup* mpGroup = nullptr;
    FMOD::ChannelGroup* mpUserGroup = nullptr;
    FMOD::ChannelGroup* mpAttachGroup = nullptr;
    FMOD::DSP* mpLowPassDsp = nullptr;
    FMOD::DSP* mpHighPassDsp = nullptr;
    bool mbEnableLowPass = false;
    bool mbEnableHighPass = false;
    VolumeFade mFade;
    float mVolumeLinear = 0.0f;
    float mVolumeScale = 1.0f;
    [[maybe_unused]] float mOwnReverbDb = 0.0f;
    float mReverbDb = 0.0f;
    float mOwnReverbScale = 1.0f;
    float mReverbScale = 1.0f;
    float mLowPassCutoff = kFilterTop;
    float mHighPassCutoff = 0.0f;
    float mLowPassAmount = 1.0f;
    float mHighPassAmount = 1.0f;
    int32_t mSnapshotId = -1;
};

// The "CreateBus" report, as the main thread reads it.
struct CreateBusMessage {
    static constexpr size_t kNameSize = 32;
    char mName[kNameSize];  // the first 31 bytes of the name and a zero
    Symbol mKey;
    Symbol mParentKey;      // the Symbol of the parent's name; empty without one
    int32_t mIndex;
    uint8_t mbHasLowPass;
    uint8_t mbHasHighPass;
};
static_assert(std::is_trivially_copyable_v<CreateBusMessage>);
static_assert(sizeof(CreateBusMessage) == 56 && offsetof(CreateBusMessage, mKey) == 32 &&
                  offsetof(CreateBusMessage, mParentKey) == 40 && offsetof(CreateBusMessage, mIndex) == 48 &&
                  offsetof(CreateBusMessage, mbHasLowPass) == 52 && offsetof(CreateBusMessage, mbHasHighPass) == 53,
              "the report's layout is what the main thread reads");

// Audio-thread start-up: empties the slots, builds the buses (Studio or
// low-level) and reports each, in map order, with "CreateBus".
void CreateBuses(AudioThreadContext& context);
// Temporary shutdown: Studio buses let go of their middleware buses; the
// low-level tree is freed and the slots emptied.
void ReleaseBuses(AudioThreadContext& context);
// After a temporary shutdown: Studio buses find their middleware buses
// again; the low-level tree is built anew.
void RebuildBuses(AudioThreadContext& context);

void CreateStudioBuses(AudioThreadContext& context);
void RefreshStudioBuses(AudioThreadContext& context);
void CreateLowLevelBuses(AudioThreadContext& context);

// The standard slot of a Studio bus path ("/", "/Music", ...), or -1.
int32_t StudioBusSlot(Symbol path);

} // namespace SoundSystemInternal::AudioThread
