/*
 * Serves aligned blocks by taking raw memory somewhat larger than the request and placing a header
 * just below the address handed out. That header records where the raw memory began, so freeing
 * needs nothing but the block pointer. One lock covers the pool, the usage counters and the links
 * of the owner lists. Initialize has to succeed first; while the state is missing, allocation
 * gives null and freeing does nothing. The two small classes at the end only decide when a block
 * goes back through Free.
 */
#include "GameEngine/core/AsyncHeap.h"

#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/core/TlsfHeap.h"
#include "Platform/win32/Win32.h"

#include <algorithm>
#include <bit>
#include <new>

namespace {

constexpr uint32_t kHeapId = 0;

struct AsyncHeapState {
    Win32::CriticalSection lock{AsyncHeap::kSpinCount};
    TlsfHeap heap;
    uint8_t* pBlock = nullptr;
    uint32_t poolPeak = 0;
    // Counts raw sizes, so header and alignment padding are included, not just the bytes callers
    // asked for.
    uint64_t fallbackBytes = 0;
    uint64_t fallbackPeak = 0;
};

AsyncHeapState* gpAsyncHeap = nullptr;

// Plain pointer arithmetic without any check: the block must be one this heap handed out, or the
// header read here is garbage.
AsyncHeapBlockHeader* HeaderOf(void* block) {
    return reinterpret_cast<AsyncHeapBlockHeader*>(static_cast<uint8_t*>(block) - AsyncHeap::kHeaderSize);
}

// Newest at the head.
void LinkAtHead(AsyncHeapOwnerList* owner, AsyncHeapBlockHeader* header) {
    header->mpOwner = owner;
    header->mpPrev = nullptr;
    header->mpNext = owner->mpHead;
    if (owner->mpHead)
        owner->mpHead->mpPrev = header;
    else
        owner->mpTail = header;
    owner->mpHead = header;
    ++owner->mCount;
}

// A null neighbour means the header is at that end of the list, so the owner's head or tail moves
// instead. Clearing the links afterwards makes a second call return at the owner test.
void Unlink(AsyncHeapBlockHeader* header) {
    AsyncHeapOwnerList* const owner = header->mpOwner;
    if (!owner)
        return;
    if (header->mpPrev)
        header->mpPrev->mpNext = header->mpNext;
    else
        owner->mpHead = header->mpNext;
    if (header->mpNext)
        header->mpNext->mpPrev = header->mpPrev;
    else
        owner->mpTail = header->mpPrev;
    --owner->mCount;
    header->mpOwner = nullptr;
    header->mpNext = header->mpPrev = nullptr;
}

// Caller holds the lock.
void FreeLocked(AsyncHeapState* state, AsyncHeapBlockHeader* header) {
    // The header lies inside the raw memory, so unlinking and reading its fields must come before
    // that memory is given back.
    Unlink(header);
    void* const raw = header->mpRaw;
    // The address alone tells the origin: whatever lies outside the pool came from the engine heap
    // and was added to fallbackBytes, so it is subtracted again here.
    if (state->heap.Contains(raw)) {
        state->heap.Free(raw);
    } else {
        state->fallbackBytes -= header->mRawSize;
        EngineHeap::Free(raw);
    }
}

// Reads the heap's state under its lock; `absent` when there is no heap.
template <typename T, typename Read>
T ReadLocked(T absent, Read read) {
    AsyncHeapState* const state = gpAsyncHeap;
    if (!state)
        return absent;
    Win32::ScopedLock lock(state->lock);
    return read(*state);
}

} // namespace

uint32_t AsyncHeap::RawSizeFor(uint32_t size, uint32_t alignment) {
    alignment = std::max(alignment, kMinAlignment);
    // The sum is made in 64 bits so that it cannot wrap before the range test. With 8-byte
    // pointers the header is 40 bytes, so size 100 at alignment 16 gives 100 + 16 + 39 = 155. A
    // real result is never 0, which leaves 0 free to mean too large.
    const uint64_t raw = uint64_t(size) + alignment + (kHeaderSize - 1);
    return raw > UINT32_MAX ? 0 : uint32_t(raw);
}

const AsyncHeapBlockHeader* AsyncHeap::GetHeader(const void* block) {
    return block ? HeaderOf(const_cast<void*>(block)) : nullptr;
}

bool AsyncHeap::Initialize() {
    if (gpAsyncHeap)
        return true;
    void* const memory = EngineHeap::Alloc(sizeof(AsyncHeapState), alignof(AsyncHeapState));
    if (!memory)
        return false;
    AsyncHeapState* const state = new (memory) AsyncHeapState;
    state->pBlock = static_cast<uint8_t*>(EngineHeap::AllocTagged(eErrorAlloc, kPoolSize, kPoolAlignment));
    if (!state->pBlock || !state->heap.Init(kHeapId, state->pBlock, state->pBlock + kPoolSize)) {
        EngineHeap::Free(state->pBlock);
        state->~AsyncHeapState();
        EngineHeap::Free(memory);
        return false;
    }
    // Starts from what the freshly made pool already reports as in use, since later updates only
    // ever raise the peak.
    state->poolPeak = state->heap.GetBytesInUse();
    // Published only once the pool is usable, so a failed attempt leaves no heap behind and
    // Initialize can be called again.
    gpAsyncHeap = state;
    return true;
}

void AsyncHeap::Shutdown() {
    AsyncHeapState* const state = gpAsyncHeap;
    if (!state)
        return;
    // Cleared before the memory goes, so later calls take their no-heap path. Pool blocks still
    // held by callers become invalid here.
    gpAsyncHeap = nullptr;
    EngineHeap::Free(state->pBlock);
    state->~AsyncHeapState();
    EngineHeap::Free(state);
}

bool AsyncHeap::IsInitialized() {
    return gpAsyncHeap != nullptr;
}

void* AsyncHeap::Alloc(uint32_t size, uint32_t alignment) {
    return AllocOwned(nullptr, size, alignment);
}

void* AsyncHeap::AllocOwned(AsyncHeapOwnerList* owner, uint32_t size, uint32_t alignment) {
    AsyncHeapState* const state = gpAsyncHeap;
    if (!state)
        return nullptr;
    alignment = std::max(alignment, kMinAlignment);
    // The address mask used below works only for powers of two. An alignment of 0 has already been
    // raised to the minimum and passes.
    if (!std::has_single_bit(alignment))
        return nullptr;
    const uint32_t rawSize = RawSizeFor(size, alignment);
    if (rawSize == 0)
        return nullptr;

    // Entered and left by hand because the fallback path gives the lock up halfway; each way out
    // from here must leave it exactly once.
    state->lock.Enter();
    void* raw = state->heap.Alloc(rawSize);
    if (raw) {
        state->poolPeak = std::max(state->poolPeak, state->heap.GetBytesInUse());
    } else {
        // The engine heap may be slow: let the other users on meanwhile.
        state->lock.Leave();
        raw = EngineHeap::Alloc(rawSize, kFallbackAlignment);
        state->lock.Enter();
        if (!raw) {
            state->lock.Leave();
            return nullptr;
        }
        // Counted only after the lock is held again, as other threads may have changed the
        // counters meanwhile.
        state->fallbackBytes += rawSize;
        state->fallbackPeak = std::max(state->fallbackPeak, state->fallbackBytes);
    }

    // Rounding down loses at most alignment - 1, so at least a header's worth of room stays below
    // the block. Raw address 0x1000 with alignment 16 and a 40-byte header gives 0x1037, rounded
    // to 0x1030; the header then sits at 0x1008, and 100 bytes end at 0x1094, inside the 155
    // taken.
    const uintptr_t end = reinterpret_cast<uintptr_t>(raw) + alignment + (kHeaderSize - 1);
    void* const block = reinterpret_cast<void*>(end & ~uintptr_t(alignment - 1));
    AsyncHeapBlockHeader* const header = HeaderOf(block);
    header->mRawSize = rawSize;
    header->mpRaw = raw;
    header->mpOwner = nullptr;
    header->mpNext = header->mpPrev = nullptr;
    // Linked while the lock is still held, because owner lists have no lock of their own.
    if (owner)
        LinkAtHead(owner, header);
    state->lock.Leave();
    return block;
}

void AsyncHeap::Free(void* block) {
    AsyncHeapState* const state = gpAsyncHeap;
    if (!block || !state)
        return;
    Win32::ScopedLock lock(state->lock);
    FreeLocked(state, HeaderOf(block));
}

int AsyncHeap::FreeAll(AsyncHeapOwnerList* owner) {
    AsyncHeapState* const state = gpAsyncHeap;
    if (!owner || !owner->mpHead || !state)
        return 0;
    Win32::ScopedLock lock(state->lock);
    // FreeLocked unlinks the head, so each pass sees the next block and the list ends with a null
    // head and tail and a count of 0.
    while (AsyncHeapBlockHeader* const header = owner->mpHead)
        FreeLocked(state, header);
    return 0;
}

bool AsyncHeap::IsBusy() {
    return ReadLocked(true, [](const AsyncHeapState& state) {
        return state.fallbackBytes != 0 || state.heap.GetUsage() > kBusyUsage;
    });
}

void AsyncHeap::GetUsage(uint32_t* used, uint32_t* poolSize) {
    AsyncHeapState* const state = gpAsyncHeap;
    uint32_t usedBytes = 0;
    uint32_t size = 0;
    if (state) {
        Win32::ScopedLock lock(state->lock);
        size = state->heap.GetHeapSize();
        // The heap reports a fraction, so the byte count is rebuilt from it and truncated; it is
        // an approximation for display rather than exact accounting.
        usedBytes = uint32_t(state->heap.GetUsage() * float(size));
    }
    if (used)
        *used = usedBytes;
    if (poolSize)
        *poolSize = size;
}

uint64_t AsyncHeap::GetFallbackBytes() {
    return ReadLocked(uint64_t(0), [](const AsyncHeapState& state) { return state.fallbackBytes; });
}

uint64_t AsyncHeap::GetFallbackPeak() {
    return ReadLocked(uint64_t(0), [](const AsyncHeapState& state) { return state.fallbackPeak; });
}

uint32_t AsyncHeap::GetPoolPeak() {
    return ReadLocked(uint32_t(0), [](const AsyncHeapState& state) { return state.poolPeak; });
}

int AsyncHeap::CheckPool() {
    return ReadLocked(0, [](const AsyncHeapState& state) {
        // Neither check returns a positive value, so a failure in one cannot be cancelled out by
        // the other.
        return tlsf_check(state.heap.GetTlsf()) + tlsf_check_pool(state.heap.GetPool());
    });
}

// ---- AsyncHeapBlockRef ------------------------------------------------------

void AsyncHeapBlockRef::AddRef() {
    Win32::InterlockedIncrement(&mRefCount);
}

void AsyncHeapBlockRef::Release() {
    if (Win32::InterlockedDecrement(&mRefCount) != 0)
        return;
    void* const block = mpBlock;
    // Cleared before the block is freed, so GetBlock no longer hands out its address.
    mpBlock = nullptr;
    AsyncHeap::Free(block);
}

int32_t AsyncHeapBlockRef::GetRefCount() const {
    // Exchanging 0 for 0 never changes the count; it serves as an atomic read.
    return Win32::InterlockedCompareExchange(const_cast<volatile int32_t*>(&mRefCount), 0, 0);
}

// ---- AsyncHeapBlockHolder ---------------------------------------------------

void* AsyncHeapBlockHolder::Reallocate(uint32_t size, uint32_t alignment) {
    // The old contents are not carried over; freeing first lets the new block reuse the space.
    Free();
    mpBlock = AsyncHeap::Alloc(size, alignment);
    mbValid = true;
    return mpBlock;
}

void AsyncHeapBlockHolder::Free() {
    if (mpBlock)
        AsyncHeap::Free(mpBlock);
    mpBlock = nullptr;
    mbValid = false;
}
