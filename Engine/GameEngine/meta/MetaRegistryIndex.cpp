/*
 * Lets types be found by name without the registry lock. The index is a hash table probed slot by
 * slot; when half full it is copied into a block twice the size, and the old blocks stay chained
 * until Clear. The found log is a ring that one thread fills through Record and the lock holder
 * empties through Drain. Release stores paired with acquire loads hand the data over, so the order
 * of stores matters in both.
 */
#include "GameEngine/meta/MetaRegistryIndex.h"

#include "GameEngine/meta/MetaClassDescription.h"

#include <new>

// ---- Index ---------------------------------------------------------------------

MetaRegistryIndex::Table* MetaRegistryIndex::NewTable(size_t size, Table* replaced) {
    // Slots start right behind the header, so its size must keep them aligned. The size passed in
    // must be a power of two, because size - 1 serves as the wrapping mask.
    static_assert(sizeof(Table) % alignof(Slot) == 0);
    void* const block = ::operator new(sizeof(Table) + size * (sizeof(Slot) + sizeof(MetaClassDescription*)));
    Table* const table = new (block) Table{replaced, size - 1, 0};
    for (size_t i = 0; i < size; ++i) {
        new (&table->Slots()[i]) Slot{};
        table->Hints()[i] = nullptr;
    }
    return table;
}

// The key goes in before the description, which readers take as the sign
// that a slot is filled.
size_t MetaRegistryIndex::Place(Table& table, uint64_t key, uintptr_t description) {
    size_t slot = SlotOf(key, table.mMask);
    while (table.Slots()[slot].mDescription.load(std::memory_order_relaxed))
        slot = (slot + 1) & table.mMask;
    table.Slots()[slot].mKey.store(key, std::memory_order_relaxed);
    // Pairs with the acquire load in FindSlot: a reader that sees the description also sees the
    // key.
    table.Slots()[slot].mDescription.store(description, std::memory_order_release);
    ++table.mCount;
    return slot;
}

void MetaRegistryIndex::Add(MetaClassDescription* description) {
    const uint64_t key = description->mHash.GetCRC();
    Table* table = mpTable.load(std::memory_order_relaxed);
    if (table) {
        if (Slot* const existing = FindSlot(*table, key)) {
            // A further description of the same name takes no slot; the first stays and only its
            // low bit changes.
            existing->mDescription.fetch_or(kShared, std::memory_order_relaxed);
            return;
        }
    }
    // Empty slots are what end a probe. With 64 slots the 32nd name still fits (2 * 32 = 64); the
    // 33rd (66 > 64) moves all to 128.
    if (!table || 2 * (table->mCount + 1) > table->mMask + 1) {
        Table* const grown = NewTable(table ? 2 * (table->mMask + 1) : 64, table);
        for (size_t i = 0; table && i <= table->mMask; ++i) {
            const Slot& entry = table->Slots()[i];
            // The word is copied whole, which keeps the shared bit, and the hint follows its key
            // to the new slot.
            if (const uintptr_t d = entry.mDescription.load(std::memory_order_relaxed))
                grown->Hints()[Place(*grown, entry.mKey.load(std::memory_order_relaxed), d)] = table->Hints()[i];
        }
        table = grown;
    }
    Place(*table, key, reinterpret_cast<uintptr_t>(description));
    mpTable.store(table, std::memory_order_release);
}

// A later description of a shared name finds the first one's slot, fails the pointer test and gets
// null. The result goes stale when Add grows the table.
MetaClassDescription** MetaRegistryIndex::HintOf(const MetaClassDescription* description) {
    Table* const table = mpTable.load(std::memory_order_relaxed);
    Slot* const slot = table ? FindSlot(*table, description->mHash.GetCRC()) : nullptr;
    if (!slot || (slot->mDescription.load(std::memory_order_relaxed) & ~kShared) != uintptr_t(description))
        return nullptr;
    return &table->Hints()[size_t(slot - table->Slots())];
}

void MetaRegistryIndex::Clear() {
    Table* table = mpTable.exchange(nullptr, std::memory_order_acq_rel);
    while (table) {
        Table* const replaced = table->mpReplaced;
        ::operator delete(table);   // slots and header are trivially destructible
        table = replaced;
    }
}

// ---- Found log -------------------------------------------------------------------

namespace {

// Tells threads apart, each having its own; the writer's, when its thread
// ends, lets the next thread to look a type up write in its place.
struct WriterMarker {
    MetaFoundLog* mpLog = nullptr;
    ~WriterMarker() {
        if (mpLog)
            mpLog->StopWriting(this);
    }
};

WriterMarker& CurrentThreadMarker() {
    thread_local WriterMarker marker;
    return marker;
}

}

bool MetaFoundLog::IsWriter() {
    WriterMarker& self = CurrentThreadMarker();
    const void* writer = mpWriter.load(std::memory_order_relaxed);
    if (writer == &self)
        return true;
    // Acquire: what an earlier writer logged before it stopped is seen.
    if (writer || !mpWriter.compare_exchange_strong(writer, &self, std::memory_order_acquire))
        return false;
    // Set only after a successful claim, so other threads leave the log alone when they end.
    self.mpLog = this;
    return true;
}

void MetaFoundLog::StopWriting(const void* marker) {
    // Changes nothing if the marker is no longer the writer, as after Clear.
    const void* expected = marker;
    mpWriter.compare_exchange_strong(expected, nullptr, std::memory_order_release);
}

bool MetaFoundLog::Record(MetaClassDescription* description) {
    const uint64_t written = mWritten.load(std::memory_order_relaxed);
    // Positions keep counting and wrap only as slot numbers: with 4100 written and 4 drained the
    // ring is full; at 5 drained, position 4100 reuses slot 4.
    if (written - mDrained.load(std::memory_order_acquire) >= kSlots)
        return false;
    // Read before the hit is published: a move under the lock that drains
    // this hit comes after it and makes Latest refuse.
    mMovesSeen.store(mMovesUnderLock.load(std::memory_order_acquire), std::memory_order_relaxed);
    mpLatest.store(description, std::memory_order_relaxed);
    mSlots[written % kSlots].store(description, std::memory_order_relaxed);
    mWritten.store(written + 1, std::memory_order_release);
    return true;
}

MetaClassDescription* MetaFoundLog::Latest() const {
    if (mMovesUnderLock.load(std::memory_order_acquire) != mMovesSeen.load(std::memory_order_relaxed))
        return nullptr;
    return mpLatest.load(std::memory_order_relaxed);
}

void MetaFoundLog::Drain(std::vector<MetaClassDescription*>& out) {
    const uint64_t end = mWritten.load(std::memory_order_acquire);
    for (uint64_t position = mDrained.load(std::memory_order_relaxed); position < end; ++position)
        out.push_back(mSlots[position % kSlots].load(std::memory_order_relaxed));
    // Stored after the copying, because it lets Record overwrite those slots.
    mDrained.store(end, std::memory_order_release);
}

void MetaFoundLog::Clear() {
    mWritten.store(0, std::memory_order_relaxed);
    mDrained.store(0, std::memory_order_relaxed);
    mpLatest.store(nullptr, std::memory_order_relaxed);
    mMovesSeen.store(mMovesUnderLock.load(std::memory_order_relaxed), std::memory_order_relaxed);
    // Stored last, so the next thread to claim the log sees the counters reset.
    mpWriter.store(nullptr, std::memory_order_release);
}
