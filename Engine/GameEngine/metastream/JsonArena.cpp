#include "GameEngine/metastream/JsonArena.h"

#include "GameEngine/core/EngineHeap.h"

#include <algorithm>

void* JSONBlockAlloc(uint64_t size) {
    if (size > UINT32_MAX - 64)
        return nullptr;
    return EngineHeap::Alloc(uint32_t(size), 16);
}

void JSONBlockFree(void* block) {
    if (block)
        EngineHeap::Free(block);
}

char* JSONByteArena::AllocSlow(uint64_t size) {
    const uint64_t capacity = std::max<uint64_t>(size, kChunkSize);
    if (capacity > UINT32_MAX - sizeof(Chunk) - 64)
        return nullptr;
    auto* const chunk = static_cast<Chunk*>(JSONBlockAlloc(sizeof(Chunk) + capacity));
    if (!chunk)
        return nullptr;
    chunk->mpPrevious = mpChunks;
    mpChunks = chunk;
    mBytes += sizeof(Chunk) + capacity;
    // A chunk of its own leaves the current one's room alone.
    if (capacity - size >= mLeft) {
        mpNext = chunk->Data() + size;
        mLeft = uint32_t(capacity - size);
    }
    return chunk->Data();
}

void JSONByteArena::Release() {
    while (Chunk* const chunk = mpChunks) {
        mpChunks = chunk->mpPrevious;
        JSONBlockFree(chunk);
    }
    mpNext = nullptr;
    mLeft = 0;
    mBytes = 0;
}
