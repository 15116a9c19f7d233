/*
 * Holds decoded chunks for reuse and supplies the pages they are decoded into. A container's slot
 * points at an entry and the entry holds a counted reference back, so the container stays alive
 * until its entries are reused or ReleaseImplementation lets them go. After Lookup misses, Insert
 * takes the front entry, detaches it from its old chunk, refills it and publishes it in the new
 * slot. Each container's mLock guards its slots, mEntryLock the list and mPageLock the free pages.
 */
#include "GameEngine/resources/DataStreamContainerCache.h"

#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/resources/DataStreamContainerImpl.h"

#include <new>
#include <utility>

namespace {

DataStreamContainerCache* gpContainerCache = nullptr;

} // namespace

// The pointer is set only after Construct has succeeded, so Get never answers a cache without its
// pages.
bool DataStreamContainerCache::Initialize() {
    if (gpContainerCache)
        return true;
    auto* const cache = new (std::nothrow) DataStreamContainerCache;
    if (!cache)
        return false;
    if (!cache->Construct()) {
        delete cache;
        return false;
    }
    gpContainerCache = cache;
    return true;
}

void DataStreamContainerCache::Shutdown() {
    delete gpContainerCache;
    gpContainerCache = nullptr;
}

DataStreamContainerCache* DataStreamContainerCache::Get() { return gpContainerCache; }

bool DataStreamContainerCache::Construct() {
    const uint32_t pageCount = kEntryCount + kSparePages;
    mpPageBlock = static_cast<uint8_t*>(EngineHeap::Alloc(pageCount * kPageSize, kPageAlignment));
    if (!mpPageBlock)
        return false;
    // Each free page keeps the list link in its own first bytes. Pushing from the last page down
    // leaves page 0 on top, so the first Alloc answers the start of the block.
    for (uint32_t i = pageCount; i-- > 0;) {
        auto* const page = reinterpret_cast<FreePage*>(mpPageBlock + size_t(i) * kPageSize);
        page->mpNext = mpFreePages;
        mpFreePages = page;
    }
    mFreePageCount = pageCount;
    for (ContainerCacheEntry& entry : mEntries)
        LinkBack(&entry);
    return true;
}

DataStreamContainerCache::~DataStreamContainerCache() {
    // Forget every chunk first, so no container points at an entry that is going.
    for (ContainerCacheEntry& entry : mEntries) {
        mEntryLock.Enter();
        Ptr<DataStreamContainerImpl> implementation = std::move(entry.mpImplementation);
        const int32_t chunk = entry.mChunkIndex;
        entry.mChunkIndex = -1;
        mEntryLock.Leave();
        if (implementation && chunk >= 0) {
            Win32::ScopedLock lock(implementation->mLock);
            if (implementation->CacheEntrySlot(uint32_t(chunk)) == &entry)
                implementation->CacheEntrySlot(uint32_t(chunk)) = nullptr;
        }
    }
    // Releasing the handles gives the decode pages back to this allocator.
    for (ContainerCacheEntry& entry : mEntries)
        entry.mhJob.Release();
    mpFreePages = nullptr;
    mFreePageCount = 0;
    // The block goes after the handles, since Free recognises a returned page by mpPageBlock and
    // writes a link into it.
    EngineHeap::Free(mpPageBlock);
    mpPageBlock = nullptr;
}

// ---------------------------------------------------------------------------
// Pages

bool DataStreamContainerCache::IsPage(const void* block) const {
    const auto* const bytes = static_cast<const uint8_t*>(block);
    // With 50 + 2 pages of 0x10000 bytes the block is 0x340000 bytes long, and the address just
    // past it is not a page.
    return mpPageBlock && bytes >= mpPageBlock &&
           bytes < mpPageBlock + size_t(kEntryCount + kSparePages) * kPageSize;
}

void* DataStreamContainerCache::Alloc(uint32_t size, uint32_t alignment) {
    if (size == kPageSize && alignment <= kPageAlignment) {
        Win32::ScopedLock lock(mPageLock);
        if (FreePage* const page = mpFreePages) {
            mpFreePages = page->mpNext;
            --mFreePageCount;
            return page;
        }
    }
    void* const block = EngineHeap::Alloc(size, alignment);
    if (block)
        mOverflowCount.fetch_add(1, std::memory_order_relaxed);
    return block;
}

void DataStreamContainerCache::Free(void* block) {
    if (!block)
        return;
    if (!IsPage(block)) {
        // The count is of heap blocks still out, not of all ever made, so it falls again here.
        mOverflowCount.fetch_sub(1, std::memory_order_relaxed);
        EngineHeap::Free(block);
        return;
    }
    auto* const page = static_cast<FreePage*>(block);
    Win32::ScopedLock lock(mPageLock);
    page->mpNext = mpFreePages;
    mpFreePages = page;
    ++mFreePageCount;
}

uint32_t DataStreamContainerCache::GetFreePageCount() {
    Win32::ScopedLock lock(mPageLock);
    return mFreePageCount;
}

// ---------------------------------------------------------------------------
// Entries

void DataStreamContainerCache::Unlink(ContainerCacheEntry* entry) {
    // Stops a second unlink, which would take the null neighbours for the ends of the list and
    // clear mpFront and mpBack.
    if (!entry->mbLinked)
        return;
    (entry->mpPrev ? entry->mpPrev->mpNext : mpFront) = entry->mpNext;
    (entry->mpNext ? entry->mpNext->mpPrev : mpBack) = entry->mpPrev;
    entry->mpPrev = entry->mpNext = nullptr;
    entry->mbLinked = false;
    --mLinkedCount;
}

void DataStreamContainerCache::LinkFront(ContainerCacheEntry* entry) {
    entry->mpPrev = nullptr;
    entry->mpNext = mpFront;
    (mpFront ? mpFront->mpPrev : mpBack) = entry;
    mpFront = entry;
    entry->mbLinked = true;
    ++mLinkedCount;
}

void DataStreamContainerCache::LinkBack(ContainerCacheEntry* entry) {
    entry->mpNext = nullptr;
    entry->mpPrev = mpBack;
    (mpBack ? mpBack->mpNext : mpFront) = entry;
    mpBack = entry;
    entry->mbLinked = true;
    ++mLinkedCount;
}

JobHandle<DataStreamOp> DataStreamContainerCache::Lookup(DataStreamContainerImpl* implementation, uint32_t chunk) {
    ContainerCacheEntry* entry;
    JobHandle<DataStreamOp> handle;
    {
        // An entry's handle only changes while no container points at it.
        Win32::ScopedLock lock(implementation->mLock);
        entry = implementation->CacheEntrySlot(chunk);
        if (!entry)
            return handle;
        handle = entry->mhJob;
    }
    Win32::ScopedLock lock(mEntryLock);
    // An unlinked entry is in the hands of an Insert, which links it again itself; linking it here
    // too would corrupt the list. The handle copied above stays good even if the entry has been
    // refilled since.
    if (entry->mbLinked) {
        Unlink(entry);
        LinkBack(entry);
    }
    return handle;
}

JobHandle<DataStreamOp> DataStreamContainerCache::Insert(DataStreamContainerImpl* implementation, uint32_t chunk,
                                                         const JobHandle<DataStreamOp>& handle) {
    // Take the least recently used entry out of the list, and what it held.
    mEntryLock.Enter();
    ContainerCacheEntry* const entry = mpFront;
    if (!entry) {
        // Every entry is being refilled by other threads: leave this chunk uncached.
        mEntryLock.Leave();
        return handle;
    }
    // Off the list, the entry cannot be picked by another Insert while the locks are dropped
    // between the steps below.
    Unlink(entry);
    Ptr<DataStreamContainerImpl> previous = std::move(entry->mpImplementation);
    const int32_t previousChunk = entry->mChunkIndex;
    entry->mChunkIndex = -1;
    mEntryLock.Leave();

    if (previous && previousChunk >= 0) {
        Win32::ScopedLock lock(previous->mLock);
        // The slot may have changed since mEntryLock was left: ReleaseImplementation can have
        // cleared it and another Insert filled it with a different entry, which must stay.
        if (previous->CacheEntrySlot(uint32_t(previousChunk)) == entry)
            previous->CacheEntrySlot(uint32_t(previousChunk)) = nullptr;
    }
    // This may be the last reference, and the lock used above lives inside the container, so it is
    // dropped only once that lock is left.
    previous = nullptr;

    // No container points at the entry now: only this thread fills it. The
    // old handle goes last, outside every lock (its jobs free their pages).
    JobHandle<DataStreamOp> old;
    {
        Win32::ScopedLock lock(mEntryLock);
        old = std::move(entry->mhJob);
        entry->mhJob = handle;
        entry->mpImplementation = implementation;
        entry->mChunkIndex = int32_t(chunk);
    }

    JobHandle<DataStreamOp> answer;
    bool lostRace = false;
    {
        Win32::ScopedLock lock(implementation->mLock);
        ContainerCacheEntry*& slot = implementation->CacheEntrySlot(chunk);
        // Two threads can miss the same chunk and both decode it. The first to get here fills the
        // slot; the second finds it taken and answers the first one's job instead of its own.
        if (slot) {
            answer = slot->mhJob;
            lostRace = true;
        } else {
            slot = entry;
            answer = handle;
        }
    }
    // Declared outside the block below, so that what they hold is released after mEntryLock is
    // left.
    Ptr<DataStreamContainerImpl> dropped;
    JobHandle<DataStreamOp> emptied;
    {
        Win32::ScopedLock lock(mEntryLock);
        if (lostRace) {
            // Another thread stored the chunk first: this entry goes back empty.
            dropped = std::move(entry->mpImplementation);
            emptied = std::move(entry->mhJob);
            entry->mChunkIndex = -1;
            // At the front, the empty entry is reused ahead of those that still hold chunks.
            LinkFront(entry);
        } else {
            LinkBack(entry);
        }
    }
    return answer;
}

void DataStreamContainerCache::ReleaseImplementation(DataStreamContainerImpl* implementation) {
    if (!implementation->IsChunked())
        return;
    // The caller holds a reference, so dropping the entries' ones never
    // destroys the implementation under its own lock.
    Win32::ScopedLock lock(implementation->mLock);
    for (uint32_t chunk = 0; chunk < implementation->mChunkCount; ++chunk) {
        ContainerCacheEntry*& slot = implementation->CacheEntrySlot(chunk);
        ContainerCacheEntry* const entry = slot;
        if (!entry)
            continue;
        slot = nullptr;
        // The one place in the chunk cache that holds both locks: mLock first, then mEntryLock.
        // Nesting them the other way round elsewhere could deadlock against this.
        Win32::ScopedLock entryLock(mEntryLock);
        // An entry being refilled by Insert already let go of this chunk.
        if (entry->mpImplementation.Get() != implementation)
            continue;
        if (entry->mbLinked) {
            Unlink(entry);
            LinkFront(entry);
        }
        // The job handle stays in the entry, since releasing it here could free its page while
        // both locks are held.
        entry->mpImplementation = nullptr;
        entry->mChunkIndex = -1;
    }
}

// An entry Insert has filled counts even before its slot is set, so the answer may briefly include
// one that then loses the race.
uint32_t DataStreamContainerCache::CountEntriesOf(const DataStreamContainerImpl* implementation) {
    Win32::ScopedLock lock(mEntryLock);
    uint32_t count = 0;
    for (const ContainerCacheEntry& entry : mEntries)
        count += entry.mpImplementation.Get() == implementation ? 1 : 0;
    return count;
}
