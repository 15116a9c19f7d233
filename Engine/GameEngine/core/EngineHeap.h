#pragma once

// The process-wide general-purpose allocator. Every block carries a 16-byte
// header in front of the user pointer (raw offset, alignment, size, magic),
// so blocks must go back through EngineHeap::Free. The underlying allocator is
// thread-safe on its own and the byte count is kept per thread, so no
// operation takes a lock; GetBytesInUse is exact whenever no other thread is
// allocating at the same moment.

#include <cstdint>

enum MemoryCategory : int32_t {
    eErrorAlloc = -1,
    eLuaAlloc = 0,
    eGraphicsAlloc = 1,
    eTextureAlloc = 2,
    eEffectAlloc = 3,
    eMeshAlloc = 4,
    eContainerAlloc = 5,
    ePoolAlloc = 6,
    eStringAlloc = 7,
    eUnknownCachedResource = 8,
    eAnimation = 9,
    eAudio = 10,
    eChore = 11,
    eSceneAlloc = 12,
    eDlgAlloc = 13,
    ePropertySet = 14,
    eSkeletonAlloc = 15,
    eFontAlloc = 16,
    eLanguageAlloc = 17,
    eInputMapperAlloc = 18,
    eActingAlloc = 19,
    eBundleAlloc = 20,
    eMiscAlloc = 21,
    eOverhead = 22,
};

const char* MemoryCategoryName(int32_t category);

struct HeapBlockHeader {
    int32_t rawOffset;      // header + rawOffset is the start of the raw block
    uint32_t alignment;
    uint32_t size;
    uint32_t magic;
};
static_assert(sizeof(HeapBlockHeader) == 16);

class EngineHeap {
public:
    static constexpr uint32_t kMagic = 0x8912FEDC;

    static void Initialize();
    // Null on failure, or when size + alignment + 15 would not fit 32 bits.
    static void* Alloc(uint32_t size, uint32_t alignment = 16);
    static void* AllocTagged(int32_t category, uint32_t size, uint32_t alignment = 16);
    // Null pointer: a new block with alignment 4. On failure the old block stays valid.
    static void* Realloc(void* block, uint32_t size);
    static void Free(void* block);
    static uint32_t GetSize(const void* block);

    // Storage of `size` bytes (alignment 32) made of whole pages from the
    // system: it reads as zero and takes no memory until written, and it is
    // counted in the bytes in use like a block of that size. Freed only
    // through FreePages. The leak checker reads none of it until
    // ExtendLeakScan says how far it may hold pointers, so storage nobody
    // has written costs a checked process nothing at exit either.
    static void* AllocPages(int32_t category, uint32_t size);
    // `scanned`: what ExtendLeakScan last answered for the storage, or 0.
    static void FreePages(void* pages, uint32_t size, uint32_t scanned);
    // Makes the leak checker read at least pages[0, used) and answers how
    // far it now reads (never past `size`), to be passed back next time.
    // Without a leak checker the answer is `size`.
    static uint32_t ExtendLeakScan(void* pages, uint32_t size, uint32_t scanned, uint32_t used);
    // Widened to 64 bits on purpose: a 64-bit process can hold more than 4 GiB.
    static uint64_t GetBytesInUse();
    // The calling thread's own share of the bytes in use (what it allocated
    // less what it freed): while it is unchanged, the thread has moved
    // nothing in GetBytesInUse.
    static int64_t GetThreadBytesInUse();
    // Blocks the calling thread has taken (Alloc, AllocTagged, Realloc,
    // AllocPages) since it started, failed requests included.
    static uint64_t GetThreadAllocationCount();
    static uint32_t GetBudget();

    // The budget rule for given memory figures; queryOk false means the
    // memory status query failed.
    static uint32_t ComputeBudget(bool queryOk, uint64_t totalPhys, uint64_t totalVirtual);
};
