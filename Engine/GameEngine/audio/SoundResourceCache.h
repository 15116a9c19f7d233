#pragma once

// The audio thread's cache of opened sounds, shared by every channel that
// plays the same file. An entry is found by {name, location, event flag};
// its file is "<location>/<name>" (FormatSoundFileName), opened without
// blocking. Each held acquire takes one reference and each release drops
// one; an entry nobody references stays open for reuse unless its last
// holder asked to unload it, or memory runs short.
//
// An entry's state: failed, loading, ready, release pending (its sound is
// still opening and waits on the release list) or released (it leaves the
// map at the next upkeep pass). The middleware's open callback, on a thread
// of its own, finishes a loading entry: it stores the playable sound (the
// file's first sub-sound, or the file itself) and then publishes the state
// with a release store; the audio thread reads it with an acquire load.
//
// Preloads keep a sound (or an event's sample data) loaded until a time on
// the object cache's preload clock (negative: no expiry) and for as long as
// the scene generation they were asked in is at most one behind the current
// one. A tracked sound file holds one reference. Preloads without expiry go
// when the middleware's allocation passes the cache budget
// (GetCacheBudget) or an allocation
// failed. Sound preloads first probe the file for its length: files of
// kStreamFromMilliseconds and more are streamed, shorter ones loaded whole.
//
// Studio banks are kept by {bank name, location} while at least one holder
// group (an owner tag, or the dialog bank's fixed name) holds them; the bank
// pass, run on the tick after a change, unloads the banks nobody holds and
// loads the held ones that have no valid bank, through the same file names.
//
// Audio thread only, but for the open callback and CheckLocations (the main
// thread, while the audio thread is parked).

#include "GameEngine/meta/Symbol.h"

#include <atomic>
#include <compare>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <vector>

class AudioThreadContext;

namespace FMOD {
class Sound;
namespace Studio {
class Bank;
} // namespace Studio
} // namespace FMOD

struct SoundCacheKey {
    Symbol mName;      // the sound's name, or an event's key
    Symbol mLocation;  // the resource location holding it; empty for events
    bool mbEvent = false;

    auto operator<=>(const SoundCacheKey&) const = default;
};

class SoundResourceCache {
public:
    static constexpr uint32_t kStreamFromMilliseconds = 10000;
    static constexpr int kPreloadsPerPass = 10;
    // How many middleware updates a release waits for a sound that is still
    // opening before it leaves it on the release list.
    static constexpr int kReleaseWaitUpdates = 256;
    // How often a sub-sound or length question is asked again while the
    // middleware answers "not ready".
    static constexpr int kNotReadyRetries = 64;

    enum State : int32_t {
        kNone = 0,  // no entry
        kFailed = 1,
        kLoading = 2,
        kReady = 3,
        kReleasePending = 4,
        kReleased = 5,
    };
    // Acquire kinds: with or without a reference, sample or stream.
    enum Kind : int32_t { kSampleHeld = 0, kStreamHeld = 1, kSample = 2, kStream = 3 };
    // A preload's hold on an entry.
    struct Tracking {
        float mPriority = 0.0f;
        float mKeepUntil = -1.0f;  // negative: no expiry
        int32_t mGeneration = 0;
    };

    // Opens files through the context's low-level system.
    explicit SoundResourceCache(AudioThreadContext& context);
    SoundResourceCache(const SoundResourceCache&) = delete;
    SoundResourceCache& operator=(const SoundResourceCache&) = delete;
    // Touches no sound: the owner drops everything while the middleware
    // exists, and the middleware frees whatever is left with itself.
    ~SoundResourceCache();

    enum class Form : uint8_t { Sample, Stream };

    // --- sounds ---------------------------------------------------------------
    // Generation -1: no preload tracking. A failed entry nobody holds is
    // opened again.
    void AcquireSound(const SoundCacheKey& key, Kind kind, bool wholeFile, float priority, float keepUntil,
                      int32_t generation);
    // Drops one reference (an event key unloads the event's sample data
    // instead). At 0 the sound is released when `releaseNow` is set, or when
    // its open failed; otherwise it stays cached.
    void ReleaseSound(const SoundCacheKey& key, bool releaseNow);
    // The playable sound of a ready entry, with one more reference when asked.
    FMOD::Sound* SoundOf(const SoundCacheKey& key, bool addReference);

    // Held acquire, no tracking.
    void RequestLoad(const SoundCacheKey& key, Form form);
    // Acquire without a reference or tracking: the sound stays like any
    // unheld one.
    void Preload(const SoundCacheKey& key, Form form);
    // Opens an entry without a sound again (after Purge), without a reference.
    void Reload(const SoundCacheKey& key);
    void Release(const SoundCacheKey& key, bool unloadWhenUnused) { ReleaseSound(key, unloadWhenUnused); }
    // Releases the sound now when nobody holds it, else once the last holder
    // releases it (unless it is acquired again before).
    void Unload(const SoundCacheKey& key);

    // The sound once it is ready; null while loading, failed or unloaded.
    FMOD::Sound* GetSound(const SoundCacheKey& key) const;
    bool IsUnloaded(const SoundCacheKey& key) const;
    bool HasFailed(const SoundCacheKey& key) const;
    State GetState(const SoundCacheKey& key) const;
    int32_t GetReferences(const SoundCacheKey& key) const;
    std::optional<Tracking> GetTracking(const SoundCacheKey& key) const;
    bool IsOnReleaseList(const SoundCacheKey& key) const;

    // The length of a ready entry's sound in seconds (0 when its open failed,
    // or the entry failed); nothing while it is still opening or unknown.
    std::optional<float> PollLength(const SoundCacheKey& key);

    // --- preloads ---------------------------------------------------------------
    void QueueSoundPreload(const SoundCacheKey& key, float priority, float keepUntil, int32_t generation);
    void QueueEventPreload(Symbol eventKey, float priority, float keepUntil, int32_t generation);
    // True once both preload queues are empty (the loads may still run).
    bool ArePreloadsDone() const { return mSoundPreloads.empty() && mEventPreloads.empty(); }
    // The scene generation the expiry counts from; the clock is the object
    // cache's preload clock unless a test sets its own.
    // The main thread sets it each frame, while the audio thread reads it.
    void SetSceneGeneration(int32_t generation) { mSceneGeneration.store(generation, std::memory_order_relaxed); }
    int32_t GetSceneGeneration() const { return mSceneGeneration.load(std::memory_order_relaxed); }
    void SetClock(std::function<float()> clock) { mClock = std::move(clock); }

    // Once per pass of the audio loop: expiry, the memory budget, the
    // release list, dropping released entries, the preload queues; then
    // clears the out-of-memory flag. Does not re-enter itself.
    void UpkeepPass();
    void Housekeeping() { UpkeepPass(); }

    // Temporary shutdown of the old kind: releases every sound; referenced
    // entries stay without one (Reload opens them), the others go.
    void Purge();
    // Temporary shutdown: stops the channels playing a cached sound, releases
    // every sound (waiting, boundedly, for those still opening) and forgets
    // the entries.
    void ForgetAllSounds();
    // Thread end: as ForgetAllSounds over every channel of the group tree,
    // then unloads every bank and forgets the bank records and the preloads.
    void DropAll();
    // Main thread, audio thread parked: drops every sound file entry whose
    // file `locate` no longer finds in the location it was opened from
    // (`locate` answers the location key holding a name, empty for none).
    void CheckLocations(const std::function<Symbol(Symbol name)>& locate);

    // --- banks --------------------------------------------------------------
    void HoldBank(Symbol name, Symbol location, Symbol group);
    // The group lets go of that bank; of the first bank of that name; of
    // every bank it holds.
    void LetGoOfBank(Symbol name, Symbol location, Symbol group);
    void LetGoOfBank(Symbol name, Symbol group);
    void LetGoOfBanks(Symbol group);
    // When a hold changed since the last pass: unloads and forgets the banks
    // nobody holds, then loads every held bank without a valid one (a bank
    // that fails keeps its record and is tried at the next change). True
    // when the loaded banks changed, so their GUID tables are built again.
    bool RunBankPass();
    // Temporary shutdown: unloads every bank and keeps the records; the
    // restart's next pass loads them again.
    void UnloadAllBanks();
    void ReloadAllBanks();
    bool IsBankLoaded(Symbol name, Symbol location) const;

    // The open callback's record of one file; its address is the sound's
    // user data, so an entry stays put while the middleware may call back.
    struct Entry {
        SoundResourceCache* mpOwner = nullptr;
        FMOD::Sound* mpSound = nullptr;
        // Written by the open callback before it publishes the state.
        FMOD::Sound* mpPlayable = nullptr;
        std::atomic<int32_t> mState{kLoading};
        int32_t mReferences = 0;
        bool mbWholeFile = false;
        bool mbStreamed = false;
        bool mbUnloadWhenUnused = false;
        uint64_t mLastRequest = 0;

        State Load() const { return State(mState.load(std::memory_order_acquire)); }
        void Publish(State state) { mState.store(state, std::memory_order_release); }
    };

private:
    struct SoundPreload {
        FMOD::Sound* mpProbe = nullptr;
        FMOD::Sound* mpOpened = nullptr;
        SoundCacheKey mKey;
        Tracking mTracking;
        bool mbDone = false;
    };
    struct EventPreload {
        Symbol mEventKey;
        Tracking mTracking;
        bool mbDone = false;
    };

    const Entry* Find(const SoundCacheKey& key) const;
    void Open(const SoundCacheKey& key, Entry& entry);
    void Track(const SoundCacheKey& key, Entry& entry, const Tracking& tracking);
    // Releases the sound now when the middleware allows it (state released),
    // else marks it release pending and lists it.
    void ReleaseEntry(const SoundCacheKey& key, Entry& entry);
    void Unlist(const SoundCacheKey& key);
    // Drops a tracking entry's hold: an event unloads its sample data, a file
    // drops its reference and is released at 0.
    void DropTracking(const SoundCacheKey& key);
    void ReleaseUnheldUnderPressure();
    void RunSoundPreloads();
    void RunEventPreloads();
    // Releases a sound, waiting (boundedly, updating the middleware) while it
    // still opens; false when it was still opening at the end.
    bool ReleaseWhenOpened(Entry& entry);
    void ForgetSounds(bool wholeTree);
    void SetEventSampleData(Symbol eventKey, bool load);
    float ClockNow() const;

    struct BankKey {
        Symbol mName;
        Symbol mLocation;

        auto operator<=>(const BankKey&) const = default;
    };
    struct BankRecord {
        FMOD::Studio::Bank* mpBank = nullptr;
        std::set<Symbol> mHolders;
        // A refusal is reported once; the load is tried again all the same.
        bool mbRefusalReported = false;
    };
    void LetGo(std::map<BankKey, BankRecord>::iterator record, Symbol group);

    AudioThreadContext& mContext;
    std::map<SoundCacheKey, Entry> mEntries;
    std::vector<SoundCacheKey> mReleaseList;
    std::map<SoundCacheKey, Tracking> mTracking;
    std::vector<SoundPreload> mSoundPreloads;
    std::vector<EventPreload> mEventPreloads;
    bool mbSoundPreloadsNeedSort = false;
    bool mbEventPreloadsNeedSort = false;
    bool mbUpkeepRunning = false;
    std::atomic<int32_t> mSceneGeneration{0};
    std::function<float()> mClock;
    uint64_t mRequestCounter = 0;
    std::map<BankKey, BankRecord> mBanks;
    size_t mBankCount = 0;
    bool mbBanksDirty = false;
};
