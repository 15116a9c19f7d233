#include "GameEngine/metastream/JsonArena.h"

#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/core/Sanitizers.h"

#include <algorithm>
#include <array>
#include <mutex>
#include <vector>

namespace {

// Blocks kept between documents, by size: a document asks for a few sizes
// (its slabs' blocks, byte chunks, text chunks) many times.
class BlockCache {
public:
    static constexpr uint32_t kSmallest = 0x4000;        // smaller blocks cost little to fault in
    static constexpr uint64_t kLimit = 48ull << 20;      // bytes kept for the whole process

    void* Take(uint32_t size) {
        if (size < kSmallest)
            return nullptr;
        const std::lock_guard<std::mutex> lock(mMutex);
        Shelf* const shelf = Find(size);
        if (!shelf || shelf->mBlocks.empty())
            return nullptr;
        void* const block = shelf->mBlocks.back();
        shelf->mBlocks.pop_back();
        mBytes -= size;
#if ENGINE_ADDRESS_SANITIZER
        ASAN_UNPOISON_MEMORY_REGION(block, size);
#endif
        return block;
    }

    // False when the block is not kept: the caller frees it.
    bool Keep(void* block, uint32_t size) {
        if (size < kSmallest)
            return false;
        const std::lock_guard<std::mutex> lock(mMutex);
        Shelf* shelf = Find(size);
        // Blocks of sizes not asked for lately make room first.
        while (mBytes + size > kLimit) {
            Shelf* const oldest = LeastUsed(shelf, true);
            if (!oldest)
                return false;
            Empty(*oldest);
        }
        if (!shelf) {
            shelf = LeastUsed(nullptr, false);
            Empty(*shelf);
            shelf->mSize = size;
            shelf->mLastUse = ++mUses;
        }
        shelf->mBlocks.push_back(block);
        mBytes += size;
#if ENGINE_ADDRESS_SANITIZER
        // A block kept here is nobody's: reads and writes through an old pointer are caught.
        ASAN_POISON_MEMORY_REGION(block, size);
#endif
        return true;
    }

    void Release() {
        const std::lock_guard<std::mutex> lock(mMutex);
        for (Shelf& shelf : mShelves)
            Empty(shelf);
    }

private:
    struct Shelf {
        uint32_t mSize = 0;
        uint64_t mLastUse = 0;
        std::vector<void*> mBlocks;
    };

    // The shelf used longest ago other than `except`, among those holding
    // blocks when `holding`; null when there is none.
    Shelf* LeastUsed(const Shelf* except, bool holding) {
        Shelf* oldest = nullptr;
        for (Shelf& shelf : mShelves) {
            if (&shelf == except || (holding && shelf.mBlocks.empty()))
                continue;
            if (!oldest || shelf.mLastUse < oldest->mLastUse)
                oldest = &shelf;
        }
        return oldest;
    }

    Shelf* Find(uint32_t size) {
        for (Shelf& shelf : mShelves) {
            if (shelf.mSize == size) {
                shelf.mLastUse = ++mUses;
                return &shelf;
            }
        }
        return nullptr;
    }

    void Empty(Shelf& shelf) {
        for (void* const block : shelf.mBlocks) {
#if ENGINE_ADDRESS_SANITIZER
            ASAN_UNPOISON_MEMORY_REGION(block, shelf.mSize);
#endif
            EngineHeap::Free(block);
        }
        mBytes -= uint64_t(shelf.mSize) * shelf.mBlocks.size();
        std::vector<void*>().swap(shelf.mBlocks);
        shelf.mSize = 0;
    }

    std::mutex mMutex;
    std::array<Shelf, 8> mShelves;
    uint64_t mBytes = 0;
    uint64_t mUses = 0;
};

// Never destroyed: blocks may be given back while the process ends.
BlockCache& Cache() {
    static BlockCache* const cache = new BlockCache;
    return *cache;
}

} // namespace

void* JSONBlockAlloc(uint64_t size) {
    if (size > UINT32_MAX - 64)
        return nullptr;
    if (void* const block = Cache().Take(uint32_t(size)))
        return block;
    return EngineHeap::Alloc(uint32_t(size), kJSONBlockAlignment);
}

void JSONBlockFree(void* block) {
    if (block && !Cache().Keep(block, EngineHeap::GetSize(block)))
        EngineHeap::Free(block);
}

void JSONReleaseCachedBlocks() {
    Cache().Release();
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
