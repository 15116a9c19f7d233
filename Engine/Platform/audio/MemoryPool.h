#pragma once

// Inside the stand-in: the process-wide memory every system allocates from.
// With a pool from FMOD_Memory_Initialize, blocks are carved from it (first
// fit, 16-byte aligned, freed blocks merge with their neighbours); without
// one they come from the heap. Both count bytes the same way.

#include <cstddef>
#include <cstdint>
#include <utility>

namespace AudioStandIn {

// Null when the pool cannot hold `bytes` (or a failure was injected).
void* PoolAllocate(size_t bytes);
void PoolFree(void* block);
// Whether FMOD_Memory_Initialize may run: no block is out.
bool PoolIsIdle();

// A block of the pool that frees itself: sample data lives in one, and each
// object holds one of its own size, so objects count against the pool too.
class PoolBlock {
public:
    PoolBlock() = default;
    explicit PoolBlock(void* block) : mBlock(block) {}
    PoolBlock(PoolBlock&& other) noexcept : mBlock(std::exchange(other.mBlock, nullptr)) {}
    PoolBlock& operator=(PoolBlock&& other) noexcept
    {
        if (this != &other) {
            Reset();
            mBlock = std::exchange(other.mBlock, nullptr);
        }
        return *this;
    }
    PoolBlock(const PoolBlock&) = delete;
    PoolBlock& operator=(const PoolBlock&) = delete;
    ~PoolBlock() { Reset(); }

    void Reset()
    {
        if (mBlock)
            PoolFree(mBlock);
        mBlock = nullptr;
    }
    void* Get() const { return mBlock; }
    explicit operator bool() const { return mBlock != nullptr; }

private:
    void* mBlock = nullptr;
};

} // namespace AudioStandIn
