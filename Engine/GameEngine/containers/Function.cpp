#include "GameEngine/containers/Function.h"

#include "GameEngine/core/BlockPool.h"

namespace FunctionDetail {

BlockPool* FindPoolForSize(uint32_t size) {
    return BlockPool::FindForSize(size);
}

BlockPool* FindMethodPool(uint32_t size) {
    BlockPool* const named = BlockPool::FindByName("FunctionBase");
    if (named && uint32_t(named->GetBlockSize()) >= size)
        return named;
    return BlockPool::FindForSize(size);
}

void* AllocFrom(BlockPool* pool, uint32_t size, const char* tag) {
    return pool ? pool->Alloc(size, tag) : nullptr;
}

void FreeTo(BlockPool* pool, void* block) {
    if (pool && block)
        pool->Free(block);
}

} // namespace FunctionDetail
