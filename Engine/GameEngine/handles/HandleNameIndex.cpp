#include "GameEngine/handles/HandleNameIndex.h"

#include <mutex>
#include <new>
#include <utility>
#include <vector>

// ---- Unlocked reader ------------------------------------------------------------

namespace {

struct KeptBlock {
    void* mpBlock;
    void (*mpRelease)(void*);
};

// Read on every unlocked look-up: plain globals, nothing to construct.
constinit std::atomic<const void*> gpReader{nullptr};
constinit std::atomic<size_t> gKeptCount{0};

// Claiming the reader, and the kept blocks. Never destroyed: records may be
// given back by other objects' destructors at exit.
struct KeptBlocks {
    std::mutex mLock;
    std::vector<KeptBlock> mBlocks;
};

KeptBlocks& Kept() {
    static KeptBlocks* const kept = new KeptBlocks();
    return *kept;
}

void ReleaseAll(std::vector<KeptBlock>& blocks) {
    for (const KeptBlock& block : blocks)
        block.mpRelease(block.mpBlock);
}

bool ClaimReader(const void* self) {
    // Under the lock that Release reads the reader under: memory given back
    // before the claim is gone from every index by then.
    std::lock_guard<std::mutex> lock(Kept().mLock);
    const void* expected = nullptr;
    gpReader.compare_exchange_strong(expected, self, std::memory_order_relaxed);
    return gpReader.load(std::memory_order_relaxed) == self;
}

// `stopReading`: the reader's thread is ending; another thread may take its place.
void ReleaseKept(bool stopReading = false) {
    std::vector<KeptBlock> blocks;
    {
        std::lock_guard<std::mutex> lock(Kept().mLock);
        blocks.swap(Kept().mBlocks);
        gKeptCount.store(0, std::memory_order_relaxed);
        if (stopReading)
            gpReader.store(nullptr, std::memory_order_relaxed);
    }
    ReleaseAll(blocks);
}

// Tells threads apart, each having its own; the reader's, when its thread
// ends, gives back what was kept for it and lets another thread read.
struct ThreadMarkerObject {
    ~ThreadMarkerObject() {
        if (gpReader.load(std::memory_order_relaxed) == this)
            ReleaseKept(true);
    }
};

const void* ThreadMarker() {
    thread_local ThreadMarkerObject marker;
    return &marker;
}

} // namespace

bool HandleUnlockedReader::BeginLookUp() {
    const void* const self = ThreadMarker();
    const void* const reader = gpReader.load(std::memory_order_relaxed);
    if (reader != self && (reader || !ClaimReader(self)))
        return false;
    if (gKeptCount.load(std::memory_order_acquire) != 0)
        ReleaseKept();
    return true;
}

void HandleUnlockedReader::Release(void* block, void (*release)(void*)) {
    if (gpReader.load(std::memory_order_relaxed) == ThreadMarker()) {
        release(block);   // the reader is not inside a look-up
        return;
    }
    {
        KeptBlocks& kept = Kept();
        std::lock_guard<std::mutex> lock(kept.mLock);
        if (gpReader.load(std::memory_order_relaxed)) {
            kept.mBlocks.push_back({block, release});
            gKeptCount.store(kept.mBlocks.size(), std::memory_order_release);
            return;
        }
    }
    release(block);
}

void HandleUnlockedReader::Reset() {
    std::vector<KeptBlock> blocks;
    {
        std::lock_guard<std::mutex> lock(Kept().mLock);
        blocks.swap(Kept().mBlocks);
        gKeptCount.store(0, std::memory_order_relaxed);
        gpReader.store(nullptr, std::memory_order_relaxed);
    }
    ReleaseAll(blocks);
}

// ---- Name index -------------------------------------------------------------------

HandleNameIndex::Table* HandleNameIndex::NewTable(size_t size) {
    static_assert(sizeof(Table) % alignof(Slot) == 0);
    void* const block = ::operator new(sizeof(Table) + size * sizeof(Slot));
    Table* const table = new (block) Table{size - 1, 0, 0};
    for (size_t i = 0; i < size; ++i)
        new (&table->Slots()[i]) Slot{};
    return table;
}

void HandleNameIndex::FreeTable(void* table) { ::operator delete(table); }   // trivially destructible

HandleNameIndex::Slot* HandleNameIndex::Place(Table& table, uint64_t name) {
    for (size_t slot = SlotOf(name, table.mMask);; slot = (slot + 1) & table.mMask) {
        Slot& entry = table.Slots()[slot];
        const uint64_t key = entry.mKey.load(std::memory_order_relaxed);
        if (key == name)
            return &entry;
        if (key == 0) {
            ++table.mUsed;
            return &entry;
        }
    }
}

void HandleNameIndex::Set(uint64_t name, HandleObjectInfo* first) {
    Table* table = mpTable.load(std::memory_order_relaxed);
    if (!first) {
        // The slot stays with its name and no record.
        for (size_t slot = table ? SlotOf(name, table->mMask) : 0; table; slot = (slot + 1) & table->mMask) {
            Slot& entry = table->Slots()[slot];
            const uint64_t key = entry.mKey.load(std::memory_order_relaxed);
            if (key == 0)
                return;
            if (key == name) {
                if (entry.mpFirst.exchange(nullptr, std::memory_order_release))
                    --table->mLive;
                return;
            }
        }
        return;
    }
    if (!table || 2 * (table->mUsed + 1) > table->mMask + 1) {
        // Rebuilt with the named records only, at four times their number.
        size_t size = 16;
        while (size < 4 * ((table ? table->mLive : 0) + 1))
            size *= 2;
        Table* const rebuilt = NewTable(size);
        for (size_t i = 0; table && i <= table->mMask; ++i) {
            const Slot& entry = table->Slots()[i];
            if (HandleObjectInfo* const record = entry.mpFirst.load(std::memory_order_relaxed)) {
                const uint64_t key = entry.mKey.load(std::memory_order_relaxed);
                Slot* const placed = Place(*rebuilt, key);
                placed->mpFirst.store(record, std::memory_order_relaxed);
                placed->mKey.store(key, std::memory_order_relaxed);
                ++rebuilt->mLive;
            }
        }
        mpTable.store(rebuilt, std::memory_order_release);
        if (table)
            HandleUnlockedReader::Release(table, FreeTable);
        table = rebuilt;
    }
    Slot* const slot = Place(*table, name);
    if (!slot->mpFirst.load(std::memory_order_relaxed))
        ++table->mLive;
    // The record goes in before the key, which readers take as the sign that a slot is filled.
    slot->mpFirst.store(first, std::memory_order_release);
    slot->mKey.store(name, std::memory_order_release);
}

void HandleNameIndex::Clear() {
    if (Table* const table = mpTable.exchange(nullptr, std::memory_order_acq_rel))
        HandleUnlockedReader::Release(table, FreeTable);
}
