/*
 * Connects DCArray's storage to the engine heap; byte sizes fit 32 bits because kMaxCapacity
 * already bounds the element count.
 */
#include "GameEngine/containers/DCArray.h"

#include "GameEngine/core/EngineHeap.h"

namespace DCArrayDetail {

void* AllocStorage(uint32_t bytes, uint32_t alignment) { return EngineHeap::Alloc(bytes, alignment); }

void* ReallocStorage(void* block, uint32_t bytes) { return EngineHeap::Realloc(block, bytes); }

void FreeStorage(void* block) {
    if (block)
        EngineHeap::Free(block);
}

} // namespace DCArrayDetail
