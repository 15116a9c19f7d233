/*
 * Gives DArray its heap blocks and holds the int32_t and bool instantiations that the header
 * declares extern.
 */
#include "GameEngine/containers/DArray.h"

#include "GameEngine/core/EngineHeap.h"

namespace DArrayDetail {

void* AllocStorage(uint64_t bytes, uint32_t alignment) {
    // Tested before the cast: 2^30 int32_t slots need 4294967296 bytes, which would wrap to 0.
    if (bytes == 0 || bytes > UINT32_MAX)
        return nullptr;
    return EngineHeap::Alloc(uint32_t(bytes), alignment);
}

void FreeStorage(void* block) {
    if (block)
        EngineHeap::Free(block);
}

} // namespace DArrayDetail

template class DArray<int32_t>;
template class DArray<bool>;
template struct DArrayMeta<int32_t>;
template struct DArrayMeta<bool>;
