/*
 * Lets a one-argument function be called with two, three or four arguments by forwarding the first
 * with its type and ignoring the rest. The helpers below pick memory pools, allocate and free
 * blocks, and convert an argument to another type through the meta system.
 */
#include "GameEngine/containers/Function.h"

#include "GameEngine/core/BlockPool.h"
#include "GameEngine/meta/MetaOperations.h"

void FunctionOfOneArgument::Call(void* value1, MetaClassDescription* type1, void*, MetaClassDescription*) {
    Call(value1, type1);
}

void FunctionOfOneArgument::Call(void* value1, MetaClassDescription* type1, void*, MetaClassDescription*, void*,
                                 MetaClassDescription*) {
    Call(value1, type1);
}

void FunctionOfOneArgument::Call(void* value1, MetaClassDescription* type1, void*, MetaClassDescription*, void*,
                                 MetaClassDescription*, void*, MetaClassDescription*) {
    Call(value1, type1);
}

namespace FunctionDetail {

BlockPool* FindPoolForSize(uint32_t size) {
    return BlockPool::FindForSize(size);
}

// The named pool is preferred only if its blocks are large enough: a size of 48 passes over
// 32-byte blocks and falls back to the search by size.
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

bool ConvertArgument(void* into, MetaClassDescription* intoType, const void* from, MetaClassDescription* fromType) {
    if (!intoType || !fromType)
        return false;
    // The record lives on the stack, so it is valid only during this operation.
    MetaConvertFromRecord record = {from, fromType};
    return PerformMetaOperation(into, intoType, nullptr, eMetaOpConvertFrom, &MetaOperation_ConvertFrom, &record) ==
           eMetaOp_Succeed;
}

} // namespace FunctionDetail
