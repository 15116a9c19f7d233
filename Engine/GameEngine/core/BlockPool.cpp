#include "GameEngine/core/BlockPool.h"

#include "GameEngine/core/EngineHeap.h"

#include <cstring>
#include <new>

namespace {

constexpr uint32_t kPageAlignment = 16;
constexpr uint32_t kStorageAlignment = 32;
constexpr uint32_t kOverflowAlignment = 16;
constexpr int32_t kEndOfList = -1;
constexpr int32_t kStringCategory = -2;
constexpr int32_t kPoolCategory = -3;

// Free-block words: the next free index, then the marker.
uint32_t ReadWord(const uint8_t* at) {
    uint32_t value;
    std::memcpy(&value, at, sizeof(value));
    return value;
}

void WriteWord(uint8_t* at, uint32_t value) {
    std::memcpy(at, &value, sizeof(value));
}

uint8_t* NextIndexWord(uint8_t* block) { return block; }
uint8_t* MarkerWord(uint8_t* block) { return block + sizeof(uint32_t); }

bool PageHolds(const BlockPoolPage* page, const uint8_t* block) {
    const uintptr_t start = reinterpret_cast<uintptr_t>(page->storage);
    const uintptr_t end = start + uintptr_t(page->blockCount) * uintptr_t(page->blockSize);
    const uintptr_t at = reinterpret_cast<uintptr_t>(block);
    return page->storage && at >= start && at < end;
}

uint8_t* TakeBlock(BlockPoolPage* page) {
    uint8_t* block = page->storage + size_t(page->freeHead) * size_t(page->blockSize);
    page->freeHead = int32_t(ReadWord(NextIndexWord(block)));
    WriteWord(MarkerWord(block), 0);
    --page->freeCount;
    return block;
}

void PutBlock(BlockPoolPage* page, uint8_t* block, int32_t index) {
    WriteWord(NextIndexWord(block), uint32_t(page->freeHead));
    WriteWord(MarkerWord(block), BlockPool::kFreeMarker);
    page->freeHead = index;
    ++page->freeCount;
}

// Gives the page storage for `count` blocks, all chained on its free list.
bool GiveStorage(BlockPoolPage* page, int32_t count) {
    page->blockCount = count;
    const uint64_t bytes = uint64_t(count) * uint64_t(page->blockSize);
    if (count <= 0 || page->blockSize < BlockPool::kMinimumBlockSize || bytes > 0xFFFFFFFFull)
        page->storage = nullptr;
    else
        page->storage = static_cast<uint8_t*>(
            EngineHeap::AllocTagged(page->category, uint32_t(bytes), kStorageAlignment));
    if (!page->storage) {
        page->blockCount = 0;
        return false;
    }
    uint8_t* block = page->storage;
    for (int32_t i = 0; i < count; ++i, block += page->blockSize) {
        WriteWord(NextIndexWord(block), uint32_t(i + 1 < count ? i + 1 : kEndOfList));
        WriteWord(MarkerWord(block), BlockPool::kFreeMarker);
    }
    page->freeHead = 0;
    page->freeCount = count;
    return true;
}

} // namespace

// The process-wide lists: every pool in registration order, and the general
// pools by ascending block size. Built on first use and never destroyed, so
// pools can register and look each other up at any point of start-up or exit.
struct BlockPoolRegistry {
    Win32::CriticalSection lock{4000};
    uint32_t allCount = 0;
    BlockPool* allHead = nullptr;
    BlockPool* allTail = nullptr;
    uint32_t generalCount = 0;
    BlockPool* generalHead = nullptr;
    BlockPool* generalTail = nullptr;

    static BlockPoolRegistry& Get() {
        alignas(BlockPoolRegistry) static unsigned char storage[sizeof(BlockPoolRegistry)];
        static BlockPoolRegistry* const registry = new (storage) BlockPoolRegistry();
        return *registry;
    }

    void Add(BlockPool* pool) {
        Win32::ScopedLock guard(lock);
        pool->mpAllPrev = allTail;
        (allTail ? allTail->mpAllNext : allHead) = pool;
        allTail = pool;
        ++allCount;
        if (pool->mbGeneral)
            AddGeneral(pool);
    }

    // Before the first pool with strictly larger blocks, so equal sizes keep
    // their registration order.
    void AddGeneral(BlockPool* pool) {
        BlockPool* after = generalHead;
        while (after && after->mBlockSize <= pool->mBlockSize)
            after = after->mpGeneralNext;
        pool->mpGeneralNext = after;
        pool->mpGeneralPrev = after ? after->mpGeneralPrev : generalTail;
        (pool->mpGeneralPrev ? pool->mpGeneralPrev->mpGeneralNext : generalHead) = pool;
        (after ? after->mpGeneralPrev : generalTail) = pool;
        ++generalCount;
    }

    void Remove(BlockPool* pool) {
        Win32::ScopedLock guard(lock);
        (pool->mpAllPrev ? pool->mpAllPrev->mpAllNext : allHead) = pool->mpAllNext;
        (pool->mpAllNext ? pool->mpAllNext->mpAllPrev : allTail) = pool->mpAllPrev;
        --allCount;
        if (pool->mbGeneral) {
            (pool->mpGeneralPrev ? pool->mpGeneralPrev->mpGeneralNext : generalHead) = pool->mpGeneralNext;
            (pool->mpGeneralNext ? pool->mpGeneralNext->mpGeneralPrev : generalTail) = pool->mpGeneralPrev;
            --generalCount;
        }
        pool->mpAllPrev = pool->mpAllNext = pool->mpGeneralPrev = pool->mpGeneralNext = nullptr;
    }
};

namespace {

struct StaticPoolSpec {
    bool general;
    const char* name;
    int32_t blockSize;
    int32_t initialCount;
    int32_t growCount;
    int32_t category;
};

constexpr StaticPoolSpec kStaticPools[] = {
    {true, "Block8", 8, 256, 128, kStringCategory},
    {true, "Block12", 12, 32768, 8192, kStringCategory},
    {true, "Block20", 20, 8192, 2048, kStringCategory},
    {true, "Block24", 24, 8192, 2048, kStringCategory},
    {true, "Block32", 32, 4096, 1024, kStringCategory},
    {true, "Block40", 40, 16384, 4096, kStringCategory},
    {true, "Block48", 48, 8192, 2048, kStringCategory},
    {true, "Block64", 64, 4096, 1024, kStringCategory},
    {true, "Block80", 80, 1024, 512, kStringCategory},
    {true, "Block128", 128, 1024, 512, kStringCategory},
    {true, "Block160", 160, 4096, 1024, kStringCategory},
    {true, "Block256", 256, 4096, 1024, kStringCategory},
    {true, "Block512", 512, 32, 16, kStringCategory},
    {false, "FunctionBase", 16, 32768, 8192, kStringCategory},
    {false, "Agent", 208, 1024, 256, kPoolCategory},
    {false, "AnimationMixerBase", 56, 4096, 1024, kPoolCategory},
    {false, "AnimationMixerValueInfo", 36, 3072, 1024, kStringCategory},
    {false, "HandleObjectInfo", 88, 8192, 2048, kStringCategory},
    {false, "LightInstance", 280, 32, 64, kPoolCategory},
    {false, "LUAFunction", 20, 512, 32, kStringCategory},
    {false, "LUAPropertyKeyCallback", 48, 1024, 512, kStringCategory},
    {false, "PlaybackController", 168, 1024, 512, kStringCategory},
    {false, "PropertySet", 100, 8192, 2048, kStringCategory},
    {false, "PropertySet::KeyInfo", 56, 32768, 4096, kStringCategory},
    {false, "PropertySet::KeyCallbacks", 40, 32768, 4096, kStringCategory},
    {false, "RenderObject_Mesh", 880, 1024, 64, kStringCategory},
    {false, "ScriptObject", 40, 4096, 2048, kStringCategory},
    {false, "Selectable", 208, 1024, 128, kStringCategory},
    {false, "NavCam", 384, 64, 32, kStringCategory},
    {false, "Node", 120, 2048, 512, kPoolCategory},
    {false, "LightGroup", 152, 128, 32, kStringCategory},
    {false, "WeakPointerSlot", 8, 512, 256, kStringCategory},
};
constexpr size_t kStaticPoolCount = sizeof(kStaticPools) / sizeof(kStaticPools[0]);
static_assert(kStaticPoolCount == 32);

// The pools of the table, built on first use and never destroyed: a static
// object of any translation unit may still free a block into them at exit.
void EnsureStaticPools() {
    alignas(BlockPool) static unsigned char storage[kStaticPoolCount][sizeof(BlockPool)];
    static const bool built = [] {
        for (size_t i = 0; i < kStaticPoolCount; ++i) {
            const StaticPoolSpec& spec = kStaticPools[i];
            new (storage[i]) BlockPool(spec.general, spec.name, spec.blockSize, spec.initialCount,
                                       spec.growCount, spec.category);
        }
        return true;
    }();
    (void)built;
}

// Builds them during static initialisation too, so they exist before main.
const bool gStaticPoolsBuilt = (EnsureStaticPools(), true);

} // namespace

BlockPool::BlockPool(bool general, const char* name, int32_t blockSize, int32_t initialCount,
                     int32_t growCount, int32_t category)
    : mBlockSize(blockSize),
      mInitialCount(initialCount),
      mGrowCount(growCount),
      mCategory(category),
      mpName(name),
      mbGeneral(general) {
    BlockPoolRegistry::Get().Add(this);
    BlockPoolPage* page = CreatePage(initialCount);
    Win32::ScopedLock lock(mLock);
    if (page) {
        page->next = mpPages;
        mpPages = page;
    }
    mpFirstPage = page;
}

BlockPool::~BlockPool() {
    BlockPoolRegistry::Get().Remove(this);
    Win32::ScopedLock lock(mLock);
    while (BlockPoolPage* page = mpPages) {
        mpPages = page->next;
        DestroyPage(page);
    }
    mpFirstPage = mpHotPage = nullptr;
}

BlockPool* BlockPool::FindForSize(uint32_t size) {
    EnsureStaticPools();
    BlockPoolRegistry& registry = BlockPoolRegistry::Get();
    Win32::ScopedLock guard(registry.lock);
    for (BlockPool* pool = registry.generalHead; pool; pool = pool->mpGeneralNext) {
        if (pool->mBlockSize >= 0 && uint32_t(pool->mBlockSize) >= size)
            return pool;
    }
    return nullptr;
}

BlockPool* BlockPool::FindByName(const char* name) {
    if (!name)
        return nullptr;
    EnsureStaticPools();
    BlockPoolRegistry& registry = BlockPoolRegistry::Get();
    Win32::ScopedLock guard(registry.lock);
    for (BlockPool* pool = registry.allHead; pool; pool = pool->mpAllNext) {
        if (pool->mpName && std::strcmp(pool->mpName, name) == 0)
            return pool;
    }
    return nullptr;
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
    for (int32_t i = 0; block && i < page->blockCount; ++i, block += page->blockSize) {
        if (ReadWord(MarkerWord(block)) != kFreeMarker)
            ++inUse;
    }
    EngineHeap::Free(page->storage);
    page->~BlockPoolPage();
    EngineHeap::Free(page);
    return inUse;
}

BlockPoolPage* BlockPool::FindPageWithFreeBlock() const {
    for (BlockPoolPage* page = mpPages; page; page = page->next) {
        if (page->freeCount > 0)
            return page;
    }
    return nullptr;
}

BlockPoolPage* BlockPool::FindPageHolding(const uint8_t* block) const {
    if (mpHotPage && PageHolds(mpHotPage, block))
        return mpHotPage;
    for (BlockPoolPage* page = mpPages; page; page = page->next) {
        if (PageHolds(page, block))
            return page;
    }
    return nullptr;
}

void* BlockPool::Alloc(uint32_t size, const char*) {
    if (mBlockSize <= 0 || size > uint32_t(mBlockSize))
        return nullptr;
    Win32::ScopedLock lock(mLock);
    for (;;) {
        BlockPoolPage* page = mpHotPage;
        if (!page || page->freeCount == 0)
            page = FindPageWithFreeBlock();
        if (page) {
            mpHotPage = page;
            return TakeBlock(page);
        }
        if (mGrowCount <= 0)
            return EngineHeap::AllocTagged(mCategory, uint32_t(mBlockSize), kOverflowAlignment);
        BlockPoolPage* grown = CreatePage(mGrowCount);
        if (!grown)
            return nullptr;
        if (!grown->storage) {
            DestroyPage(grown);
            return nullptr;
        }
        grown->next = mpPages;
        mpPages = grown;
    }
}

bool BlockPool::Free(void* block) {
    if (!block)
        return false;
    uint8_t* const at = static_cast<uint8_t*>(block);
    Win32::ScopedLock lock(mLock);
    BlockPoolPage* const page = FindPageHolding(at);
    if (!page) {
        if (mGrowCount > 0)
            return false;
        EngineHeap::Free(block);   // an overflow block
        return true;
    }
    const uint32_t offset = uint32_t(at - page->storage);
    const uint32_t index = offset / uint32_t(page->blockSize);
    if (index * uint32_t(page->blockSize) != offset)
        return false;
    PutBlock(page, at, int32_t(index));
    mpHotPage = page;
    return true;
}

void BlockPool::ReleaseEmptyPages() {
    Win32::ScopedLock lock(mLock);
    BlockPoolPage** link = &mpPages;
    while (BlockPoolPage* page = *link) {
        if (page != mpFirstPage && page->freeCount == page->blockCount) {
            *link = page->next;
            if (mpHotPage == page)
                mpHotPage = nullptr;
            DestroyPage(page);
        } else {
            link = &page->next;
        }
    }
}

void BlockPool::ReleaseAllEmptyPages() {
    BlockPoolRegistry& registry = BlockPoolRegistry::Get();
    Win32::ScopedLock guard(registry.lock);
    for (BlockPool* pool = registry.allHead; pool; pool = pool->mpAllNext)
        pool->ReleaseEmptyPages();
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
    Win32::ScopedLock lock(mLock);
    uint32_t bytes = 0;
    for (const BlockPoolPage* page = mpPages; page; page = page->next)
        bytes += uint32_t(page->blockCount - page->freeCount) * uint32_t(page->blockSize);
    return bytes;
}

BlockPool* WeakPointerSlot::GetPool() {
    static BlockPool* const pool = [] {
        BlockPool* const named = BlockPool::FindByName("WeakPointerSlot");
        if (named && named->GetBlockSize() >= int32_t(sizeof(WeakPointerSlot)))
            return named;
        return BlockPool::FindForSize(sizeof(WeakPointerSlot));
    }();
    return pool;
}

WeakPointerSlot* WeakPointerSlot::Alloc(uint32_t size) {
    return static_cast<WeakPointerSlot*>(GetPool()->Alloc(size, "WeakPointerSlot"));
}

bool WeakPointerSlot::Free(WeakPointerSlot* slot) {
    return GetPool()->Free(slot);
}
