#include "GameEngine/core/BlockPoolInternal.h"

#include "GameEngine/core/EngineHeap.h"

#include <cstring>

using namespace BlockPoolDetail;

namespace {

constexpr uint32_t kOverflowAlignment = 16;
constexpr uint32_t kRefillCount = 16;         // taken from the pages when the stack is empty
constexpr uint32_t kFlushCount = 16;          // given back when it is full

// Constant-initialised and trivially destructible: reached without a guard,
// and still readable while the thread's other thread-local objects end.
constinit thread_local ThreadBlockCache tBlockCache;

// Gives the thread's cached blocks back when the thread ends.
struct ThreadBlockCacheReaper {
    void Arm() {}
    ~ThreadBlockCacheReaper();
};
thread_local ThreadBlockCacheReaper tBlockCacheReaper;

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

} // namespace

// Lists the calling thread's cache on its first use; false once the
// thread has ended, when its blocks go straight to the pages.
bool BlockPoolRegistry::ListThread(ThreadBlockCache& cache) {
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

void BlockPoolRegistry::EndThread(ThreadBlockCache& cache) {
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

} // namespace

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
    ++mFreeInPages;
    mpHotPage = entry->page;
    return true;
}
