/*
 * Scratch memory is served from a record in the calling thread's context, which needs no lock
 * because each call looks up its own thread's record. Alloc only moves the fill mark up, and
 * memory comes back when SetMark puts an earlier mark in place, so users must unwind in reverse
 * order. TempHeapScope and TempBuffer do this by saving the mark first and restoring it at the
 * end. While Take is in force Alloc answers null, which sends TempBuffer to the engine heap.
 */
#include "GameEngine/core/ThreadTempHeap.h"

#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/core/Thread.h"

#include <cstring>

namespace {

ThreadTempHeapState* CurrentState() {
    ThreadContext* const context = Thread::GetCurrentContext();
    return context ? &context->tempHeap : nullptr;
}

// The offset of the first byte at or after offset whose address is a
// multiple of alignment (0 counts as 1).
uint64_t AlignedOffset(const ThreadTempHeapState& state, uint32_t offset, uint32_t alignment) {
    if (alignment <= 1)
        return offset;
    // The address is aligned, not the offset, so alignments above the block's own 32 also work.
    // With the block at a multiple of 32, offset 20 and alignment 16 leave a misalignment of 4 and
    // give 32.
    const uintptr_t address = reinterpret_cast<uintptr_t>(state.block) + offset;
    const uintptr_t misalignment = address % alignment;
    return misalignment == 0 ? uint64_t(offset) : uint64_t(offset) + (alignment - misalignment);
}

} // namespace

void ThreadTempHeap::CreateState(ThreadTempHeapState& state, uint32_t size) {
    if (state.block || size == 0)
        return;
    state.capacity = size;
    state.fill = 0;
    state.taken = false;
    // If this yields null, a later call tries again, because the guard above tests the block and
    // not the capacity.
    state.block = static_cast<uint8_t*>(EngineHeap::AllocTagged(eGraphicsAlloc, size, kBlockAlignment));
}

// The failed-byte counters are kept, so their totals outlive the block.
void ThreadTempHeap::DestroyState(ThreadTempHeapState& state) {
    EngineHeap::Free(state.block);
    state.block = nullptr;
    state.fill = 0;
    state.capacity = 0;
    state.taken = false;
}

void ThreadTempHeap::Create(uint32_t size) {
    if (ThreadTempHeapState* const state = CurrentState())
        CreateState(*state, size);
}

void ThreadTempHeap::Destroy() {
    if (ThreadTempHeapState* const state = CurrentState())
        DestroyState(*state);
}

void* ThreadTempHeap::Alloc(uint32_t size, uint32_t alignment) {
    ThreadTempHeapState* const state = CurrentState();
    if (!state || !state->block || state->taken)
        return nullptr;
    const uint64_t start = AlignedOffset(*state, state->fill, alignment);
    // The sum is 64-bit: start 32 plus size 4294967280 would wrap to 16 in 32 bits and seem to
    // fit.
    if (start + size > state->capacity)
        return nullptr;
    state->fill = uint32_t(start + size);
    return state->block + start;
}

uint32_t ThreadTempHeap::GetFree() {
    const ThreadTempHeapState* const state = CurrentState();
    // The fill test keeps the unsigned subtraction below from wrapping.
    if (!state || !state->block || state->taken || state->fill >= state->capacity)
        return 0;
    return state->capacity - state->fill;
}

bool ThreadTempHeap::HasBlock() {
    const ThreadTempHeapState* const state = CurrentState();
    return state && state->block;
}

void* ThreadTempHeap::Take() {
    ThreadTempHeapState* const state = CurrentState();
    if (!state || !state->block || state->taken)
        return nullptr;
    state->taken = true;
    // The mark does not move, so after Release the next Alloc can hand out these same bytes.
    return state->block + state->fill;
}

void ThreadTempHeap::Release() {
    if (ThreadTempHeapState* const state = CurrentState())
        state->taken = false;
}

bool ThreadTempHeap::IsTaken() {
    const ThreadTempHeapState* const state = CurrentState();
    return state && state->taken;
}

uint32_t ThreadTempHeap::GetMark() {
    const ThreadTempHeapState* const state = CurrentState();
    return state ? state->fill : 0;
}

void ThreadTempHeap::SetMark(uint32_t mark) {
    if (ThreadTempHeapState* const state = CurrentState())
        state->fill = mark;
}

void ThreadTempHeap::AddFailedHeapBytes(uint32_t bytes) {
    if (ThreadTempHeapState* const state = CurrentState())
        state->failedHeapBytes += bytes;
}

void ThreadTempHeap::AddFailedGraphicsBytes(uint32_t bytes) {
    if (ThreadTempHeapState* const state = CurrentState())
        state->failedGraphicsBytes += bytes;
}

uint32_t ThreadTempHeap::TakeFailedHeapBytes() {
    ThreadTempHeapState* const state = CurrentState();
    if (!state)
        return 0;
    const uint32_t bytes = state->failedHeapBytes;
    state->failedHeapBytes = 0;
    return bytes;
}

uint32_t ThreadTempHeap::TakeFailedGraphicsBytes() {
    ThreadTempHeapState* const state = CurrentState();
    if (!state)
        return 0;
    const uint32_t bytes = state->failedGraphicsBytes;
    state->failedGraphicsBytes = 0;
    return bytes;
}

TempHeapScope::TempHeapScope() : mMark(ThreadTempHeap::GetMark()) {}

TempHeapScope::~TempHeapScope() {
    ThreadTempHeap::SetMark(mMark);
}

void* TempHeapScope::Alloc(uint32_t size, uint32_t alignment) {
    return ThreadTempHeap::Alloc(size, alignment);
}

TempBuffer::TempBuffer(int32_t bytes) {
    // A negative size never reaches memset, since Allocate answers null for it.
    if (void* const data = Allocate(bytes, 1))
        std::memset(data, 0, size_t(bytes));
}

TempBuffer::~TempBuffer() {
    Release();
}

void* TempBuffer::Allocate(int32_t size, uint32_t alignment) {
    if (mpData || size <= 0)
        return nullptr;
    if (alignment == 0)
        alignment = 1;
    // Read before Alloc so that alignment padding is given back too: from mark 20 the data may
    // start at 32, yet Release returns to 20.
    const uint32_t mark = ThreadTempHeap::GetMark();
    void* data = ThreadTempHeap::Alloc(uint32_t(size), alignment);
    if (data) {
        mMark = int32_t(mark);
    } else {
        data = EngineHeap::Alloc(uint32_t(size), alignment);
        mMark = kEngineHeapMark;
    }
    if (!data)
        return nullptr;
    mpData = data;
    mSize = size;
    return data;
}

void TempBuffer::Release() {
    if (!mpData)
        return;
    if (mMark == kEngineHeapMark)
        EngineHeap::Free(mpData);
    else
        ThreadTempHeap::SetMark(uint32_t(mMark));
    // Clearing the fields makes a second Release, or the destructor after it, do nothing and lets
    // the buffer allocate again.
    mpData = nullptr;
    mSize = 0;
    mMark = kEngineHeapMark;
}
