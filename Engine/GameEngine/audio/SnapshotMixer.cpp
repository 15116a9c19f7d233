/*
 * Keeps the held snapshots by id and flags each change for the mixing pass. Add hands out an id,
 * Remove and SetIntensity find the entry by it, and DropRemoved, run after the mix, does the
 * actual erasing.
 */
#include "GameEngine/audio/SnapshotMixer.h"

#include <limits>

int32_t SnapshotMixer::Add(const Ptr<SnapshotRecord>& record, float intensity) {
    if (!record)
        return -1;
    // Ids are never reused while an entry may still hold one: wrapping goes
    // back to 0 and skips ids in use.
    int32_t id = mNextId;
    while (mEntries.count(id))
        id = id == std::numeric_limits<int32_t>::max() ? 0 : id + 1;
    // The next search starts past this id, so a freed id comes back only after a wrap.
    mNextId = id == std::numeric_limits<int32_t>::max() ? 0 : id + 1;
    Entry& entry = mEntries[id];
    entry.mpRecord = record;
    entry.mIntensity = intensity;
    mbDirty = true;
    return id;
}

void SnapshotMixer::Remove(int32_t id) {
    const auto found = mEntries.find(id);
    if (found == mEntries.end())
        return;
    // The id stays taken until the entry is erased, so Add cannot hand it out.
    found->second.mbRemoved = true;
    mbDirty = true;
}

void SnapshotMixer::SetIntensity(int32_t id, float intensity) {
    const auto found = mEntries.find(id);
    if (found == mEntries.end())
        return;
    found->second.mIntensity = intensity;
    mbDirty = true;
}

void SnapshotMixer::DropRemoved() {
    for (auto it = mEntries.begin(); it != mEntries.end();) {
        if (it->second.mbRemoved) {
            it = mEntries.erase(it);
        } else {
            it->second.mbChanged = false;
            ++it;
        }
    }
}
