#pragma once

// Blocks of one JSON meta stream's tree, cut from large engine-heap chunks. A
// chunk goes back to the heap as soon as every block cut from it is freed, so
// a document's memory falls as its nodes are consumed; releasing the whole
// tree releases the chunks without visiting the blocks. One stream owns an
// arena and uses it from one thread.

#include "GameEngine/core/LinkedList.h"

#include <cstdint>

class JSONBlockArena {
public:
    static constexpr uint32_t kChunkSize = 0x10000;

    JSONBlockArena() = default;
    ~JSONBlockArena() { ReleaseAll(); }
    JSONBlockArena(const JSONBlockArena&) = delete;
    JSONBlockArena& operator=(const JSONBlockArena&) = delete;

    // Aligned to 8; null when the heap has no room.
    void* Alloc(uint64_t size) {
        const uint64_t need = (size + kHeaderSize + 7) & ~uint64_t(7);
        if (!mpCurrent || mpCurrent->mCapacity - mpCurrent->mUsed < need) {
            if (!StartChunk(need))
                return nullptr;
        }
        Chunk* const chunk = mpCurrent;
        char* const at = chunk->Data() + chunk->mUsed;
        chunk->mUsed += uint32_t(need);
        ++chunk->mLive;
        *reinterpret_cast<Chunk**>(at) = chunk;
        return at + kHeaderSize;
    }

    void Free(void* block) {
        Chunk* const chunk = *reinterpret_cast<Chunk**>(static_cast<char*>(block) - kHeaderSize);
        if (--chunk->mLive != 0)
            return;
        if (chunk == mpCurrent)
            chunk->mUsed = 0;
        else
            ReleaseChunk(chunk);
    }

    void ReleaseAll();

private:
    static constexpr uint64_t kHeaderSize = 8;

    struct Chunk : ListNode<Chunk> {
        uint32_t mCapacity = 0;
        uint32_t mUsed = 0;
        uint32_t mLive = 0;
        uint32_t mPad = 0;
        char* Data() { return reinterpret_cast<char*>(this + 1); }
    };
    static_assert(sizeof(Chunk) % 8 == 0);

    // Makes a chunk with room for `need` bytes the current one.
    bool StartChunk(uint64_t need);
    Chunk* NewChunk(uint64_t capacity);
    void ReleaseChunk(Chunk* chunk);

    LinkedList<Chunk> mChunks;
    Chunk* mpCurrent = nullptr;
};
