#pragma once

// An allocator for the job tests: counts the blocks it has out and fails
// every allocation while mbFail is set.

#include "GameEngine/core/QBAllocator.h"

#include <new>

class CountingAllocator final : public QBAllocator {
public:
    void* Alloc(uint32_t size, uint32_t) override {
        if (mbFail)
            return nullptr;
        ++mLive;
        return ::operator new(size);
    }
    void Free(void* block) override {
        --mLive;
        ::operator delete(block);
    }

    int mLive = 0;
    bool mbFail = false;
};
