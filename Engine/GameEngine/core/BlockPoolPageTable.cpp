/*
 * Keeps a pool's page list and its address-sorted range table in step as pages come and go.
 * AddPage and RemovePageRange run under the pool's lock while a Free may search the table without
 * it, so both bracket their changes with BeginTableWrite and EndTableWrite. A table with room is
 * edited in place by shifting entries; a full one is copied into a larger table that is published
 * by a single pointer store. RemovePageRange edits only the table and leaves the page on the list.
 */
#include "GameEngine/core/BlockPoolInternal.h"

#include "GameEngine/core/EngineHeap.h"

#include <new>

using namespace BlockPoolDetail;

namespace {

constexpr uint32_t kTableAlignment = 16;
constexpr uint32_t kFirstTableCapacity = 4;

BlockPoolPageTable* CreateTable(int32_t category, uint32_t capacity) {
    void* memory = EngineHeap::AllocTagged(
        category, uint32_t(sizeof(BlockPoolPageTable) + capacity * sizeof(PageRangeEntry)), kTableAlignment);
    if (!memory)
        return nullptr;
    auto* table = new (memory) BlockPoolPageTable{capacity, {0}, nullptr};
    for (uint32_t i = 0; i < capacity; ++i)
        new (&table->Entries()[i]) PageRangeEntry{{0}, {0}, nullptr};
    return table;
}

// Table stores release and table loads acquire, so a reader that sees any
// store of a change also sees the odd version that opened it.
void CopyEntry(PageRangeEntry& to, const PageRangeEntry& from) {
    to.start.store(from.start.load(std::memory_order_relaxed), std::memory_order_release);
    to.bytes.store(from.bytes.load(std::memory_order_relaxed), std::memory_order_release);
    to.page = from.page;
}

void SetEntry(PageRangeEntry& entry, BlockPoolPage* page) {
    entry.start.store(reinterpret_cast<uintptr_t>(page->storage), std::memory_order_release);
    entry.bytes.store(uintptr_t(page->blockCount) * uintptr_t(page->blockSize), std::memory_order_release);
    entry.page = page;
}

} // namespace

// Pushes a page with storage on the list and enters its range in the table;
// false when the table cannot grow (the page is then not listed).
bool BlockPool::AddPage(BlockPoolPage* page) {
    if (page->storage) {
        BlockPoolPageTable* table = mpPageTable.load(std::memory_order_relaxed);
        const uint32_t count = table ? table->count.load(std::memory_order_relaxed) : 0;
        const uintptr_t start = reinterpret_cast<uintptr_t>(page->storage);
        // Capacities run 4, 8, 16: a fifth page finds count 4 equal to capacity 4 and gets a table
        // of 8. A failed allocation returns before anything has changed.
        if (!table || count == table->capacity) {
            BlockPoolPageTable* const larger =
                CreateTable(mCategory, table ? table->capacity * 2 : kFirstTableCapacity);
            if (!larger)
                return false;
            uint32_t to = 0;
            for (uint32_t from = 0; from < count; ++from) {
                const PageRangeEntry& entry = table->Entries()[from];
                // `to` equals `from` only until the new page is placed, so it goes in once. With
                // starts 10 and 30 and a new 20, the result is 10, 20, 30.
                if (to == from && entry.start.load(std::memory_order_relaxed) > start)
                    SetEntry(larger->Entries()[to++], page);
                CopyEntry(larger->Entries()[to++], entry);
            }
            if (to == count)
                SetEntry(larger->Entries()[to], page);
            // Relaxed is enough here: no reader can reach this table before the release store of
            // mpPageTable.
            larger->count.store(count + 1, std::memory_order_relaxed);
            larger->retired = table;
            BeginTableWrite();
            mpPageTable.store(larger, std::memory_order_release);
            EndTableWrite();
        } else {
            PageRangeEntry* const entries = table->Entries();
            BeginTableWrite();
            // Shifts from the end, so each entry is copied up before its slot is overwritten.
            uint32_t at = count;
            for (; at > 0 && entries[at - 1].start.load(std::memory_order_relaxed) > start; --at)
                CopyEntry(entries[at], entries[at - 1]);
            SetEntry(entries[at], page);
            table->count.store(count + 1, std::memory_order_release);
            EndTableWrite();
        }
    }
    page->next = mpPages;
    mpPages = page;
    return true;
}

// Before the page's storage is freed, so no Free that starts later can find it.
void BlockPool::RemovePageRange(const BlockPoolPage* page) {
    BlockPoolPageTable* const table = mpPageTable.load(std::memory_order_relaxed);
    if (!table || !page->storage)
        return;
    PageRangeEntry* const entries = table->Entries();
    const uint32_t count = table->count.load(std::memory_order_relaxed);
    uint32_t at = 0;
    while (at < count && entries[at].page != page)
        ++at;
    if (at == count)
        return;
    BeginTableWrite();
    // Closes the gap from the front; the last slot keeps a stale copy that the lowered count
    // hides.
    for (; at + 1 < count; ++at)
        CopyEntry(entries[at], entries[at + 1]);
    table->count.store(count - 1, std::memory_order_release);
    EndTableWrite();
}

void BlockPool::BeginTableWrite() {
    // Only the lock holder writes the version, so a plain load and store do: 6 becomes 7 here and
    // 8 in EndTableWrite.
    mTableVersion.store(mTableVersion.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
}

void BlockPool::EndTableWrite() {
    // Release order, so a reader that acquires the even value also sees every entry written before
    // it.
    mTableVersion.store(mTableVersion.load(std::memory_order_relaxed) + 1, std::memory_order_release);
}
