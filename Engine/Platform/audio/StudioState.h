#pragma once

// Inside the Studio half: the handle table, the state behind each handle
// and the system that owns them. Everything here is guarded by the one
// process-wide Studio lock (StudioLock); the callback thread runs event
// callbacks with the lock free.
//
// Ownership: the system owns its banks; a bank owns its events and buses;
// an event owns its instances. Handles name them through the table, so a
// stale handle finds nothing.

#include "Platform/audio/Loader.h"
#include "Platform/audio/LowLevel.h"
#include "Platform/audio/MemoryPool.h"
#include "Platform/audio/Studio.h"
#include "Platform/audio/StudioBankFile.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace StudioInternal {

using StudioBank::GuidText;
using StudioBank::IsZero;
using StudioBank::SameGuid;

constexpr uint32_t kFramesPerMs = 48; // the mixer's rate, 48 kHz

std::recursive_mutex& StudioLock();
using StudioGuard = std::lock_guard<std::recursive_mutex>;

enum class HandleKind : uint8_t { Bank, Event, Instance, Bus };

// A handle value: slot + 1, generation and a sub-index (a parameter or cue
// of an instance, plus one), each in its own bits, the low 4 bits zero.
uint64_t AddHandle(HandleKind kind, void* object);
void RemoveHandle(uint64_t handle);
// The object of `handle` when it is live and of `kind`; `sub` gets the
// sub-index bits (0 for the object itself).
void* FindHandle(uint64_t handle, HandleKind kind, uint32_t* sub = nullptr);
uint64_t WithSub(uint64_t handle, uint32_t sub);
constexpr uint32_t kMaxSub = 0xFFF;

template <class T>
uint64_t HandleOf(const T* pointer) {
    return uint64_t(reinterpret_cast<uintptr_t>(pointer));
}
template <class T>
T* PointerOf(uint64_t handle) {
    return reinterpret_cast<T*>(uintptr_t(handle));
}

struct SystemImpl;
struct BankState;
struct EventState;
struct InstanceState;

struct BusState {
    uint64_t handle = 0;
    BankState* bank = nullptr;
    const StudioBank::Bus* data = nullptr;
    BusState* parent = nullptr;
    FMOD::ChannelGroup* group = nullptr;
    float fader = 1.0f;
    bool mute = false;
    bool paused = false;
    int locks = 0;
};

struct EventState {
    uint64_t handle = 0;
    BankState* bank = nullptr;
    const StudioBank::Event* data = nullptr;
    bool snapshot = false;
    int sampleLoads = 0;      // loadSampleData minus unloadSampleData
    int runningInstances = 0; // instances that hold the sounds open
    std::vector<FMOD::Sound*> sounds; // per stored sound; null for programmer sounds
    std::vector<std::unique_ptr<InstanceState>> instances;
};

// One of an instance's sounds in the current run of its timeline.
struct PlayingSound {
    bool started = false;
    FMOD::Channel* channel = nullptr;
    // Programmer sounds: the properties the CREATE callback filled while
    // the caller's sound is held (until DESTROY is queued).
    bool held = false;
    bool waiting = false; // held, still opening: played at a later update
    FMOD_STUDIO_PROGRAMMER_SOUND_PROPERTIES props;
};

struct InstanceState {
    uint64_t handle = 0;
    EventState* event = nullptr;
    BusState* bus = nullptr; // null: the low-level master group
    FMOD::ChannelGroup* group = nullptr;
    FMOD_STUDIO_PLAYBACK_STATE state = FMOD_STUDIO_PLAYBACK_STOPPED;
    uint64_t timeline = 0;    // frames
    uint64_t startAt = 0;     // frames, where the next start begins
    uint64_t fadeFrames = 0;  // frames into the stop fade
    bool paused = false;
    float volume = 1.0f;
    FMOD_3D_ATTRIBUTES attributes{};
    std::vector<float> values;
    std::vector<bool> cuesTriggered;
    void* userData = nullptr;
    FMOD_STUDIO_EVENT_CALLBACK callback = nullptr;
    FMOD_STUDIO_EVENT_CALLBACK_TYPE callbackMask = 0;
    bool released = false;
    bool holdsSounds = false;
    std::vector<PlayingSound> sounds;

    bool Running() const {
        return state == FMOD_STUDIO_PLAYBACK_PLAYING || state == FMOD_STUDIO_PLAYBACK_SUSTAINING ||
               state == FMOD_STUDIO_PLAYBACK_STOPPING;
    }
    float FadeGain() const;
};

struct BankState {
    uint64_t handle = 0;
    SystemImpl* system = nullptr;
    std::string fileName;
    StudioBank::Contents contents;
    AudioStandIn::PoolBlock charge; // the bank's size, counted in the pool
    std::vector<std::unique_ptr<EventState>> events;
    std::vector<std::unique_ptr<BusState>> buses;
};

struct CallbackJob {
    FMOD_STUDIO_EVENT_CALLBACK callback = nullptr;
    FMOD_STUDIO_EVENT_CALLBACK_TYPE type = 0;
    uint64_t instance = 0;
    size_t soundIndex = 0;
    FMOD_STUDIO_PROGRAMMER_SOUND_PROPERTIES props;
};

struct SystemImpl final : FMOD::Studio::System {
    FMOD::System* lowLevel = nullptr;
    bool initialized = false;
    uint64_t framesSeen = 0; // the low-level clock at the last update
    std::vector<std::unique_ptr<BankState>> banks;
    std::vector<CallbackJob> pendingDestroys;
    FMOD_3D_ATTRIBUTES listener{{}, {}, {0.0f, 0.0f, 1.0f}, {0.0f, 1.0f, 0.0f}};
    AudioStandIn::Loader callbacks; // the thread event callbacks run on

    // Lookups over every loaded bank.
    EventState* FindEvent(const FMOD_GUID& id) const;
    BusState* FindBus(const FMOD_GUID& id) const;
    // The bus events with a zero bus play into: the one at "bus:/".
    BusState* MasterBus() const;
    // The bus an event plays into (or a snapshot scales); null: none loaded.
    BusState* BusOfEvent(const StudioBank::Event& event) const;
    FMOD::ChannelGroup* GroupOf(BusState* bus) const;

    void UnloadBank(BankState* bank);
    void Update();
    // Runs jobs on the callback thread with the Studio lock free (the lock
    // is held once by the caller, which is a public entry point).
    void RunCallbacks(std::vector<CallbackJob>& jobs);
    void ApplyBusVolumes();
};

// Instance operations shared by the entry points and the update.
void StartInstance(InstanceState& instance);
void StopInstanceNow(InstanceState& instance, std::vector<CallbackJob>& destroys);
void BeginStopFade(InstanceState& instance);
void DestroyInstance(InstanceState& instance);
// The event's sounds are open while loadSampleData holds or instances
// run: `counter` is the event's sampleLoads or runningInstances.
void AddSoundHold(EventState& event, int& counter, FMOD::System* lowLevel);
void DropSoundHold(EventState& event, int& counter);
void CloseSounds(EventState& event);
// Starts the sounds whose place the timeline reached; queues CREATE jobs.
void StartDueSounds(InstanceState& instance, FMOD::System* lowLevel, std::vector<CallbackJob>& creates);
// Plays what a CREATE callback handed over.
void PlayProgrammerSound(InstanceState& instance, const CallbackJob& job, FMOD::System* lowLevel);
// Plays held programmer sounds that were still opening; queues DESTROY for
// those whose channel ended.
void UpdateProgrammerSounds(InstanceState& instance, FMOD::System* lowLevel, std::vector<CallbackJob>& destroys);
void AdvanceInstance(InstanceState& instance, uint64_t frames, std::vector<CallbackJob>& destroys);

SystemImpl* SystemOf(const InstanceState& instance);

} // namespace StudioInternal
