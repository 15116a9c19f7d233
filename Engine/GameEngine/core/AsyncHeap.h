#pragma once

// The heap for data handed between loading threads and the main or render
// thread: one TLSF pool over an 8 MiB engine-heap block, under a critical
// section, falling back to the engine heap when the pool is full. Blocks can
// be grouped in owner lists and freed together.

#include <cstdint>

struct AsyncHeapOwnerList;

// Lies just below every block handed out. All five fields are word-sized.
struct AsyncHeapBlockHeader {
    AsyncHeapBlockHeader* mpNext;       // older block of the same owner list
    AsyncHeapBlockHeader* mpPrev;       // newer block of the same owner list
    AsyncHeapOwnerList* mpOwner;        // null when the block has no owner
    void* mpRaw;                        // the block taken from the pool or the engine heap
    uintptr_t mRawSize;
};

// The blocks allocated for one owner, newest at the head.
struct AsyncHeapOwnerList {
    int32_t mCount = 0;
    AsyncHeapBlockHeader* mpTail = nullptr;
    AsyncHeapBlockHeader* mpHead = nullptr;
};

class AsyncHeap {
public:
    static constexpr uint32_t kPoolSize = 0x800000;
    static constexpr uint32_t kPoolAlignment = 32;
    static constexpr uint32_t kSpinCount = 4000;
    static constexpr uint32_t kFallbackAlignment = 16;
    static constexpr float kBusyUsage = 0.9f;
    static constexpr uint32_t kHeaderSize = sizeof(AsyncHeapBlockHeader);
    // Alignments below this are raised to it so that the header is aligned.
    static constexpr uint32_t kMinAlignment = alignof(AsyncHeapBlockHeader);

    // Makes the heap when there is none; false when its memory is not to be had.
    static bool Initialize();
    static void Shutdown();
    static bool IsInitialized();

    // Null when the heap does not exist or no memory could be found.
    static void* Alloc(uint32_t size, uint32_t alignment);
    static void* AllocOwned(AsyncHeapOwnerList* owner, uint32_t size, uint32_t alignment);
    static void Free(void* block);
    // Frees every block of the list and empties it. Always 0.
    static int FreeAll(AsyncHeapOwnerList* owner);

    // True when the heap does not exist, when engine-heap fallback blocks are
    // live, or when the pool is more than 90% used.
    static bool IsBusy();
    static void GetUsage(uint32_t* used, uint32_t* poolSize);

    // The raw size taken for a request: size + alignment + header - 1
    // (alignment raised to kMinAlignment); 0 when it does not fit 32 bits.
    static uint32_t RawSizeFor(uint32_t size, uint32_t alignment);
    static const AsyncHeapBlockHeader* GetHeader(const void* block);

    // Bytes of live blocks taken from the engine heap, and their peak.
    static uint64_t GetFallbackBytes();
    static uint64_t GetFallbackPeak();
    // Peak of the pool's bytes in use.
    static uint32_t GetPoolPeak();
    // Consistency of the pool: 0 when sound, negative otherwise (debugging).
    static int CheckPool();
};

// A counted reference to one block. The count starts at 0; the release that
// brings it back to 0 frees the block.
class AsyncHeapBlockRef {
public:
    AsyncHeapBlockRef() = default;
    explicit AsyncHeapBlockRef(void* block) : mpBlock(block) {}
    AsyncHeapBlockRef(const AsyncHeapBlockRef&) = delete;
    AsyncHeapBlockRef& operator=(const AsyncHeapBlockRef&) = delete;

    void AddRef();
    void Release();
    void* GetBlock() const { return mpBlock; }
    int32_t GetRefCount() const;

private:
    void* mpBlock = nullptr;
    volatile int32_t mRefCount = 0;
};

// Owns at most one block; frees it when destroyed.
class AsyncHeapBlockHolder {
public:
    AsyncHeapBlockHolder() = default;
    ~AsyncHeapBlockHolder() { Free(); }
    AsyncHeapBlockHolder(const AsyncHeapBlockHolder&) = delete;
    AsyncHeapBlockHolder& operator=(const AsyncHeapBlockHolder&) = delete;

    // Frees the current block, then allocates a new one. The holder is valid
    // afterwards even when the allocation failed (null block).
    void* Reallocate(uint32_t size, uint32_t alignment);
    // Frees the block when there is one; the holder is no longer valid.
    void Free();
    void* GetBlock() const { return mpBlock; }
    bool IsValid() const { return mbValid; }

private:
    void* mpBlock = nullptr;
    bool mbValid = false;
};
