#pragma once

// What the pool's files share: the words of a free block, block arithmetic,
// the per-thread block caches, the page table's entries and the registry.
// Only BlockPool*.cpp include this header.

#include "GameEngine/core/BlockPool.h"

#include <atomic>
#include <cstdint>
#include <cstring>

namespace BlockPoolDetail {

// Free-block words: the next free index, then the marker.
inline uint32_t ReadWord(const uint8_t* at) {
    uint32_t value;
    std::memcpy(&value, at, sizeof(value));
    return value;
}

inline void WriteWord(uint8_t* at, uint32_t value) {
    std::memcpy(at, &value, sizeof(value));
}

inline uint8_t* NextIndexWord(uint8_t* block) { return block; }
inline uint8_t* MarkerWord(uint8_t* block) { return block + sizeof(uint32_t); }

// Lets the leak checker read the page's storage up to firstUntouched.
void ExtendLeakScan(BlockPoolPage* page);

// Unlinks the page's first free block; it keeps its marker until handed out.
// A never-used block at the head is followed by the next one in the page.
inline uint8_t* UnlinkBlock(BlockPoolPage* page) {
    const int32_t index = page->freeHead;
    uint8_t* block = page->storage + size_t(index) * size_t(page->blockSize);
    if (index >= page->firstUntouched) {
        page->firstUntouched = index + 1;
        if (uint64_t(index + 1) * uint64_t(page->blockSize) > page->leakScanBytes) [[unlikely]]
            ExtendLeakScan(page);
        page->freeHead = index + 1 < page->blockCount ? index + 1 : -1;
        WriteWord(MarkerWord(block), BlockPool::kFreeMarker);
    } else {
        page->freeHead = int32_t(ReadWord(NextIndexWord(block)));
    }
    --page->freeCount;
    return block;
}

inline void PutBlock(BlockPoolPage* page, uint8_t* block, int32_t index) {
    WriteWord(NextIndexWord(block), uint32_t(page->freeHead));
    WriteWord(MarkerWord(block), BlockPool::kFreeMarker);
    page->freeHead = index;
    ++page->freeCount;
}

// Offsets inside a page are below 2^32, where multiplying by
// ceil(2^64 / size) gives both the quotient (high half) and divisibility
// (low half below the reciprocal).
inline uint64_t ReciprocalOf(int32_t blockSize) {
    return blockSize >= BlockPool::kMinimumBlockSize ? ~uint64_t(0) / uint64_t(blockSize) + 1 : 0;
}

inline bool IsMultiple(uint64_t offset, uint64_t reciprocal) {
    return offset * reciprocal < reciprocal;
}

inline uint32_t QuotientOf(uint64_t offset, uint64_t reciprocal) {
    return uint32_t((unsigned __int128)offset * reciprocal >> 64);
}

// ---- Per-thread block caches --------------------------------------------

inline constexpr uint32_t kCachedPoolCount = BlockPool::kCacheSlots;
inline constexpr uint32_t kCacheCapacity = 32;       // blocks per thread and pool

// The height of a thread's stack of free blocks of one pool. Only the owning
// thread writes it, except that a pool being destroyed empties its stack in
// every thread under the registry lock; GetUsedBytes reads `count` from
// other threads.
struct BlockStack {
    std::atomic<uint32_t> count{0};
    // kCacheCapacity while the thread is listed, 0 before and after: a Free
    // with no room (or no listing yet) takes the slow path.
    uint32_t limit = 0;
};

// One stack of free blocks per pool slot, the most recently freed on top.
struct ThreadBlockCache {
    enum : uint8_t { eUnlisted, eListed, eEnded };
    uint8_t* blocks[kCachedPoolCount][kCacheCapacity] = {};
    BlockStack stacks[kCachedPoolCount + 1];   // the last one is BlockPool::kNoCache's
    ThreadBlockCache* next = nullptr;
    ThreadBlockCache* prev = nullptr;
    uint8_t state = eUnlisted;
};

// The storage range of one page.
struct PageRangeEntry {
    std::atomic<uintptr_t> start;
    std::atomic<uintptr_t> bytes;
    BlockPoolPage* page;   // read under the pool's lock only
};

} // namespace BlockPoolDetail

// The page ranges of a pool sorted by address, followed by `capacity`
// entries. A full table is replaced by one twice as large; the old one stays
// readable (a Free may still be reading it) on the `retired` chain until the
// pool ends, which costs at most as much again as the current table.
struct BlockPoolPageTable {
    uint32_t capacity;
    std::atomic<uint32_t> count;
    BlockPoolPageTable* retired;

    BlockPoolDetail::PageRangeEntry* Entries() { return reinterpret_cast<BlockPoolDetail::PageRangeEntry*>(this + 1); }
    const BlockPoolDetail::PageRangeEntry* Entries() const { return reinterpret_cast<const BlockPoolDetail::PageRangeEntry*>(this + 1); }
};
static_assert(sizeof(BlockPoolPageTable) % alignof(BlockPoolDetail::PageRangeEntry) == 0);

namespace BlockPoolDetail {

// The entry whose range holds `at`, or null; `offset` is at's distance from
// its start. Safe against a concurrent writer: the result is then merely wrong.
// (A table's count never exceeds its own capacity.)
inline __attribute__((always_inline)) const PageRangeEntry* FindRange(const BlockPoolPageTable* table,
                                                                     uintptr_t at, uint64_t* offset) {
    const PageRangeEntry* entry = table->Entries();
    uint32_t count = table->count.load(std::memory_order_acquire);
    if (count == 0)
        return nullptr;
    // The last entry starting at or below `at`.
    while (count > 1) {
        const uint32_t half = count / 2;
        if (entry[half].start.load(std::memory_order_acquire) <= at)
            entry += half;
        count -= half;
    }
    const uintptr_t start = entry->start.load(std::memory_order_acquire);
    if (at < start || at - start >= entry->bytes.load(std::memory_order_acquire))
        return nullptr;
    *offset = at - start;
    return entry;
}

} // namespace BlockPoolDetail

// The process-wide lists: every pool in registration order, and the general
// pools by ascending block size; the pools' cache slots and the threads whose
// caches are listed. Built on first use and never destroyed, so pools can
// register and look each other up at any point of start-up or exit.
// Lock order: the registry's lock before any pool's.
struct BlockPoolRegistry {
    Win32::CriticalSection lock{4000};
    uint32_t allCount = 0;
    BlockPool* allHead = nullptr;
    BlockPool* allTail = nullptr;
    uint32_t generalCount = 0;
    BlockPool* generalHead = nullptr;
    BlockPool* generalTail = nullptr;
    uint64_t usedCacheSlots = 0;
    BlockPool* cachedPools[BlockPoolDetail::kCachedPoolCount] = {};
    BlockPoolDetail::ThreadBlockCache* threads = nullptr;

    static BlockPoolRegistry& Get();

    void Add(BlockPool* pool);
    // Before the first pool with strictly larger blocks, so equal sizes keep
    // their registration order.
    void AddGeneral(BlockPool* pool);
    void Remove(BlockPool* pool);
    // Lists the calling thread's cache on its first use; false once the
    // thread has ended, when its blocks go straight to the pages.
    bool ListThread(BlockPoolDetail::ThreadBlockCache& cache);
    void EndThread(BlockPoolDetail::ThreadBlockCache& cache);
    // Blocks of the pool sitting in the listed threads' caches.
    uint64_t CountCachedBlocks(const BlockPool* pool);
};
