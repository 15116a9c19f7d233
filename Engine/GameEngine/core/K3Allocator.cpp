/*
 * Passes storage requests on to the engine heap or the calling thread's scratch heap, through two
 * file-level objects whose addresses the Get functions hand out.
 */
#include "GameEngine/core/K3Allocator.h"

#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/core/ThreadTempHeap.h"

namespace {

// Neither object has fields of its own, so callers share them without a lock here.
K3HeapAllocator gHeapAllocator;
K3FastTempAllocator gFastTempAllocator;

} // namespace

K3HeapAllocator* K3HeapAllocator::Get() {
    return &gHeapAllocator;
}

void* K3HeapAllocator::Alloc(uint32_t size) {
    return EngineHeap::Alloc(size, kAlignment);
}

void K3HeapAllocator::Free(void* block) {
    EngineHeap::Free(block);
}

K3FastTempAllocator* K3FastTempAllocator::Get() {
    return &gFastTempAllocator;
}

void* K3FastTempAllocator::Alloc(uint32_t size) {
    // The scratch heap is asked once more before the request fails.
    if (void* const block = ThreadTempHeap::Alloc(size, kAlignment))
        return block;
    return ThreadTempHeap::Alloc(size, kAlignment);
}
