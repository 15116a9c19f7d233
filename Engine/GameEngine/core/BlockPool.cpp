#include "GameEngine/core/BlockPool.h"

#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/core/FunctionBase.h"

#include <cstring>
#include <new>

namespace {

constexpr uint32_t kPageAlignment = 16;
constexpr uint32_t kTableAlignment = 16;
constexpr uint32_t kFirstTableCapacity = 4;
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

// Unlinks the page's first free block; it keeps its marker until handed out.
uint8_t* UnlinkBlock(BlockPoolPage* page) {
    uint8_t* block = page->storage + size_t(page->freeHead) * size_t(page->blockSize);
    page->freeHead = int32_t(ReadWord(NextIndexWord(block)));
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

// Offsets inside a page are below 2^32, where multiplying by
// ceil(2^64 / size) gives both the quotient (high half) and divisibility
// (low half below the reciprocal).
uint64_t ReciprocalOf(int32_t blockSize) {
    return blockSize >= BlockPool::kMinimumBlockSize ? ~uint64_t(0) / uint64_t(blockSize) + 1 : 0;
}

bool IsMultiple(uint64_t offset, uint64_t reciprocal) {
    return offset * reciprocal < reciprocal;
}

uint32_t QuotientOf(uint64_t offset, uint64_t reciprocal) {
    return uint32_t((unsigned __int128)offset * reciprocal >> 64);
}

// ---- Per-thread block caches --------------------------------------------

constexpr uint32_t kCachedPoolCount = BlockPool::kCacheSlots;
constexpr uint32_t kCacheCapacity = 32;       // blocks per thread and pool
constexpr uint32_t kRefillCount = 16;         // taken from the pages when the stack is empty
constexpr uint32_t kFlushCount = 16;          // given back when it is full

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

// Constant-initialised and trivially destructible: reached without a guard,
// and still readable while the thread's other thread-local objects end.
constinit thread_local ThreadBlockCache tBlockCache;

// Gives the thread's cached blocks back when the thread ends.
struct ThreadBlockCacheReaper {
    void Arm() {}
    ~ThreadBlockCacheReaper();
};
thread_local ThreadBlockCacheReaper tBlockCacheReaper;

// The storage range of one page.
struct PageRangeEntry {
    std::atomic<uintptr_t> start;
    std::atomic<uintptr_t> bytes;
    BlockPoolPage* page;   // read under the pool's lock only
};

} // namespace

// The page ranges of a pool sorted by address, followed by `capacity`
// entries. A full table is replaced by one twice as large; the old one stays
// readable (a Free may still be reading it) on the `retired` chain until the
// pool ends, which costs at most as much again as the current table.
struct BlockPoolPageTable {
    uint32_t capacity;
    std::atomic<uint32_t> count;
    BlockPoolPageTable* retired;

    PageRangeEntry* Entries() { return reinterpret_cast<PageRangeEntry*>(this + 1); }
    const PageRangeEntry* Entries() const { return reinterpret_cast<const PageRangeEntry*>(this + 1); }
};
static_assert(sizeof(BlockPoolPageTable) % alignof(PageRangeEntry) == 0);

namespace {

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

// True when `at` starts a block of one of the table's pages. Without the
// pool's lock: a table changing meanwhile (odd or moved version) answers
// false and the caller takes the lock.
inline __attribute__((always_inline)) bool IsBlockStartWithoutLock(const std::atomic<uint32_t>& version,
                                                                  const std::atomic<BlockPoolPageTable*>& current,
                                                                  uint64_t reciprocal, uintptr_t at) {
    const uint32_t before = version.load(std::memory_order_acquire);
    const BlockPoolPageTable* const table = current.load(std::memory_order_acquire);
    uint64_t offset = 0;
    const bool hit = table && FindRange(table, at, &offset) && IsMultiple(offset, reciprocal);
    return hit && (before & 1) == 0 && version.load(std::memory_order_relaxed) == before;
}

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
    BlockPool* cachedPools[kCachedPoolCount] = {};
    ThreadBlockCache* threads = nullptr;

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
        if (pool->mBlockReciprocal != 0 && usedCacheSlots != ~uint64_t(0)) {
            const uint32_t slot = uint32_t(__builtin_ctzll(~usedCacheSlots));
            usedCacheSlots |= uint64_t(1) << slot;
            cachedPools[slot] = pool;
            pool->mCacheIndex = slot;
        }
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
        // No thread may keep a block of the pool once its pages are gone.
        if (const uint32_t slot = pool->mCacheIndex; slot != BlockPool::kNoCache) {
            for (ThreadBlockCache* thread = threads; thread; thread = thread->next)
                thread->stacks[slot].count.store(0, std::memory_order_relaxed);
            cachedPools[slot] = nullptr;
            usedCacheSlots &= ~(uint64_t(1) << slot);
            pool->mCacheIndex = BlockPool::kNoCache;
        }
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

    // Lists the calling thread's cache on its first use; false once the
    // thread has ended, when its blocks go straight to the pages.
    bool ListThread(ThreadBlockCache& cache) {
        if (cache.state == ThreadBlockCache::eListed)
            return true;
        if (cache.state == ThreadBlockCache::eEnded)
            return false;
        {
            Win32::ScopedLock guard(lock);
            cache.prev = nullptr;
            cache.next = threads;
            if (threads)
                threads->prev = &cache;
            threads = &cache;
            for (uint32_t slot = 0; slot < kCachedPoolCount; ++slot)
                cache.stacks[slot].limit = kCacheCapacity;
            cache.state = ThreadBlockCache::eListed;
        }
        tBlockCacheReaper.Arm();   // the first use constructs the reaper and arms its destructor
        return true;
    }

    void EndThread(ThreadBlockCache& cache) {
        Win32::ScopedLock guard(lock);
        if (cache.state == ThreadBlockCache::eListed) {
            for (uint32_t slot = 0; slot < kCachedPoolCount; ++slot) {
                BlockStack& stack = cache.stacks[slot];
                const uint32_t count = stack.count.load(std::memory_order_relaxed);
                if (count != 0 && cachedPools[slot])
                    cachedPools[slot]->ReturnToPages(cache.blocks[slot], count);
                stack.count.store(0, std::memory_order_relaxed);
            }
            (cache.prev ? cache.prev->next : threads) = cache.next;
            if (cache.next)
                cache.next->prev = cache.prev;
            cache.next = cache.prev = nullptr;
        }
        for (BlockStack& stack : cache.stacks)
            stack.limit = 0;
        cache.state = ThreadBlockCache::eEnded;
    }

    // Blocks of the pool sitting in the listed threads' caches.
    uint64_t CountCachedBlocks(const BlockPool* pool) {
        uint64_t count = 0;
        if (pool->mCacheIndex != BlockPool::kNoCache) {
            for (const ThreadBlockCache* thread = threads; thread; thread = thread->next)
                count += thread->stacks[pool->mCacheIndex].count.load(std::memory_order_relaxed);
        }
        return count;
    }
};

ThreadBlockCacheReaper::~ThreadBlockCacheReaper() {
    BlockPoolRegistry::Get().EndThread(tBlockCache);
}

namespace {

// The calling thread's stack for a pool slot, listing the thread on its first
// use; null for a pool without a slot and on a thread that has ended.
BlockStack* CallingThreadStack(uint32_t slot) {
    if (slot >= kCachedPoolCount || !BlockPoolRegistry::Get().ListThread(tBlockCache))
        return nullptr;
    return &tBlockCache.stacks[slot];
}

struct StaticPoolEntry {
    bool general;
    const char* name;
    int32_t blockSize;
    int32_t initialCount;
    int32_t growCount;
    int32_t category;
};

constexpr StaticPoolEntry kStaticPools[] = {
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
    {false, "FunctionBase", int32_t(kMethodCallbackSize), 32768, 8192, kStringCategory},
    {false, "Agent", int32_t(kAgentBlockSize), 1024, 256, kPoolCategory},
    {false, "AnimationMixerBase", 56, 4096, 1024, kPoolCategory},
    {false, "AnimationMixerValueInfo", 36, 3072, 1024, kStringCategory},
    {false, "HandleObjectInfo", int32_t(kHandleObjectInfoBlockSize), 8192, 2048, kStringCategory},
    {false, "LightInstance", 280, 32, 64, kPoolCategory},
    {false, "LUAFunction", int32_t(kLUAFunctionBlockSize), 512, 32, kStringCategory},
    {false, "LUAPropertyKeyCallback", int32_t(kLUAPropertyKeyCallbackBlockSize), 1024, 512, kStringCategory},
    {false, "PlaybackController", 168, 1024, 512, kStringCategory},
    {false, "PropertySet", int32_t(kPropertySetBlockSize), 8192, 2048, kStringCategory},
    {false, "KeyInfo", int32_t(kPropertyKeyInfoBlockSize), 32768, 4096, kStringCategory},
    {false, "KeyCallbacks", int32_t(kKeyCallbacksBlockSize), 32768, 4096, kStringCategory},
    {false, "RenderObject_Mesh", 880, 1024, 64, kStringCategory},
    {false, "ScriptObject", int32_t(kScriptObjectBlockSize), 4096, 2048, kStringCategory},
    {false, "Selectable", 208, 1024, 128, kStringCategory},
    {false, "NavCam", 384, 64, 32, kStringCategory},
    {false, "Node", int32_t(kNodeBlockSize), 2048, 512, kPoolCategory},
    {false, "LightGroup", 152, 128, 32, kStringCategory},
    // A named pool's blocks are its class's size; the classes that do not
    // exist yet keep the sizes above until they land.
    {false, "WeakPointerSlot", int32_t(sizeof(WeakPointerSlot)), 512, 256, kStringCategory},
};
constexpr size_t kStaticPoolCount = sizeof(kStaticPools) / sizeof(kStaticPools[0]);
static_assert(kStaticPoolCount == 32);

// The pools of the table, built on first use and never destroyed: a static
// object of any translation unit may still free a block into them at exit.
void EnsureStaticPools() {
    alignas(BlockPool) static unsigned char storage[kStaticPoolCount][sizeof(BlockPool)];
    static const bool built = [] {
        for (size_t i = 0; i < kStaticPoolCount; ++i) {
            const StaticPoolEntry& entry = kStaticPools[i];
            new (storage[i]) BlockPool(entry.general, entry.name, entry.blockSize, entry.initialCount,
                                       entry.growCount, entry.category);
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

// Pushes a page with storage on the list and enters its range in the table;
// false when the table cannot grow (the page is then not listed).
bool BlockPool::AddPage(BlockPoolPage* page) {
    if (page->storage) {
        BlockPoolPageTable* table = mpPageTable.load(std::memory_order_relaxed);
        const uint32_t count = table ? table->count.load(std::memory_order_relaxed) : 0;
        const uintptr_t start = reinterpret_cast<uintptr_t>(page->storage);
        if (!table || count == table->capacity) {
            BlockPoolPageTable* const larger =
                CreateTable(mCategory, table ? table->capacity * 2 : kFirstTableCapacity);
            if (!larger)
                return false;
            uint32_t to = 0;
            for (uint32_t from = 0; from < count; ++from) {
                const PageRangeEntry& entry = table->Entries()[from];
                if (to == from && entry.start.load(std::memory_order_relaxed) > start)
                    SetEntry(larger->Entries()[to++], page);
                CopyEntry(larger->Entries()[to++], entry);
            }
            if (to == count)
                SetEntry(larger->Entries()[to], page);
            larger->count.store(count + 1, std::memory_order_relaxed);
            larger->retired = table;
            BeginTableWrite();
            mpPageTable.store(larger, std::memory_order_release);
            EndTableWrite();
        } else {
            PageRangeEntry* const entries = table->Entries();
            BeginTableWrite();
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
    for (; at + 1 < count; ++at)
        CopyEntry(entries[at], entries[at + 1]);
    table->count.store(count - 1, std::memory_order_release);
    EndTableWrite();
}

void BlockPool::BeginTableWrite() {
    mTableVersion.store(mTableVersion.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
}

void BlockPool::EndTableWrite() {
    mTableVersion.store(mTableVersion.load(std::memory_order_relaxed) + 1, std::memory_order_release);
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
            page = FindPageWithFreeBlock();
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
        }
        mpHotPage = page;
        blocks[taken++] = UnlinkBlock(page);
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
        mpHotPage = entry->page;
    }
}

void BlockPool::ReturnCallingThreadCache() {
    if (mCacheIndex == kNoCache || tBlockCache.state != ThreadBlockCache::eListed)
        return;
    BlockStack& stack = tBlockCache.stacks[mCacheIndex];
    const uint32_t count = stack.count.load(std::memory_order_relaxed);
    if (count == 0)
        return;
    ReturnToPages(tBlockCache.blocks[mCacheIndex], count);
    stack.count.store(0, std::memory_order_relaxed);
}

// A pool without a slot finds its stack empty and takes the slow path.
void* BlockPool::Alloc(uint32_t size, const char*) {
    const uint32_t slot = mCacheIndex;
    BlockStack& stack = tBlockCache.stacks[slot];
    const uint32_t count = stack.count.load(std::memory_order_relaxed);
    if (count != 0 && size <= uint32_t(mBlockSize)) [[likely]] {
        uint8_t* const block = tBlockCache.blocks[slot][count - 1];
        stack.count.store(count - 1, std::memory_order_relaxed);
        WriteWord(MarkerWord(block), 0);
        return block;
    }
    return AllocSlow(size);
}

__attribute__((noinline)) void* BlockPool::AllocSlow(uint32_t size) {
    if (mBlockSize <= 0 || size > uint32_t(mBlockSize))
        return nullptr;
    BlockStack* const stack = CallingThreadStack(mCacheIndex);
    uint8_t** const cached = stack ? tBlockCache.blocks[mCacheIndex] : nullptr;
    Win32::ScopedLock lock(mLock);
    if (stack) {
        // Normally empty here; a block cached meanwhile is used first.
        const uint32_t count = stack->count.load(std::memory_order_relaxed);
        if (count != 0) {
            uint8_t* const block = cached[count - 1];
            stack->count.store(count - 1, std::memory_order_relaxed);
            WriteWord(MarkerWord(block), 0);
            return block;
        }
    }
    uint8_t* taken[kRefillCount];
    const uint32_t count = TakeFromPages(taken, stack ? kRefillCount : 1);
    if (count == 0) {
        if (mGrowCount > 0)
            return nullptr;
        return EngineHeap::AllocTagged(mCategory, uint32_t(mBlockSize), kOverflowAlignment);
    }
    // The first block taken is handed out; the next ones come off the stack in page order.
    if (stack) {
        for (uint32_t i = 1; i < count; ++i)
            cached[count - 1 - i] = taken[i];
        stack->count.store(count - 1, std::memory_order_relaxed);
    }
    WriteWord(MarkerWord(taken[0]), 0);
    return taken[0];
}

namespace {

// Pushes a block known to be the pool's on the calling thread's stack for the
// slot; false when the stack is full, the thread is not listed or the pool
// has no slot.
inline __attribute__((always_inline)) bool PushOnCallingThread(uint32_t slot, uint8_t* block) {
    BlockStack& stack = tBlockCache.stacks[slot];
    const uint32_t count = stack.count.load(std::memory_order_relaxed);
    if (count >= stack.limit) [[unlikely]]
        return false;
    WriteWord(MarkerWord(block), BlockPool::kFreeMarker);
    tBlockCache.blocks[slot][count] = block;
    stack.count.store(count + 1, std::memory_order_relaxed);
    return true;
}

} // namespace

bool BlockPool::Free(void* block) {
    uint8_t* const at = static_cast<uint8_t*>(block);
    const uintptr_t offset = reinterpret_cast<uintptr_t>(at) - mFirstStorage;
    if (offset >= mFirstStorageBytes) [[unlikely]]
        return FreeOutsideFirstPage(at);
    if (IsMultiple(offset, mBlockReciprocal) && PushOnCallingThread(mCacheIndex, at)) [[likely]]
        return true;
    return FreeSlow(at);
}

// Null lies in no page either.
__attribute__((noinline)) bool BlockPool::FreeOutsideFirstPage(uint8_t* at) {
    if (IsBlockStartWithoutLock(mTableVersion, mpPageTable, mBlockReciprocal, reinterpret_cast<uintptr_t>(at)) &&
        PushOnCallingThread(mCacheIndex, at))
        return true;
    return FreeSlow(at);
}

__attribute__((noinline)) bool BlockPool::FreeSlow(uint8_t* at) {
    if (!at)
        return false;
    BlockStack* const stack = CallingThreadStack(mCacheIndex);
    uint8_t** const cached = stack ? tBlockCache.blocks[mCacheIndex] : nullptr;
    Win32::ScopedLock lock(mLock);
    const BlockPoolPageTable* const table = mpPageTable.load(std::memory_order_relaxed);
    uint64_t offset = 0;
    const PageRangeEntry* const entry = table ? FindRange(table, reinterpret_cast<uintptr_t>(at), &offset) : nullptr;
    if (!entry) {
        if (mGrowCount > 0)
            return false;
        EngineHeap::Free(at);   // an overflow block
        return true;
    }
    if (!IsMultiple(offset, mBlockReciprocal))
        return false;
    if (stack) {
        uint32_t count = stack->count.load(std::memory_order_relaxed);
        if (count >= kCacheCapacity) {
            // The oldest half goes back; the recently freed stay on top.
            ReturnToPages(cached, kFlushCount);
            std::memmove(cached, cached + kFlushCount, (count - kFlushCount) * sizeof(uint8_t*));
            count -= kFlushCount;
        }
        WriteWord(MarkerWord(at), kFreeMarker);
        cached[count] = at;
        stack->count.store(count + 1, std::memory_order_relaxed);
        return true;
    }
    PutBlock(entry->page, at, int32_t(QuotientOf(offset, mBlockReciprocal)));
    mpHotPage = entry->page;
    return true;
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
