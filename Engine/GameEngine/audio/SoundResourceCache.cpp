#include "GameEngine/audio/SoundResourceCache.h"

#include "GameEngine/audio/AudioThreadContext.h"
#include "GameEngine/audio/FmodFileBridge.h"
#include "GameEngine/audio/FmodMemoryBridge.h"
#include "Platform/audio/LowLevel.h"
#include "Platform/audio/Studio.h"

#include <algorithm>
#include <vector>

void SoundResourceCache::RequestLoad(const SoundCacheKey& key, Form form) {
    ++Request(key, form).mReferences;
}

void SoundResourceCache::Preload(const SoundCacheKey& key, Form form) {
    Request(key, form);
}

SoundResourceCache::Entry& SoundResourceCache::Request(const SoundCacheKey& key, Form form) {
    Entry& entry = mEntries[key];
    entry.mLastRequest = ++mRequestCounter;
    entry.mbUnloadWhenUnused = false;
    // A failed open is tried again only once nobody holds its entry.
    const bool retry = entry.mReferences == 0 && IsFailed(entry);
    if ((entry.mpSound || entry.mbRefused) && !retry)
        return entry;
    FreeSound(entry);
    entry.mForm = form;
    Open(key, entry);
    return entry;
}

void SoundResourceCache::Reload(const SoundCacheKey& key) {
    const auto found = mEntries.find(key);
    if (found == mEntries.end() || found->second.mpSound || found->second.mbRefused)
        return;
    Open(key, found->second);
}

void SoundResourceCache::Release(const SoundCacheKey& key, bool unloadWhenUnused) {
    const auto found = mEntries.find(key);
    if (found == mEntries.end() || found->second.mReferences <= 0)
        return;
    Entry& entry = found->second;
    if (--entry.mReferences > 0)
        return;
    if (unloadWhenUnused || entry.mbUnloadWhenUnused || IsFailed(entry) || !entry.mpSound) {
        FreeSound(entry);
        mEntries.erase(found);
    }
}

void SoundResourceCache::Unload(const SoundCacheKey& key) {
    const auto found = mEntries.find(key);
    if (found == mEntries.end())
        return;
    if (found->second.mReferences > 0) {
        found->second.mbUnloadWhenUnused = true;
        return;
    }
    FreeSound(found->second);
    mEntries.erase(found);
}

FMOD::Sound* SoundResourceCache::GetSound(const SoundCacheKey& key) const {
    const Entry* entry = Find(key);
    if (!entry || !entry->mpSound)
        return nullptr;
    FMOD_OPENSTATE state = FMOD_OPENSTATE_LOADING;
    if (entry->mpSound->getOpenState(&state) != FMOD_OK || state != FMOD_OPENSTATE_READY)
        return nullptr;
    return entry->mpSound;
}

bool SoundResourceCache::IsUnloaded(const SoundCacheKey& key) const {
    const Entry* entry = Find(key);
    return entry && !entry->mpSound && !entry->mbRefused;
}

bool SoundResourceCache::HasFailed(const SoundCacheKey& key) const {
    const Entry* entry = Find(key);
    return entry && IsFailed(*entry);
}

void SoundResourceCache::Housekeeping() {
    if (IsOverBudget() || IsFmodOutOfMemory()) {
        std::vector<std::pair<uint64_t, SoundCacheKey>> unused;
        for (const auto& [key, entry] : mEntries)
            if (entry.mReferences == 0)
                unused.emplace_back(entry.mLastRequest, key);
        std::sort(unused.begin(), unused.end());
        const bool outOfMemory = IsFmodOutOfMemory();
        for (const auto& [order, key] : unused) {
            if (!outOfMemory && !IsOverBudget())
                break;
            const auto found = mEntries.find(key);
            FreeSound(found->second);
            mEntries.erase(found);
        }
    }
    ClearFmodOutOfMemory();
}

void SoundResourceCache::Purge() {
    for (auto entry = mEntries.begin(); entry != mEntries.end();) {
        FreeSound(entry->second);
        entry->second.mbRefused = false;
        if (entry->second.mReferences == 0)
            entry = mEntries.erase(entry);
        else
            ++entry;
    }
}

const SoundResourceCache::Entry* SoundResourceCache::Find(const SoundCacheKey& key) const {
    const auto found = mEntries.find(key);
    return found == mEntries.end() ? nullptr : &found->second;
}

void SoundResourceCache::Open(const SoundCacheKey& key, Entry& entry) {
    entry.mbRefused = false;
    FMOD::System* system = mContext.mpLowLevelSystem;
    const FMOD_MODE mode = FMOD_NONBLOCKING | (entry.mForm == Form::Stream ? FMOD_STREAM : FMOD_CREATECOMPRESSEDSAMPLE);
    const String name = FormatSoundFileName(key.mLocation, key.mName);
    FMOD::Sound* sound = nullptr;
    if (!system || system->createSound(name.c_str(), mode, nullptr, &sound) != FMOD_OK || !sound) {
        entry.mbRefused = true;
        return;
    }
    entry.mpSound = sound;
}

void SoundResourceCache::FreeSound(Entry& entry) {
    if (entry.mpSound)
        entry.mpSound->release();
    entry.mpSound = nullptr;
}

bool SoundResourceCache::IsFailed(const Entry& entry) {
    if (entry.mbRefused)
        return true;
    if (!entry.mpSound)
        return false;
    FMOD_OPENSTATE state = FMOD_OPENSTATE_LOADING;
    return entry.mpSound->getOpenState(&state) != FMOD_OK || state == FMOD_OPENSTATE_ERROR;
}

bool SoundResourceCache::IsOverBudget() {
    int current = 0;
    if (FMOD_Memory_GetStats(&current, nullptr) != FMOD_OK)
        return false;
    return uint32_t(std::max(current, 0)) >= GetCacheBudget();
}

// --- banks ------------------------------------------------------------------------

void SoundResourceCache::HoldBank(Symbol name, Symbol location, Symbol group) {
    mBanks[{name, location}].mHolders.insert(group);
    mbBanksDirty = true;
}

void SoundResourceCache::LetGo(std::map<BankKey, BankRecord>::iterator record, Symbol group) {
    if (record != mBanks.end())
        record->second.mHolders.erase(group);
    mbBanksDirty = true;
}

void SoundResourceCache::LetGoOfBank(Symbol name, Symbol location, Symbol group) {
    LetGo(mBanks.find({name, location}), group);
}

void SoundResourceCache::LetGoOfBank(Symbol name, Symbol group) {
    const auto first = std::find_if(mBanks.begin(), mBanks.end(),
                                    [&](const auto& record) { return record.first.mName == name; });
    LetGo(first, group);
}

void SoundResourceCache::LetGoOfBanks(Symbol group) {
    for (auto& [key, record] : mBanks)
        record.mHolders.erase(group);
    mbBanksDirty = true;
}

bool SoundResourceCache::RunBankPass() {
    if (!mbBanksDirty)
        return false;
    mbBanksDirty = false;
    bool changed = false;
    for (auto record = mBanks.begin(); record != mBanks.end();) {
        if (!record->second.mHolders.empty()) {
            ++record;
            continue;
        }
        if (FMOD::Studio::Bank* bank = record->second.mpBank; bank && bank->isValid()) {
            bank->unload();
            changed = true;
        }
        record = mBanks.erase(record);
    }
    FMOD::Studio::System* const studio = mContext.mpStudioSystem;
    if (!studio)
        return changed;
    for (auto& [key, record] : mBanks) {
        if (record.mpBank && record.mpBank->isValid())
            continue;
        record.mpBank = nullptr;
        const String file = FormatSoundFileName(key.mLocation, key.mName);
        if (studio->loadBankFile(file.c_str(), FMOD_STUDIO_LOAD_BANK_NORMAL, &record.mpBank) == FMOD_OK)
            changed = true;
        else
            record.mpBank = nullptr;
    }
    return changed;
}

void SoundResourceCache::UnloadAllBanks() {
    for (auto& [key, record] : mBanks) {
        if (record.mpBank && record.mpBank->isValid())
            record.mpBank->unload();
        record.mpBank = nullptr;
    }
}

void SoundResourceCache::ReloadAllBanks() {
    mbBanksDirty = true;
}
