#pragma once

// The two structures that let the type registry answer a look-up by name
// without taking its lock. Only the registry uses them.
//
// Descriptions are never removed while the engine runs (only Clear at
// shutdown, after every user), so a description a reader finds stays valid.
// Nothing here needs destroying at exit, so look-ups made by other objects'
// destructors still work.

#include <atomic>
#include <cstdint>
#include <vector>

class MetaClassDescription;

// From name symbol to the first registered description of that name, read by
// any thread without a lock; Add, Clear and the hints are the registry lock's.
// A table that fills up is replaced by a larger one, published atomically;
// replaced tables stay until Clear, because a reader may still be probing one.
class MetaRegistryIndex {
public:
    // The description registered under `key`, or null; `shared` tells whether
    // more than one description carries the name.
    MetaClassDescription* Find(uint64_t key, bool& shared) const {
        const Table* const table = mpTable.load(std::memory_order_acquire);
        const Slot* const slot = table ? FindSlot(*table, key) : nullptr;
        const uintptr_t description = slot ? slot->mDescription.load(std::memory_order_relaxed) : 0;
        shared = (description & kShared) != 0;
        return reinterpret_cast<MetaClassDescription*>(description & ~kShared);
    }
    void Add(MetaClassDescription* description);
    void Clear();
    // Lock held: where the list predecessor of an indexed description is
    // kept, or null for a description the index does not hold. A hint is
    // checked against the links before use.
    MetaClassDescription** HintOf(const MetaClassDescription* description);

private:
    // The description pointer with kShared in its lowest bit; 0: empty.
    static constexpr uintptr_t kShared = 1;
    struct Slot {
        std::atomic<uint64_t> mKey;
        std::atomic<uintptr_t> mDescription;
    };
    // Followed in the same block by its mMask + 1 slots, then as many hints.
    struct Table {
        Table* mpReplaced;   // the table this one replaced
        size_t mMask;
        size_t mCount;
        Slot* Slots() { return reinterpret_cast<Slot*>(this + 1); }
        const Slot* Slots() const { return reinterpret_cast<const Slot*>(this + 1); }
        MetaClassDescription** Hints() { return reinterpret_cast<MetaClassDescription**>(Slots() + mMask + 1); }
    };

    static Table* NewTable(size_t size, Table* replaced);
    static size_t SlotOf(uint64_t key, size_t mask) { return size_t(key ^ (key >> 29)) & mask; }
    static const Slot* FindSlot(const Table& table, uint64_t key) {
        for (size_t slot = SlotOf(key, table.mMask);; slot = (slot + 1) & table.mMask) {
            const Slot& entry = table.Slots()[slot];
            if (!entry.mDescription.load(std::memory_order_acquire))
                return nullptr;
            if (entry.mKey.load(std::memory_order_relaxed) == key)
                return &entry;
        }
    }
    static Slot* FindSlot(Table& table, uint64_t key) {
        return const_cast<Slot*>(FindSlot(static_cast<const Table&>(table), key));
    }
    // The slot number it took.
    static size_t Place(Table& table, uint64_t key, uintptr_t description);

    std::atomic<Table*> mpTable{nullptr};
};

// The hits of look-ups by name, in order, not yet applied to the registry's
// list. One thread at a time writes it, without any read-modify-write: the
// first to look a type up, and when its thread ends, the next. The holder of
// the registry lock drains it in order and moves the hits to the front, so
// the list ends as it would have had each hit moved at once. Other threads, and the writer when the log is full,
// move their hits under the lock after draining it, which keeps the order
// across threads.
class MetaFoundLog {
public:
    // A drain walks the whole list, so it should come seldom; 32 KiB.
    static constexpr uint64_t kSlots = 4096;

    // Whether the calling thread is the one that writes the log.
    bool IsWriter();
    // The writer's thread is ending: the next thread to ask becomes the writer.
    void StopWriting(const void* marker);
    // The writer's; false when the log is full.
    bool Record(MetaClassDescription* description);
    // The writer's: its latest hit when nothing moved under the lock since,
    // so that hit is first in the list once drained; else null.
    MetaClassDescription* Latest() const;
    // Lock held: the hits recorded since the last drain, oldest first.
    void Drain(std::vector<MetaClassDescription*>& out);
    // Lock held: the list's first changed other than through the log.
    void NoteMovedUnderLock() { mMovesUnderLock.fetch_add(1, std::memory_order_release); }
    // Forgets every hit and the writer; nobody may be looking up.
    void Clear();

private:
    std::atomic<const void*> mpWriter{nullptr};   // the writer's thread marker
    std::atomic<uint64_t> mWritten{0};
    std::atomic<uint64_t> mDrained{0};   // slots below it may be reused
    std::atomic<uint64_t> mMovesUnderLock{0};
    // Touched by the writer only (atomic so that a new writer after Clear reads them cleanly).
    std::atomic<MetaClassDescription*> mpLatest{nullptr};
    std::atomic<uint64_t> mMovesSeen{0};
    std::atomic<MetaClassDescription*> mSlots[kSlots] = {};
};
