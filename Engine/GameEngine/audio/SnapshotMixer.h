#pragma once

// Bus snapshots that low-level channels hold while they play. A channel that
// names a snapshot adds its record with an intensity and keeps the id it gets
// back; it changes the intensity through that id and removes it when it stops
// or switches snapshot. Removal only marks the entry: the mixing pass that
// fades the buses still needs its record to fade the buses back, and drops it
// afterwards (DropRemoved). Audio thread only.

#include "GameEngine/audio/SoundReverb.h"
#include "GameEngine/core/Ptr.h"

#include <cstdint>
#include <map>

// A copy of a bus snapshot's settings, made on the main thread and handed to
// the audio thread by pointer; counted, since both sides hold it.
class SnapshotRecord {
public:
    SnapshotRecord() = default;
    explicit SnapshotRecord(const SoundBusSnapshot::Snapshot& snapshot)
        : mBusVolumes(snapshot.mBusVolumes), mfFadeTime(snapshot.mfFadeTime) {}
    SnapshotRecord(const SnapshotRecord&) = delete;
    SnapshotRecord& operator=(const SnapshotRecord&) = delete;
    virtual ~SnapshotRecord() = default;

    friend void PtrModifyRefCount(SnapshotRecord* record, int32_t delta) {
        AdjustRefCountDestroyAtZero(record, record->mRefCount, delta);
    }

    Map<Symbol, float> mBusVolumes;  // bus key to level in dB
    float mfFadeTime = 1.0f;

private:
    RefCount mRefCount;
};

class SnapshotMixer {
public:
    struct Entry {
        Ptr<SnapshotRecord> mpRecord;
        float mIntensity = 0.0f;
        bool mbRemoved = false;
        bool mbChanged = true;  // added since the last mix
    };

    // The new entry's id, or -1 without a record.
    int32_t Add(const Ptr<SnapshotRecord>& record, float intensity);
    // Unknown ids are ignored.
    void Remove(int32_t id);
    void SetIntensity(int32_t id, float intensity);

    // Set by every change; the mixing pass clears it.
    bool IsDirty() const { return mbDirty; }
    void ClearDirty() { mbDirty = false; }
    // Forgets the removed entries and their records; clears every changed mark.
    void DropRemoved();

    // Ascending id; removed entries included until DropRemoved.
    const std::map<int32_t, Entry>& GetEntries() const { return mEntries; }

private:
    std::map<int32_t, Entry> mEntries;
    int32_t mNextId = 0;
    bool mbDirty = false;
};
