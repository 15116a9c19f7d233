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
// Studio banks are kept by {bank name, location} while at least one holder
// group (an owner tag, or the dialog bank's fixed name) holds them; the bank
// pass, run on the tick after a change, unloads the banks nobody holds and
// loads the held ones that have no valid bank, through the same file names.
//
// Still to come: the preload queues and their expiry. Audio thread only.

#include "GameEngine/meta/Symbol.h"

#include <compare>
#include <cstdint>
#include <map>
#include <set>

class AudioThreadContext;

namespace FMOD {
class Sound;
namespace Studio {
class Bank;
} // namespace Studio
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

    struct BankKey {
        Symbol mName;
        Symbol mLocation;

        auto operator<=>(const BankKey&) const = default;
    };
    struct BankRecord {
        FMOD::Studio::Bank* mpBank = nullptr;
        std::set<Symbol> mHolders;
    };
    void LetGo(std::map<BankKey, BankRecord>::iterator record, Symbol group);

    AudioThreadContext& mContext;
    std::map<SoundCacheKey, Entry> mEntries;
    uint64_t mRequestCounter = 0;
    std::map<BankKey, BankRecord> mBanks;
    bool mbBanksDirty = false;
};
