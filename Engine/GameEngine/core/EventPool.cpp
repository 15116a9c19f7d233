/*
 * Lends out reusable events through handles made of a block index and a slot. Acquire takes a free
 * slot from the newest block that has one and adds a block when all are full; Release resets the
 * event and links the slot back. Both work under the pool lock, while signalling and waiting reach
 * their block through an atomic table without it. Shutdown frees the blocks, so other pool calls
 * must have finished by then.
 */
#include "GameEngine/core/EventPool.h"

#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/core/Event.h"
#include "Platform/win32/Win32.h"

#include <atomic>
#include <new>

namespace {

constexpr uint32_t kPoolLockSpinCount = 4000;
constexpr int8_t kNoFreeSlot = -1;

// Free slots form a list threaded through mNextFree, starting at mFreeHead and ending in
// kNoFreeSlot. mTakenMask is a single byte, so a block can track at most eight slots.
struct EventPoolBlock {
    EventPoolBlock* mpPrev = nullptr;
    EventPoolBlock* mpNext = nullptr;
    EventBlock mEvents;
    int8_t mNextFree[EventPool::kEventsPerBlock];
    int8_t mFreeHead = 0;
    uint8_t mTakenMask = 0;    // one bit per slot handed out
    uint16_t mIndex;

    // Links every slot to the following one: 0 leads to 1, 1 to 2, and the last to kNoFreeSlot.
    explicit EventPoolBlock(uint16_t index) : mIndex(index) {
        for (int slot = 0; slot < EventPool::kEventsPerBlock; ++slot)
            mNextFree[slot] = slot + 1 < EventPool::kEventsPerBlock ? int8_t(slot + 1) : kNoFreeSlot;
    }
};

struct EventPoolState {
    Win32::CriticalSection mLock{kPoolLockSpinCount};
    EventPoolBlock* mpHead = nullptr;   // newest block first
    EventPoolBlock* mpTail = nullptr;
    int32_t mListCount = 0;
    // Written under the lock once per block; read without it.
    std::atomic<EventPoolBlock*> mBlocks[EventPool::kMaxBlocks] = {};
    // Only grows while the pool lives. Blocks are not removed before Shutdown, so an index stored
    // in a handle keeps naming the same block.
    int32_t mNextIndex = 0;
};

std::atomic<EventPoolState*> gpPool{nullptr};

// The block a handle names, or null when it does not exist.
EventPoolBlock* FindBlock(EventHandle handle) {
    // Acquire ordering pairs with the release stores in Initialize and MakeBlock, so a non-null
    // pointer leads to a fully constructed object.
    EventPoolState* const pool = gpPool.load(std::memory_order_acquire);
    if (!pool || handle.block >= EventPool::kMaxBlocks)
        return nullptr;
    return pool->mBlocks[handle.block].load(std::memory_order_acquire);
}

// Null when the table is full or the heap fails. Called under the lock.
EventPoolBlock* MakeBlock(EventPoolState& pool) {
    if (pool.mNextIndex >= EventPool::kMaxBlocks)
        return nullptr;
    void* const memory = EngineHeap::Alloc(sizeof(EventPoolBlock), 16);
    if (!memory)
        return nullptr;
    auto* const block = new (memory) EventPoolBlock(uint16_t(pool.mNextIndex));
    // Published only after construction, because lock-free readers may look up this entry at any
    // moment.
    pool.mBlocks[pool.mNextIndex].store(block, std::memory_order_release);
    ++pool.mNextIndex;

    block->mpNext = pool.mpHead;
    if (pool.mpHead)
        pool.mpHead->mpPrev = block;
    else
        pool.mpTail = block;
    pool.mpHead = block;
    ++pool.mListCount;
    return block;
}

} // namespace

void EventBlock::Set(int index) {
    if (Event* const event = Find(index))
        event->Set();
}

void EventBlock::Reset(int index) {
    if (Event* const event = Find(index))
        event->Reset();
}

void EventBlock::Wait(int index) {
    if (Event* const event = Find(index))
        event->Wait();
}

bool EventBlock::TimedWait(int index, uint32_t milliseconds) {
    Event* const event = Find(index);
    // A missing event counts as signalled, so a caller does not sit out a timeout for something
    // that cannot be set.
    return !event || event->TimedWait(milliseconds);
}

bool EventBlock::IsSignalled(int index) {
    Event* const event = Find(index);
    return !event || event->IsSignalled();
}

// Repeated calls keep the existing pool. If the allocation fails the pointer stays null, and
// Acquire then answers with a default handle.
void EventPool::Initialize() {
    if (gpPool.load(std::memory_order_acquire))
        return;
    void* const memory = EngineHeap::Alloc(sizeof(EventPoolState), alignof(EventPoolState));
    if (!memory)
        return;
    gpPool.store(new (memory) EventPoolState, std::memory_order_release);
}

bool EventPool::IsInitialized() {
    return gpPool.load(std::memory_order_acquire) != nullptr;
}

void EventPool::Shutdown() {
    // Detaching the pool first makes later calls see none, and a second Shutdown finds nothing to
    // free.
    EventPoolState* const pool = gpPool.exchange(nullptr, std::memory_order_acq_rel);
    if (!pool)
        return;
    EventPoolBlock* block = pool->mpHead;
    while (block) {
        // The link must be read before the block holding it is freed.
        EventPoolBlock* const next = block->mpNext;
        block->~EventPoolBlock();
        EngineHeap::Free(block);
        block = next;
    }
    pool->~EventPoolState();
    EngineHeap::Free(pool);
}

EventHandle EventPool::Acquire() {
    EventHandle handle;
    EventPoolState* const pool = gpPool.load(std::memory_order_acquire);
    if (!pool)
        return handle;

    Win32::ScopedLock lock(pool->mLock);
    // Full blocks stay in the list, so the search steps over them.
    EventPoolBlock* block = pool->mpHead;
    while (block && block->mFreeHead == kNoFreeSlot)
        block = block->mpNext;
    if (!block)
        block = MakeBlock(*pool);
    if (!block)
        return handle;

    // Pops the head of the free list. In a new block the first call takes slot 0 and leaves mask
    // 0x01; the next takes slot 1 and leaves 0x03.
    const int8_t slot = block->mFreeHead;
    block->mFreeHead = block->mNextFree[slot];
    block->mNextFree[slot] = kNoFreeSlot;
    block->mTakenMask |= uint8_t(1u << slot);
    handle.block = block->mIndex;
    handle.slot = uint16_t(slot);
    return handle;
}

void EventPool::Release(EventHandle& handle) {
    EventPoolState* const pool = gpPool.load(std::memory_order_acquire);
    if (pool && handle.block < kMaxBlocks && handle.slot < kEventsPerBlock) {
        Win32::ScopedLock lock(pool->mLock);
        EventPoolBlock* const block = pool->mBlocks[handle.block].load(std::memory_order_relaxed);
        const uint8_t bit = uint8_t(1u << handle.slot);
        // A slot that is already free (a stale copy of a released handle)
        // must not be linked twice.
        if (block && (block->mTakenMask & bit)) {
            // Resetting before the slot is linked back means its next owner does not start with an
            // old signal.
            block->mEvents.Reset(handle.slot);
            // Pushed at the head, so the slot released last is the first this block hands out
            // again.
            block->mNextFree[handle.slot] = block->mFreeHead;
            block->mFreeHead = int8_t(handle.slot);
            block->mTakenMask &= uint8_t(~bit);
        }
    }
    // Cleared even when nothing was released, so the caller's handle no longer names a slot.
    handle.Clear();
}

void EventPool::Signal(EventHandle handle) {
    if (EventPoolBlock* const block = FindBlock(handle))
        block->mEvents.Set(handle.slot);
}

void EventPool::Reset(EventHandle handle) {
    if (EventPoolBlock* const block = FindBlock(handle))
        block->mEvents.Reset(handle.slot);
}

// Blocks without holding the pool lock; otherwise no thread could acquire or release a slot during
// the wait. Returns at once when the block does not exist.
void EventPool::Wait(EventHandle handle) {
    if (EventPoolBlock* const block = FindBlock(handle))
        block->mEvents.Wait(handle.slot);
}

bool EventPool::TimedWait(EventHandle handle, uint32_t milliseconds) {
    EventPoolBlock* const block = FindBlock(handle);
    return !block || block->mEvents.TimedWait(handle.slot, milliseconds);
}

// True for a handle whose block does not exist, matching TimedWait.
bool EventPool::IsSignalled(EventHandle handle) {
    EventPoolBlock* const block = FindBlock(handle);
    return !block || block->mEvents.IsSignalled(handle.slot);
}

int EventPool::GetBlockCount() {
    EventPoolState* const pool = gpPool.load(std::memory_order_acquire);
    if (!pool)
        return 0;
    Win32::ScopedLock lock(pool->mLock);
    // The next index equals the number of blocks, since each new block takes one index and none is
    // given back.
    return pool->mNextIndex;
}
