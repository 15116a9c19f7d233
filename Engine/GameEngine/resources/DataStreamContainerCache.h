#pragma once

// The chunk cache of container streams: the most recently decoded partial
// chunks of all open containers, held as the jobs that decoded them, in a
// fixed set of entries reused in least-recently-used order. It is also the
// allocator of the 64 KiB decode pages those jobs write into, taken from one
// block made up front.

#include "GameEngine/core/Job.h"
#include "GameEngine/core/Ptr.h"
#include "GameEngine/core/QBAllocator.h"
#include "GameEngine/resources/DataStream.h"
#include "Platform/win32/Win32.h"

#include <atomic>
#include <cstdint>

class DataStreamContainerImpl;
void PtrModifyRefCount(DataStreamContainerImpl* implementation, int32_t delta);

// One cached chunk; empty when mChunkIndex is -1.
struct ContainerCacheEntry {
    ContainerCacheEntry* mpPrev = nullptr;
    ContainerCacheEntry* mpNext = nullptr;
    bool mbLinked = false;
    // The job whose output holds the decoded chunk.
    JobHandle<DataStreamOp> mhJob;
    Ptr<DataStreamContainerImpl> mpImplementation;
    int32_t mChunkIndex = -1;
};

class DataStreamContainerCache final : public QBAllocator {
public:
    static constexpr uint32_t kPageSize = 0x10000;
    static constexpr uint32_t kEntryCount = 50;
    // Pages beyond the entries, for pipelines whose chunk no entry holds yet.
    static constexpr uint32_t kSparePages = 2;
    static constexpr uint32_t kPageAlignment = 32;
    static constexpr uint32_t kLockSpinCount = 4000;

    // Makes the one cache when there is none; false when its pages cannot be had.
    static bool Initialize();
    // Call once no container read is in flight: pages still held by jobs
    // would come back to a cache that is gone.
    static void Shutdown();
    // Null before Initialize and after Shutdown.
    static DataStreamContainerCache* Get();

    // A free page when size is the page size and one is left; otherwise the
    // engine heap, counted as overflow.
    void* Alloc(uint32_t size, uint32_t alignment) override;
    void Free(void* block) override;

    // The handle holding the chunk, made the most recently used; empty when
    // the chunk is not cached.
    JobHandle<DataStreamOp> Lookup(DataStreamContainerImpl* implementation, uint32_t chunk);
    // Stores the handle for the chunk in the least recently used entry and
    // answers the handle the chunk is now held by: another thread's, when it
    // stored the same chunk first.
    JobHandle<DataStreamOp> Insert(DataStreamContainerImpl* implementation, uint32_t chunk,
                                   const JobHandle<DataStreamOp>& handle);
    // The container closed: its entries are reused first. Their decoded
    // pages stay until then.
    void ReleaseImplementation(DataStreamContainerImpl* implementation);

    uint32_t GetFreePageCount();
    int32_t GetOverflowCount() const { return mOverflowCount.load(std::memory_order_relaxed); }
    // Entries holding a chunk of the implementation.
    uint32_t CountEntriesOf(const DataStreamContainerImpl* implementation);

private:
    struct FreePage {
        FreePage* mpNext;
    };

    DataStreamContainerCache() = default;
    ~DataStreamContainerCache() override;
    bool Construct();

    // Under the entry lock.
    void Unlink(ContainerCacheEntry* entry);
    void LinkFront(ContainerCacheEntry* entry);
    void LinkBack(ContainerCacheEntry* entry);
    bool IsPage(const void* block) const;

    uint8_t* mpPageBlock = nullptr;
    FreePage* mpFreePages = nullptr;
    uint32_t mFreePageCount = 0;
    std::atomic<int32_t> mOverflowCount{0};

    ContainerCacheEntry mEntries[kEntryCount];
    ContainerCacheEntry* mpFront = nullptr;  // least recently used
    ContainerCacheEntry* mpBack = nullptr;   // most recently used
    uint32_t mLinkedCount = 0;

    Win32::CriticalSection mEntryLock{kLockSpinCount};
    Win32::CriticalSection mPageLock{kLockSpinCount};
};
