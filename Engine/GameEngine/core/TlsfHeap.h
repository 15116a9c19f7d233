#pragma once

// One TLSF pool over a fixed memory range, with a count of the bytes in use.
// No lock: the owner serialises every call.

#include "GameEngine/core/Tlsf.h"

#include <cstdint>

class TlsfHeap {
public:
    // Bookkeeping charged to every live allocation on top of its block size.
    static constexpr uint32_t kAccountingOverhead = 16;

    TlsfHeap() = default;
    TlsfHeap(const TlsfHeap&) = delete;
    TlsfHeap& operator=(const TlsfHeap&) = delete;

    // Builds the control structure and the pool over [begin, end). False, and
    // the heap left uninitialised, when the range cannot hold a pool.
    bool Init(uint32_t id, void* begin, void* end);

    void* Alloc(uint32_t size);
    void* AllocAligned(uint32_t size, uint32_t alignment);
    // On failure the block is left as it was and the result is null.
    void* Realloc(void* block, uint32_t size);
    void Free(void* block);

    uint32_t GetSize(const void* block) const;
    uint32_t GetSizeWithOverhead(const void* block) const;
    bool Contains(const void* block) const;
    uint32_t GetBytesInUse() const { return mBytesInUse; }
    // Bytes in use as a fraction of the range; 0 before Init.
    float GetUsage() const;
    // Visits every block of the pool (a debugging hook).
    void Walk() const;

    bool IsInitialized() const { return mpBegin != nullptr; }
    uint32_t GetId() const { return mId; }
    uint32_t GetHeapSize() const { return mSize; }
    tlsf_t GetTlsf() const { return mTlsf; }
    pool_t GetPool() const;

private:
    uint32_t mId = 0;
    tlsf_t mTlsf = nullptr;
    uint32_t mSize = 0;
    uint32_t mBytesInUse = 0;
    uint8_t* mpBegin = nullptr;
    uint8_t* mpEnd = nullptr;
};
