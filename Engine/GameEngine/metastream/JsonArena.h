#pragma once

// Storage of one JSON meta stream's tree. Records of one type live in
// fixed-size blocks from the engine heap and are named by 32-bit numbers
// (0 names none), so a record never moves and a link costs four bytes.
// Bytes (text written, strings read that needed decoding) are cut from
// chunks. Nothing is freed before the whole arena is released: the tree only
// shrinks as a whole. One stream owns an arena and uses it from one thread.

#include <cstdint>
#include <new>

// Records of one type in blocks of 2^kShift, numbered from 1.
template <class T, uint32_t kShift>
class JSONSlab {
public:
    static constexpr uint32_t kBlockCount = 1u << kShift;

    JSONSlab() = default;
    ~JSONSlab() { Release(); }
    JSONSlab(const JSONSlab&) = delete;
    JSONSlab& operator=(const JSONSlab&) = delete;

    // A new value-initialised record; 0 when the heap has no room.
    uint32_t Add() {
        if (mCount == UINT32_MAX)
            return 0;
        const uint32_t number = mCount + 1;
        if ((number >> kShift) == mBlockCount && !AddBlock())
            return 0;
        mCount = number;
        new (&(*this)[number]) T();
        return number;
    }

    // Takes back the last record added.
    void DropLast() { --mCount; }

    T& operator[](uint32_t number) { return mppBlocks[number >> kShift][number & (kBlockCount - 1)]; }
    const T& operator[](uint32_t number) const { return mppBlocks[number >> kShift][number & (kBlockCount - 1)]; }

    uint32_t GetCount() const { return mCount; }

    void Release();

private:
    bool AddBlock();

    T** mppBlocks = nullptr;
    uint32_t mBlockCount = 0;
    uint32_t mBlockCapacity = 0;
    uint32_t mCount = 0;
};

// Bytes cut from chunks; a request larger than a chunk gets one of its own.
class JSONByteArena {
public:
    static constexpr uint32_t kChunkSize = 0x10000;

    JSONByteArena() = default;
    ~JSONByteArena() { Release(); }
    JSONByteArena(const JSONByteArena&) = delete;
    JSONByteArena& operator=(const JSONByteArena&) = delete;

    // Null when the heap has no room.
    char* Alloc(uint64_t size) {
        if (size <= mLeft) {
            char* const at = mpNext;
            mpNext += size;
            mLeft -= uint32_t(size);
            return at;
        }
        return AllocSlow(size);
    }

    uint64_t GetBytes() const { return mBytes; }
    void Release();

private:
    struct Chunk {
        Chunk* mpPrevious;
        char* Data() { return reinterpret_cast<char*>(this + 1); }
    };

    char* AllocSlow(uint64_t size);

    Chunk* mpChunks = nullptr;
    char* mpNext = nullptr;
    uint32_t mLeft = 0;
    uint64_t mBytes = 0;
};

// Blocks of the engine heap, aligned to kJSONBlockAlignment. Large blocks
// given back are kept, up to a bound for the whole process, for the next
// document to take: a document that writes fresh memory pays a page fault
// per page, more than the writing.
inline constexpr uint32_t kJSONBlockAlignment = 32;
void* JSONBlockAlloc(uint64_t size);
void JSONBlockFree(void* block);
// Gives the kept blocks back to the engine heap.
void JSONReleaseCachedBlocks();

template <class T, uint32_t kShift>
void JSONSlab<T, kShift>::Release() {
    for (uint32_t i = 0; i < mBlockCount; ++i)
        JSONBlockFree(mppBlocks[i]);
    JSONBlockFree(mppBlocks);
    mppBlocks = nullptr;
    mBlockCount = mBlockCapacity = mCount = 0;
}

template <class T, uint32_t kShift>
bool JSONSlab<T, kShift>::AddBlock() {
    if (mBlockCount == mBlockCapacity) {
        const uint32_t capacity = mBlockCapacity ? mBlockCapacity * 2 : 16;
        auto** const table = static_cast<T**>(JSONBlockAlloc(uint64_t(capacity) * sizeof(T*)));
        if (!table)
            return false;
        for (uint32_t i = 0; i < mBlockCount; ++i)
            table[i] = mppBlocks[i];
        JSONBlockFree(mppBlocks);
        mppBlocks = table;
        mBlockCapacity = capacity;
    }
    T* const block = static_cast<T*>(JSONBlockAlloc(uint64_t(sizeof(T)) * kBlockCount));
    if (!block)
        return false;
    mppBlocks[mBlockCount++] = block;
    return true;
}
