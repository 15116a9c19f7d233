#pragma once

// The per-thread scratch heap: a block owned by the calling thread's context
// that hands out memory by bumping a fill mark and takes it back by
// rewinding the mark. No lock and no per-allocation header.
//
// Every ThreadTempHeap operation works on the calling thread's context and
// does nothing (or answers 0, null or false) on a thread without one.

#include <cstdint>

struct ThreadTempHeapState;

class ThreadTempHeap {
public:
    static constexpr uint32_t kBlockAlignment = 32;

    // Makes the block when there is none and size > 0. The capacity is
    // recorded even when the block cannot be had; Alloc then answers null.
    static void Create(uint32_t size);
    // Frees the block and clears block, fill, capacity and taken.
    static void Destroy();
    // Null without a block, while taken, or when the request does not fit
    // (the mark is then unchanged). The result is aligned as asked.
    static void* Alloc(uint32_t size, uint32_t alignment);
    // Bytes left after the mark; 0 without a block or while taken.
    static uint32_t GetFree();
    static bool HasBlock();
    // Hands the whole free area to one user (GetFree bytes at the result)
    // until Release. Null without a block or when already taken.
    static void* Take();
    static void Release();
    static bool IsTaken();
    static uint32_t GetMark();
    static void SetMark(uint32_t mark);

    // Bytes of failed engine-heap and graphics allocations on this thread;
    // the Take functions read and clear them.
    static void AddFailedHeapBytes(uint32_t bytes);
    static void AddFailedGraphicsBytes(uint32_t bytes);
    static uint32_t TakeFailedHeapBytes();
    static uint32_t TakeFailedGraphicsBytes();

    // The same on a given record (thread start and end, context release).
    static void CreateState(ThreadTempHeapState& state, uint32_t size);
    static void DestroyState(ThreadTempHeapState& state);
};

// Everything allocated on the thread's scratch heap while the scope is open
// is given back when it closes.
class TempHeapScope {
public:
    TempHeapScope();
    ~TempHeapScope();
    TempHeapScope(const TempHeapScope&) = delete;
    TempHeapScope& operator=(const TempHeapScope&) = delete;

    void* Alloc(uint32_t size, uint32_t alignment);

private:
    uint32_t mMark;
};

// A temporary buffer from the thread's scratch heap, or from the engine heap
// when the scratch heap cannot serve it. Buffers on one thread must be
// released in the reverse order of their allocation.
class TempBuffer {
public:
    static constexpr int32_t kEngineHeapMark = -1;

    TempBuffer() = default;
    // Allocates bytes (alignment 1) and zeroes them.
    explicit TempBuffer(int32_t bytes);
    ~TempBuffer();
    TempBuffer(const TempBuffer&) = delete;
    TempBuffer& operator=(const TempBuffer&) = delete;

    // Null when the buffer already holds memory, size <= 0, or neither heap
    // can serve it.
    void* Allocate(int32_t size, uint32_t alignment);
    void Release();

    void* GetPointer() { return mpData; }
    int32_t GetSize() const { return mSize; }
    // The scratch mark to return to, or kEngineHeapMark.
    int32_t GetMark() const { return mMark; }

private:
    void* mpData = nullptr;
    int32_t mSize = 0;
    int32_t mMark = kEngineHeapMark;
};
