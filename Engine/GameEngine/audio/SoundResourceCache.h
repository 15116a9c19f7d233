#pragma once

// The audio thread's cache of opened sounds, shared by every channel that
// plays the same file. An entry is found by {name, location, event flag};
// its file is "<location>/<name>" (FormatSoundFileName), opened without
// blocking through the file bridge. Each load request takes one reference
// and each release drops one; an entry nobody references stays open for
// reuse unless its last holder asked to unload it, or memory runs short.
//
// An entry is in one of four states, read from the middleware each time:
// loading (the open has not finished), ready, failed (the open was refused
// or ended in error), or unloaded (its sound was let go by Purge while
// someone still referenced it; Reload opens it again).
//
// Still to come: Studio banks (load and the unload forms) and waiting on
// preloads. Audio thread only.

#include "GameEngine/meta/Symbol.h"

#include <compare>
#include <cstdint>
#include <map>

class AudioThreadContext;

namespace FMOD {
class Sound;
} // namespace FMOD

struct SoundCacheKey {
    Symbol mName;      // the sound's name
    Symbol mLocation;  // the resource location holding it
    bool mbEvent = false;

    auto operator<=>(const SoundCacheKey&) const = default;
};

class SoundResourceCache {
public:
    // Opens files through the context's low-level system.
    explicit SoundResourceCache(AudioThreadContext& context) : mContext(context) {}
    SoundResourceCache(const SoundResourceCache&) = delete;
    SoundResourceCache& operator=(const SoundResourceCache&) = delete;
    // Touches no sound: the owner purges while the middleware exists, and
    // the middleware frees whatever is left with itself.
    ~SoundResourceCache() = default;

    enum class Form : uint8_t { Sample, Stream };

    // Takes a reference; opens the file when the entry is new, unloaded, or
    // failed with nobody holding it.
    void RequestLoad(const SoundCacheKey& key, Form form);
    // Opens the file as RequestLoad does, without taking a reference: the
    // sound stays like any unheld one.
    void Preload(const SoundCacheKey& key, Form form);
    // Opens an unloaded entry again, without taking a reference.
    void Reload(const SoundCacheKey& key);
    // Drops a reference. The last one frees the sound when asked to (or when
    // it failed, or Unload asked); otherwise the sound stays for the next
    // request.
    void Release(const SoundCacheKey& key, bool unloadWhenUnused);
    // Frees the sound now when nobody holds it, else once the last holder
    // releases it (unless it is requested again before).
    void Unload(const SoundCacheKey& key);

    // The sound once it is ready; null while loading, failed or unloaded.
    FMOD::Sound* GetSound(const SoundCacheKey& key) const;
    bool IsUnloaded(const SoundCacheKey& key) const;
    bool HasFailed(const SoundCacheKey& key) const;

    // Per wake-up: while the middleware's allocation is at or above the
    // cache budget, or an allocation failed since, frees the sounds nobody
    // references, least recently requested first; then clears the
    // out-of-memory flag.
    void Housekeeping();
    // Frees every sound. Referenced entries become unloaded, the others go.
    void Purge();

private:
    struct Entry {
        FMOD::Sound* mpSound = nullptr;
        int32_t mReferences = 0;
        Form mForm = Form::Sample;
        bool mbRefused = false;  // createSound itself failed
        bool mbUnloadWhenUnused = false;
        uint64_t mLastRequest = 0;
    };

    const Entry* Find(const SoundCacheKey& key) const;
    // The entry, its file opened unless it is open or opening already.
    Entry& Request(const SoundCacheKey& key, Form form);
    void Open(const SoundCacheKey& key, Entry& entry);
    static void FreeSound(Entry& entry);
    static bool IsFailed(const Entry& entry);
    static bool IsOverBudget();

    AudioThreadContext& mContext;
    std::map<SoundCacheKey, Entry> mEntries;
    uint64_t mRequestCounter = 0;
};
