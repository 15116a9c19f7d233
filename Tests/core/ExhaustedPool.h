#pragma once

// Takes every block of a pool while the heap refuses its growth, and gives
// them back at the end.

#include "GameEngine/core/BlockPool.h"
#include "Platform/win32/Win32.h"

#include <cstdint>
#include <vector>

class ExhaustedPool {
public:
    explicit ExhaustedPool(BlockPool& pool) : mPool(pool) {
        mBlocks.reserve(1 << 16);
        Win32::InjectHeapFailures(UINT32_MAX);
        while (mBlocks.size() < mBlocks.capacity()) {
            void* const block = pool.Alloc(uint32_t(pool.GetBlockSize()));
            if (!block)
                break;
            mBlocks.push_back(block);
        }
    }
    ~ExhaustedPool() {
        Win32::InjectHeapFailures(0);
        for (void* block : mBlocks)
            mPool.Free(block);
    }
    ExhaustedPool(const ExhaustedPool&) = delete;
    ExhaustedPool& operator=(const ExhaustedPool&) = delete;

    bool IsExhausted() const { return mBlocks.size() < mBlocks.capacity(); }

private:
    BlockPool& mPool;
    std::vector<void*> mBlocks;
};
