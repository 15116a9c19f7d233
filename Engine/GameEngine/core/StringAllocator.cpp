#include "GameEngine/core/StringAllocator.h"

#include "GameEngine/core/EngineHeap.h"

// Interim: engine heap only, until the arena pool is wired in.
void* StringAllocator::Allocate(size_t bytes) {
    if (bytes > 0xFFFFFFFFu)
        return nullptr;
    return EngineHeap::AllocTagged(kFallbackCategory, uint32_t(bytes), kFallbackAlignment);
}

void StringAllocator::Deallocate(void* block, size_t) {
    if (block)
        EngineHeap::Free(block);
}

void StringAllocator::ReleaseArena() {}
bool StringAllocator::IsInArena(const void*) { return false; }
uint32_t StringAllocator::GetBytesInUse() { return 0; }
uint32_t StringAllocator::GetPeakBytesInUse() { return 0; }
