#pragma once

// What lets one thread find a registry record by name without the bucket
// lock. Only the registry and the record's storage use it.
//
// The unlocked reader is one thread: the first to look a name up. It reads a
// bucket's name index and takes its reference on the record it finds with a
// compare-exchange that refuses a count of 0. So that such a record's memory
// is still a record when it does, memory that other threads give back (record
// blocks, replaced index tables) is kept until the reader's next look-up
// starts, when it cannot be reading any; the reader's own gives back at once.
// When the reader's thread ends, what was kept for it goes back and the next
// thread to look a name up becomes the reader.

#include <atomic>
#include <cstdint>

class HandleObjectInfo;

namespace HandleUnlockedReader {

// Whether the calling thread is the unlocked reader (the first caller
// becomes it); if so, gives back what was kept for it, since it is not
// inside a look-up now.
bool BeginLookUp();
// Gives memory back now when no unlocked look-up can be reading it, else
// when the reader's next look-up starts.
void Release(void* block, void (*release)(void*));
// Gives everything kept back and forgets the reader; nobody may be looking up.
void Reset();

} // namespace HandleUnlockedReader

// From a name to the first record of that name in a bucket's tree, read
// without the bucket lock; Set and Clear run under it. An open-addressed
// table: a name keeps its slot once placed, and a name with no record keeps
// a null record there until the table is rebuilt.
class HandleNameIndex {
public:
    HandleNameIndex() = default;
    ~HandleNameIndex() { Clear(); }
    HandleNameIndex(const HandleNameIndex&) = delete;
    HandleNameIndex& operator=(const HandleNameIndex&) = delete;

    HandleObjectInfo* Find(uint64_t name) const {
        const Table* const table = mpTable.load(std::memory_order_acquire);
        if (!table)
            return nullptr;
        for (size_t slot = SlotOf(name, table->mMask);; slot = (slot + 1) & table->mMask) {
            const uint64_t key = table->Slots()[slot].mKey.load(std::memory_order_acquire);
            if (key == name)
                return table->Slots()[slot].mpFirst.load(std::memory_order_acquire);
            if (key == 0)
                return nullptr;
        }
    }
    // `first` null: the name has no record left.
    void Set(uint64_t name, HandleObjectInfo* first);
    void Clear();

private:
    struct Slot {
        std::atomic<uint64_t> mKey;   // 0: empty (names are never empty)
        std::atomic<HandleObjectInfo*> mpFirst;
    };
    // Followed in the same block by its mMask + 1 slots.
    struct Table {
        size_t mMask;
        size_t mUsed;   // slots with a key
        size_t mLive;   // slots with a record
        Slot* Slots() { return reinterpret_cast<Slot*>(this + 1); }
        const Slot* Slots() const { return reinterpret_cast<const Slot*>(this + 1); }
    };

    static size_t SlotOf(uint64_t name, size_t mask) { return size_t(name ^ (name >> 29)) & mask; }
    static Table* NewTable(size_t size);
    static void FreeTable(void* table);
    static Slot* Place(Table& table, uint64_t name);

    std::atomic<Table*> mpTable{nullptr};
};
