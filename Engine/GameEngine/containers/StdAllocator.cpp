/*
 * Forwards the container allocator's pool and heap calls to BlockPool and EngineHeap, keeping both
 * headers out of the template header.
 */
#include "GameEngine/containers/StdAllocator.h"

#include "GameEngine/core/BlockPool.h"
#include "GameEngine/core/EngineHeap.h"

namespace StdAllocatorDetail {

BlockPool* FindPool(uint32_t size) { return BlockPool::FindForSize(size); }

void* AllocFromPool(BlockPool* pool, uint32_t size) { return pool->Alloc(size, "StdAllocator"); }

void FreeToPool(BlockPool* pool, void* block) { pool->Free(block); }

void* AllocFromHeap(size_t bytes) {
    // Without this check the cast below would wrap 4 GiB + 16 to 16.
    if (bytes > UINT32_MAX)
        return nullptr;
    return EngineHeap::AllocTagged(eContainerAlloc, static_cast<uint32_t>(bytes), 16);
}

void FreeToHeap(void* block) { EngineHeap::Free(block); }

} // namespace StdAllocatorDetail
