#include "GameEngine/audio/SoundResourceCache.h"

#include "GameEngine/audio/AudioThreadContext.h"
#include "GameEngine/audio/FmodFileBridge.h"
#include "GameEngine/audio/FmodMemoryBridge.h"
#include "Platform/audio/LowLevel.h"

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
