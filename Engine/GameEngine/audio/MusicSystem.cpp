#include "GameEngine/audio/MusicSystem.h"

MusicSystem::Entry& MusicSystem::GetOrAddEntry(Symbol scene) {
    for (Entry& entry : mEntries)
        if (entry.mScene == scene)
            return entry;
    Entry& added = mEntries.emplace_back();
    added.mScene = scene;
    return added;
}

const MusicSystem::Entry* MusicSystem::FindEntry(Symbol scene) const {
    for (const Entry& entry : mEntries)
        if (entry.mScene == scene)
            return &entry;
    return nullptr;
}

void MusicSystem::StartDrift(Symbol scene) {
    for (Entry& entry : mEntries)
        if (entry.mScene == scene)
            entry.mbDriftRequested = true;
}
