#pragma once

// Fixed-size block pools. A pool hands out blocks of one size from pages it
// takes from the engine heap, keeps a free list inside each page and adds a
// page of growCount blocks when every page is full. Thirteen general pools
// ("Block8" to "Block512") serve requests by size; the named pools serve one
// class each. All of them exist before any code can ask for them.
//
// In front of the pages every thread keeps a small stack of free blocks per
// pool, so most Alloc and Free calls take no lock: an empty stack is refilled
// from the pages in a batch under the pool's lock, a full one gives half of
// its blocks back the same way, and a thread's stacks go back to the pages
// when the thread ends. Only the first 64 pools alive at one time get such
// stacks; any further pool takes its lock on every call.

#include "Platform/win32/Win32.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

// One page of a pool: blockCount blocks of blockSize bytes in `storage`.
// A free block on the page's list holds the index of the next free block (-1
// ends the list) in its first word and kFreeMarker in its second; a free
// block in a thread's stack holds only the marker; a block handed out has 0
// in its second word. Blocks from firstUntouched on have never been handed
// out: they are the list's tail in index order, and their words are written
// only when they are first handed out, so a page costs nothing until used.
// Large storage is made of system pages (EngineHeap::AllocPages); the leak
// checker reads its first leakScanBytes, which always cover the blocks
// handed out so far.
struct BlockPoolPage {
    BlockPoolPage* next = nullptr;
    int32_t freeHead = -1;
    int32_t blockSize = 0;
    int32_t category = 0;
    bool ownsStorage = true;
    int32_t blockCount = 0;
    int32_t freeCount = 0;
    uint8_t* storage = nullptr;
    int32_t firstUntouched = 0;
    uint32_t leakScanBytes = 0;
};

struct BlockPoolPageTable;

class BlockPool {
public:
    static constexpr uint32_t kFreeMarker = 0x12345678;
    // A block must hold the free-list link and the marker.
    static constexpr int32_t kMinimumBlockSize = 8;
    static constexpr uint32_t kLargestGeneralBlock = 512;
    // Pools alive at once that get a slot in every thread's block cache. The
    // slot past them is shared by every pool without one and never takes a block.
    static constexpr uint32_t kCacheSlots = 64;

    // Registers the pool and makes its first page of initialCount blocks.
    // growCount 0: the pool never grows and serves overflow from the engine
    // heap. The name must outlive the pool (a string literal).
    BlockPool(bool general, const char* name, int32_t blockSize, int32_t initialCount,
              int32_t growCount, int32_t category);
    // Frees every page, used or not, and makes every thread forget the blocks
    // it cached. No thread may use the pool meanwhile or afterwards.
    ~BlockPool();
    BlockPool(const BlockPool&) = delete;
    BlockPool& operator=(const BlockPool&) = delete;

    // First general pool in size order whose blocks hold `size` bytes; null above 512.
    static BlockPool* FindForSize(uint32_t size);
    // The registered pool with this name, or null.
    static BlockPool* FindByName(const char* name);

    // A block of the pool's size, or null when no page can be had. Requests
    // larger than the block size are refused (null); the tag is informational.
    void* Alloc(uint32_t size, const char* tag = nullptr);
    // False, changing nothing, for a pointer inside a page but off a block
    // start, and for one outside every page when the pool grows; a pool that
    // never grows takes the latter for one of its overflow blocks, gives it to
    // the engine heap and answers true. A block freed on another thread than
    // the one that allocated it is fine.
    bool Free(void* block);

    // Gives back every page but the pool's first whose blocks are all free,
    // after returning the calling thread's cached blocks to their pages.
    // Blocks cached by other live threads count as in use and keep their
    // pages until those threads use them, give them back or end.
    void ReleaseEmptyPages();
    static void ReleaseAllEmptyPages();

    uint32_t GetPageCount();
    uint32_t GetCapacityBytes();
    // Blocks handed out and not sitting in any thread's cache; exact whenever
    // no other thread is using the pool at the same moment.
    uint32_t GetUsedBytes();

    int32_t GetBlockSize() const { return mBlockSize; }
    int32_t GetInitialCount() const { return mInitialCount; }
    int32_t GetGrowCount() const { return mGrowCount; }
    int32_t GetCategory() const { return mCategory; }
    const char* GetName() const { return mpName; }
    bool IsGeneral() const { return mbGeneral; }

private:
    friend struct BlockPoolRegistry;

    static constexpr uint32_t kNoCache = kCacheSlots;

    void* AllocSlow(uint32_t size);
    bool FreeOutsideFirstPage(uint8_t* block);
    bool FreeSlow(uint8_t* block);

    // Under the lock.
    uint32_t TakeFromPages(uint8_t** blocks, uint32_t want);
    void ReturnToPages(uint8_t* const* blocks, uint32_t count);
    void ReturnCallingThreadCache();
    bool AddPage(BlockPoolPage* page);
    void RemovePageRange(const BlockPoolPage* page);
    void BeginTableWrite();
    void EndTableWrite();

    BlockPoolPage* CreatePage(int32_t count);
    static uint32_t DestroyPage(BlockPoolPage* page);
    BlockPoolPage* FindPageWithFreeBlock(const BlockPoolPage* after) const;

    BlockPool* mpAllPrev = nullptr;
    BlockPool* mpAllNext = nullptr;
    BlockPool* mpGeneralPrev = nullptr;
    BlockPool* mpGeneralNext = nullptr;
    Win32::CriticalSection mLock{4000};
    BlockPoolPage* mpPages = nullptr;
    int32_t mBlockSize;
    int32_t mInitialCount;
    int32_t mGrowCount;
    int32_t mCategory;
    const char* mpName;
    bool mbGeneral;
    // The page made at construction; never given back while the pool lives.
    BlockPoolPage* mpFirstPage = nullptr;
    // The page the last block was taken from or returned to: tried first.
    BlockPoolPage* mpHotPage = nullptr;
    // Free blocks on all pages: with none, a pool whose hot page fills grows
    // without walking its full pages.
    int64_t mFreeInPages = 0;
    // Slot of the pool in every thread's block cache; kNoCache when it has none.
    uint32_t mCacheIndex = kNoCache;
    // ceil(2^64 / blockSize): block starts and indices without a division.
    uint64_t mBlockReciprocal = 0;
    // The first page's storage, fixed for the pool's life: most frees land
    // there and need no look at the page table.
    uintptr_t mFirstStorage = 0;
    uintptr_t mFirstStorageBytes = 0;
    // The page ranges sorted by address, read by Free without the lock and
    // checked against mTableVersion, which is odd while the table changes.
    std::atomic<uint32_t> mTableVersion{0};
    std::atomic<BlockPoolPageTable*> mpPageTable{nullptr};
};

// For a class served by a named pool: a block of the pool when the pool
// exists and its blocks hold `size` bytes, else one of the engine heap under
// `heapCategory`. FreePoolOrHeapBlock gives either kind back.
void* AllocPoolOrHeapBlock(BlockPool* pool, size_t size, const char* tag, int32_t heapCategory);
void FreePoolOrHeapBlock(BlockPool* pool, void* block);

// Block size of the named pool "HandleObjectInfo": the handle record of the
// meta layer, which checks its own sizeof against it.
inline constexpr uint32_t kHandleObjectInfoBlockSize = 112;

// Block sizes of the named pools "PropertySet" and "KeyInfo":
// the property layer checks its records' sizeof against them.
inline constexpr uint32_t kPropertySetBlockSize = 224;
inline constexpr uint32_t kPropertyKeyInfoBlockSize = 80;
// Block size of the named pool "KeyCallbacks": a property set's key callback
// record, which checks its own sizeof against it.
inline constexpr uint32_t kKeyCallbacksBlockSize = 80;

// Block sizes of the named pools of the script layer's records, which check
// their own sizeof against them.
inline constexpr uint32_t kScriptObjectBlockSize = 72;
inline constexpr uint32_t kLUAFunctionBlockSize = 40;
inline constexpr uint32_t kLUAPropertyKeyCallbackBlockSize = 80;

// Block sizes of the named pools "Node", "Agent" and "Selectable": the scene
// graph's node, the scene's agent and an agent's selection module, which
// check their own sizeof against them.
inline constexpr uint32_t kNodeBlockSize = 144;
inline constexpr uint32_t kAgentBlockSize = 368;
inline constexpr uint32_t kSelectableBlockSize = 240;
// Block size of the named pool "CameraLayer": a scene's camera layer, which
// checks its own sizeof against it.
inline constexpr uint32_t kCameraLayerBlockSize = 96;
// Block size of the named pool "K3VertexSampleDataBase": a counted vertex
// array record, which checks its own sizeof against it.
inline constexpr uint32_t kK3VertexSampleDataBaseBlockSize = 32;
// Block size of the named pool "NavCam": an agent's navigation camera (its
// 64-bit layout), which checks its own sizeof against it.
inline constexpr uint32_t kNavCamBlockSize = 400;
// Block size of the named pool "ParticleEmitterState": what an emitter shares
// with its particles, which checks its own sizeof against it.
inline constexpr uint32_t kParticleEmitterStateBlockSize = 328;
// Block size of the named pool "RenderObject_Mesh": the mesh render object
// (its 64-bit layout, with its instance, material and texture lists), which
// checks its own sizeof against it.
inline constexpr uint32_t kRenderObjectMeshBlockSize = 1536;
// Block sizes of the named pools "LightInstance" and "LightGroup" (their
// 64-bit layouts), which the light and the group check their sizeof against.
inline constexpr uint32_t kLightInstanceBlockSize = 448;
inline constexpr uint32_t kLightGroupBlockSize = 256;

class WeakPointerID;

// The shared slot of an object's weak references.
struct WeakPointerSlot {
    WeakPointerID* object;
    uint32_t count;

    // A slot from the "WeakPointerSlot" pool.
    static WeakPointerSlot* Alloc(uint32_t size);
    static bool Free(WeakPointerSlot* slot);
    static BlockPool* GetPool();
};
