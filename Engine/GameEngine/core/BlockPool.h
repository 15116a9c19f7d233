#pragma once

// Fixed-size block pools. A pool hands out blocks of one size from pages it
// takes from the engine heap, keeps a free list inside each page and adds a
// page of growCount blocks when every page is full. Thirteen general pools
// ("Block8" to "Block512") serve requests by size; the named pools serve one
// class each. All of them exist before any code can ask for them.

#include "Platform/win32/Win32.h"

#include <cstdint>

// One page of a pool: blockCount blocks of blockSize bytes in `storage`.
// A free block holds the index of the next free block (-1 ends the list) in
// its first word and kFreeMarker in its second; a block handed out has 0 there.
struct BlockPoolPage {
    BlockPoolPage* next = nullptr;
    int32_t freeHead = -1;
    int32_t blockSize = 0;
    int32_t category = 0;
    bool ownsStorage = true;
    int32_t blockCount = 0;
    int32_t freeCount = 0;
    uint8_t* storage = nullptr;
};

class BlockPool {
public:
    static constexpr uint32_t kFreeMarker = 0x12345678;
    // A block must hold the free-list link and the marker.
    static constexpr int32_t kMinimumBlockSize = 8;
    static constexpr uint32_t kLargestGeneralBlock = 512;

    // Registers the pool and makes its first page of initialCount blocks.
    // growCount 0: the pool never grows and serves overflow from the engine
    // heap. The name must outlive the pool (a string literal).
    BlockPool(bool general, const char* name, int32_t blockSize, int32_t initialCount,
              int32_t growCount, int32_t category);
    ~BlockPool();
    BlockPool(const BlockPool&) = delete;
    BlockPool& operator=(const BlockPool&) = delete;

    // First general pool in size order whose blocks hold `size` bytes; null above 512.
    static BlockPool* FindForSize(uint32_t size);
    // The registered pool with this name, or null.
    static BlockPool* FindByName(const char* name);

    // A block of the pool's size, or null when no page can be had. Requests
    // larger than the block size are refused (null); the tag is informational.
    void* Alloc(uint32_t size, const char* tag = nullptr);
    // False when the block lies in none of the pool's pages (or not on a block
    // boundary) and the pool grows; a pool that never grows gives such blocks
    // to the engine heap (its overflow blocks) and answers true.
    bool Free(void* block);

    // Gives back every page but the pool's first whose blocks are all free.
    void ReleaseEmptyPages();
    static void ReleaseAllEmptyPages();

    uint32_t GetPageCount();
    uint32_t GetCapacityBytes();
    uint32_t GetUsedBytes();

    int32_t GetBlockSize() const { return mBlockSize; }
    int32_t GetInitialCount() const { return mInitialCount; }
    int32_t GetGrowCount() const { return mGrowCount; }
    int32_t GetCategory() const { return mCategory; }
    const char* GetName() const { return mpName; }
    bool IsGeneral() const { return mbGeneral; }

private:
    friend struct BlockPoolRegistry;

    BlockPoolPage* CreatePage(int32_t count);
    static uint32_t DestroyPage(BlockPoolPage* page);
    BlockPoolPage* FindPageWithFreeBlock() const;
    BlockPoolPage* FindPageHolding(const uint8_t* block) const;

    BlockPool* mpAllPrev = nullptr;
    BlockPool* mpAllNext = nullptr;
    BlockPool* mpGeneralPrev = nullptr;
    BlockPool* mpGeneralNext = nullptr;
    Win32::CriticalSection mLock{4000};
    BlockPoolPage* mpPages = nullptr;
    int32_t mBlockSize;
    int32_t mInitialCount;
    int32_t mGrowCount;
    int32_t mCategory;
    const char* mpName;
    bool mbGeneral;
    // The page made at construction; never given back while the pool lives.
    BlockPoolPage* mpFirstPage = nullptr;
    // The page the last block was taken from or returned to: tried first.
    BlockPoolPage* mpHotPage = nullptr;
};

class WeakPointerID;

// The shared slot of an object's weak references.
struct WeakPointerSlot {
    WeakPointerID* object;
    uint32_t count;

    // A slot from the "WeakPointerSlot" pool, or from the general pool of the
    // slot's size where the slot does not fit that pool's blocks.
    static WeakPointerSlot* Alloc(uint32_t size);
    static bool Free(WeakPointerSlot* slot);
    static BlockPool* GetPool();
};
