/*
 * Brings up the scratch heap, then the two allocators; a thread that already has a scratch block
 * keeps it.
 */
#include "GameEngine/core/Memory.h"

#include "GameEngine/core/QBAllocator.h"
#include "GameEngine/core/ThreadTempHeap.h"

void MemoryInitialize() {
    if (!ThreadTempHeap::HasBlock())
        ThreadTempHeap::Create(kMainThreadScratchSize);
    QBAllocator_Default::CreateInstance();
    QBAllocator_AsyncHeap::CreateInstance();
}

void MemoryShutdown() {
    QBAllocator_Default::DestroyInstance();
    QBAllocator_AsyncHeap::DestroyInstance();
}
