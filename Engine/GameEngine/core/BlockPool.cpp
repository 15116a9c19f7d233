#include "GameEngine/core/BlockPoolInternal.h"

#include "GameEngine/core/EngineHeap.h"

#include <new>

using namespace BlockPoolDetail;

namespace {

constexpr uint32_t kPageAlignment = 16;
constexpr uint32_t kStorageAlignment = 32;
// Storage from this size on is made of system pages: a large first page
// then costs nothing, not even to the leak checker, until its blocks are used.
constexpr uint32_t kPagesStorageBytes = 64 * 1024;

uint32_t StorageBytes(const BlockPoolPage* page) {
    return uint32_t(page->blockCount) * uint32_t(page->blockSize);
}

// Gives the page storage for `count` blocks, all free and none touched.
bool GiveStorage(BlockPoolPage* page, int32_t count) {
    page->blockCount = count;
    const uint64_t bytes = uint64_t(count) * uint64_t(page->blockSize);
    if (count <= 0 || page->blockSize < BlockPool::kMinimumBlockSize || bytes > 0xFFFFFFFFull)
        page->storage = nullptr;
    else if (bytes >= kPagesStorageBytes)
        page->storage = static_cast<uint8_t*>(EngineHeap::AllocPages(page->category, uint32_t(bytes)));
    else
        page->storage = static_cast<uint8_t*>(
            EngineHeap::AllocTagged(page->category, uint32_t(bytes), kStorageAlignment));
    if (!page->storage) {
        page->blockCount = 0;
        return false;
    }
    // A heap block is read by the leak checker whole.
    page->leakScanBytes = bytes >= kPagesStorageBytes ? 0 : uint32_t(bytes);
    page->firstUntouched = 0;
    page->freeHead = 0;
    page->freeCount = count;
    return true;
}


} // namespace

void BlockPoolDetail::ExtendLeakScan(BlockPoolPage* page) {
    page->leakScanBytes = EngineHeap::ExtendLeakScan(
        page->storage, StorageBytes(page), page->leakScanBytes,
        uint32_t(page->firstUntouched) * uint32_t(page->blockSize));
}

BlockPool::BlockPool(bool general, const char* name, int32_t blockSize, int32_t initialCount,
                     int32_t growCount, int32_t category)
    : mBlockSize(blockSize),
      mInitialCount(initialCount),
      mGrowCount(growCount),
      mCategory(category),
      mpName(name),
      mbGeneral(general),
      mBlockReciprocal(ReciprocalOf(blockSize)) {
    BlockPoolPage* page = CreatePage(initialCount);
    {
        Win32::ScopedLock lock(mLock);
        if (page && !AddPage(page)) {
            DestroyPage(page);
            page = nullptr;
        }
        mpFirstPage = page;
        mFreeInPages = page ? page->freeCount : 0;
        if (page && page->storage) {
            mFirstStorage = reinterpret_cast<uintptr_t>(page->storage);
            mFirstStorageBytes = uintptr_t(page->blockCount) * uintptr_t(page->blockSize);
        }
    }
    // Registered last, so no other thread can find a pool that is half built.
    BlockPoolRegistry::Get().Add(this);
}

BlockPool::~BlockPool() {
    BlockPoolRegistry::Get().Remove(this);
    Win32::ScopedLock lock(mLock);
    while (BlockPoolPage* page = mpPages) {
        mpPages = page->next;
        DestroyPage(page);
    }
    mpFirstPage = mpHotPage = nullptr;
    BlockPoolPageTable* table = mpPageTable.exchange(nullptr, std::memory_order_relaxed);
    while (table) {
        BlockPoolPageTable* const older = table->retired;
        EngineHeap::Free(table);
        table = older;
    }
}

// A page record with storage for `count` blocks. Without storage when count
// is 0 or the storage cannot be had; null when the record cannot be had.
BlockPoolPage* BlockPool::CreatePage(int32_t count) {
    void* record = EngineHeap::AllocTagged(mCategory, sizeof(BlockPoolPage), kPageAlignment);
    if (!record)
        return nullptr;
    BlockPoolPage* page = new (record) BlockPoolPage();
    page->blockSize = mBlockSize;
    page->category = mCategory;
    if (count > 0)
        GiveStorage(page, count);
    return page;
}

// Frees the page and its storage; answers how many blocks were still in use.
uint32_t BlockPool::DestroyPage(BlockPoolPage* page) {
    uint32_t inUse = 0;
    uint8_t* block = page->storage;
    for (int32_t i = 0; block && i < page->firstUntouched; ++i, block += page->blockSize) {
        if (ReadWord(MarkerWord(block)) != kFreeMarker)
            ++inUse;
    }
    if (StorageBytes(page) >= kPagesStorageBytes)
        EngineHeap::FreePages(page->storage, StorageBytes(page), page->leakScanBytes);
    else
        EngineHeap::Free(page->storage);
    page->~BlockPoolPage();
    EngineHeap::Free(page);
    return inUse;
}

// Next fit: the pages after `after` first, then the list from its head, so
// pages filled in list order are not walked again for every new one.
BlockPoolPage* BlockPool::FindPageWithFreeBlock(const BlockPoolPage* after) const {
    for (BlockPoolPage* page = after ? after->next : nullptr; page; page = page->next) {
        if (page->freeCount > 0)
            return page;
    }
    for (BlockPoolPage* page = mpPages; page && page != after; page = page->next) {
        if (page->freeCount > 0)
            return page;
    }
    return nullptr;
}

// Up to `want` blocks from the pages, the hot page first, then the list from
// its head. A pool with no free block grows by one page of growCount blocks,
// only when nothing was taken yet. Zero when the pool cannot grow or a page
// cannot be had.
uint32_t BlockPool::TakeFromPages(uint8_t** blocks, uint32_t want) {
    uint32_t taken = 0;
    BlockPoolPage* page = mpHotPage;
    while (taken < want) {
        if (!page || page->freeCount == 0)
            page = mFreeInPages > 0 ? FindPageWithFreeBlock(page) : nullptr;
        if (!page) {
            if (taken > 0 || mGrowCount <= 0)
                break;
            BlockPoolPage* const grown = CreatePage(mGrowCount);
            if (!grown)
                break;
            if (!grown->storage || !AddPage(grown)) {
                DestroyPage(grown);
                break;
            }
            page = grown;
            mFreeInPages += grown->freeCount;
        }
        mpHotPage = page;
        blocks[taken++] = UnlinkBlock(page);
        --mFreeInPages;
    }
    return taken;
}

// Puts cached blocks back on their pages' free lists, the first given first,
// so the last ends at the head of its page's list.
void BlockPool::ReturnToPages(uint8_t* const* blocks, uint32_t count) {
    Win32::ScopedLock lock(mLock);
    const BlockPoolPageTable* const table = mpPageTable.load(std::memory_order_relaxed);
    for (uint32_t i = 0; i < count && table; ++i) {
        uint64_t offset = 0;
        const PageRangeEntry* const entry = FindRange(table, reinterpret_cast<uintptr_t>(blocks[i]), &offset);
        if (!entry)
            continue;   // cannot happen: a cached block keeps its page in use
        PutBlock(entry->page, blocks[i], int32_t(QuotientOf(offset, mBlockReciprocal)));
        ++mFreeInPages;
        mpHotPage = entry->page;
    }
}

void BlockPool::ReleaseEmptyPages() {
    Win32::ScopedLock lock(mLock);
    ReturnCallingThreadCache();
    BlockPoolPage** link = &mpPages;
    while (BlockPoolPage* page = *link) {
        if (page != mpFirstPage && page->freeCount == page->blockCount) {
            *link = page->next;
            if (mpHotPage == page)
                mpHotPage = nullptr;
            RemovePageRange(page);
            mFreeInPages -= page->freeCount;
            DestroyPage(page);
        } else {
            link = &page->next;
        }
    }
}

uint32_t BlockPool::GetPageCount() {
    Win32::ScopedLock lock(mLock);
    uint32_t count = 0;
    for (const BlockPoolPage* page = mpPages; page; page = page->next)
        ++count;
    return count;
}

uint32_t BlockPool::GetCapacityBytes() {
    Win32::ScopedLock lock(mLock);
    uint32_t bytes = 0;
    for (const BlockPoolPage* page = mpPages; page; page = page->next)
        bytes += uint32_t(page->blockCount) * uint32_t(page->blockSize);
    return bytes;
}

uint32_t BlockPool::GetUsedBytes() {
    BlockPoolRegistry& registry = BlockPoolRegistry::Get();
    Win32::ScopedLock guard(registry.lock);
    const uint64_t cached = registry.CountCachedBlocks(this);
    Win32::ScopedLock lock(mLock);
    uint64_t handedOut = 0;
    for (const BlockPoolPage* page = mpPages; page; page = page->next)
        handedOut += uint64_t(page->blockCount - page->freeCount);
    // Another thread may refill or flush between the two counts.
    return handedOut > cached ? uint32_t((handedOut - cached) * uint64_t(mBlockSize)) : 0;
}

BlockPool* WeakPointerSlot::GetPool() {
    static BlockPool* const pool = BlockPool::FindByName("WeakPointerSlot");
    return pool;
}

WeakPointerSlot* WeakPointerSlot::Alloc(uint32_t size) {
    return static_cast<WeakPointerSlot*>(GetPool()->Alloc(size, "WeakPointerSlot"));
}

bool WeakPointerSlot::Free(WeakPointerSlot* slot) {
    return GetPool()->Free(slot);
}

void* AllocPoolOrHeapBlock(BlockPool* pool, size_t size, const char* tag, int32_t heapCategory) {
    if (pool && size <= size_t(pool->GetBlockSize()))
        return pool->Alloc(uint32_t(size), tag);
    return EngineHeap::AllocTagged(heapCategory, uint32_t(size));
}

void FreePoolOrHeapBlock(BlockPool* pool, void* block) {
    if (!block || (pool && pool->Free(block)))
        return;
    EngineHeap::Free(block);
}
