#include "GameEngine/metastream/JsonArena.h"

#include "GameEngine/core/EngineHeap.h"

#include <algorithm>
#include <new>

void JSONBlockArena::ReleaseAll() {
    while (Chunk* const chunk = mChunks.GetHead())
        ReleaseChunk(chunk);
    mpCurrent = nullptr;
}

bool JSONBlockArena::StartChunk(uint64_t need) {
    // A block larger than a chunk gets a chunk of its own.
    Chunk* const chunk = NewChunk(std::max<uint64_t>(need, kChunkSize));
    if (!chunk)
        return false;
    if (mpCurrent && mpCurrent->mLive == 0)
        ReleaseChunk(mpCurrent);
    mpCurrent = chunk;
    return true;
}

JSONBlockArena::Chunk* JSONBlockArena::NewChunk(uint64_t capacity) {
    if (capacity > UINT32_MAX - sizeof(Chunk) - 64)
        return nullptr;
    void* const block = EngineHeap::Alloc(uint32_t(sizeof(Chunk) + capacity), 16);
    if (!block)
        return nullptr;
    auto* const chunk = new (block) Chunk;
    chunk->mCapacity = uint32_t(capacity);
    mChunks.PushFront(chunk);
    return chunk;
}

void JSONBlockArena::ReleaseChunk(Chunk* chunk) {
    mChunks.Remove(chunk);
    if (chunk == mpCurrent)
        mpCurrent = nullptr;
    EngineHeap::Free(chunk);
}
