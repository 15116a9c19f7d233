/*
 * Keeps the process-wide lists of pools and builds the engine's fixed set of them. Add links a
 * pool into the list of all pools, a general one also into the size-ordered list, and hands it a
 * cache slot while one is free; Remove undoes this. The two lookups first make sure the table's
 * pools exist, then walk a list under the registry's lock. The registry and the table's pools sit
 * in static storage with no destructor run at exit, so they stay usable from static constructors
 * and destructors.
 */
#include "GameEngine/core/BlockPoolInternal.h"

#include "GameEngine/core/FunctionBase.h"

#include <cstring>
#include <new>

using namespace BlockPoolDetail;

// ---- The registry ---------------------------------------------------------

BlockPoolRegistry& BlockPoolRegistry::Get() {
    alignas(BlockPoolRegistry) static unsigned char storage[sizeof(BlockPoolRegistry)];
    // Placement new into raw storage registers no destructor, and the static pointer's
    // initialisation runs once even when several threads arrive together.
    static BlockPoolRegistry* const registry = new (storage) BlockPoolRegistry();
    return *registry;
}

void BlockPoolRegistry::Add(BlockPool* pool) {
    Win32::ScopedLock guard(lock);
    pool->mpAllPrev = allTail;
    (allTail ? allTail->mpAllNext : allHead) = pool;
    allTail = pool;
    ++allCount;
    if (pool->mbGeneral)
        AddGeneral(pool);
    // The reciprocal must be set before Add: it is 0 for blocks below 8 bytes, and such a pool
    // gets no slot. A full mask must be ruled out as well, because __builtin_ctzll is undefined
    // for 0.
    if (pool->mBlockReciprocal != 0 && usedCacheSlots != ~uint64_t(0)) {
        // Lowest free slot: with slots 0, 1 and 3 in use (binary 1011), the lowest set bit of the
        // complement is 2.
        const uint32_t slot = uint32_t(__builtin_ctzll(~usedCacheSlots));
        usedCacheSlots |= uint64_t(1) << slot;
        cachedPools[slot] = pool;
        pool->mCacheIndex = slot;
    }
}

// Before the first pool with strictly larger blocks, so equal sizes keep
// their registration order.
void BlockPoolRegistry::AddGeneral(BlockPool* pool) {
    BlockPool* after = generalHead;
    // Passing equal sizes as well makes FindForSize prefer the pool registered first. The caller
    // holds the registry's lock.
    while (after && after->mBlockSize <= pool->mBlockSize)
        after = after->mpGeneralNext;
    pool->mpGeneralNext = after;
    // With no larger pool `after` is null, and the new pool follows the old tail and becomes the
    // tail itself.
    pool->mpGeneralPrev = after ? after->mpGeneralPrev : generalTail;
    (pool->mpGeneralPrev ? pool->mpGeneralPrev->mpGeneralNext : generalHead) = pool;
    (after ? after->mpGeneralPrev : generalTail) = pool;
    ++generalCount;
}

void BlockPoolRegistry::Remove(BlockPool* pool) {
    Win32::ScopedLock guard(lock);
    // No thread may keep a block of the pool once its pages are gone.
    if (const uint32_t slot = pool->mCacheIndex; slot != BlockPool::kNoCache) {
        // Done before the slot is released: a later pool given the same slot would otherwise hand
        // out stale pointers into the freed pages. Zeroing the height is enough, since the
        // pointers left in `blocks` then lie above the top.
        for (ThreadBlockCache* thread = threads; thread; thread = thread->next)
            thread->stacks[slot].count.store(0, std::memory_order_relaxed);
        cachedPools[slot] = nullptr;
        usedCacheSlots &= ~(uint64_t(1) << slot);
        pool->mCacheIndex = BlockPool::kNoCache;
    }
    (pool->mpAllPrev ? pool->mpAllPrev->mpAllNext : allHead) = pool->mpAllNext;
    (pool->mpAllNext ? pool->mpAllNext->mpAllPrev : allTail) = pool->mpAllPrev;
    --allCount;
    if (pool->mbGeneral) {
        (pool->mpGeneralPrev ? pool->mpGeneralPrev->mpGeneralNext : generalHead) = pool->mpGeneralNext;
        (pool->mpGeneralNext ? pool->mpGeneralNext->mpGeneralPrev : generalTail) = pool->mpGeneralPrev;
        --generalCount;
    }
    pool->mpAllPrev = pool->mpAllNext = pool->mpGeneralPrev = pool->mpGeneralNext = nullptr;
}

// Blocks of the pool sitting in the listed threads' caches.
uint64_t BlockPoolRegistry::CountCachedBlocks(const BlockPool* pool) {
    // Takes no lock itself; the caller must hold the registry's lock so that the thread list stays
    // put during the walk. Owners may push and pop meanwhile, so the sum is exact only while they
    // leave the pool alone.
    uint64_t count = 0;
    if (pool->mCacheIndex != BlockPool::kNoCache) {
        for (const ThreadBlockCache* thread = threads; thread; thread = thread->next)
            count += thread->stacks[pool->mCacheIndex].count.load(std::memory_order_relaxed);
    }
    return count;
}

// ---- The engine's pools ---------------------------------------------------

namespace {

constexpr int32_t kStringCategory = -2;
constexpr int32_t kPoolCategory = -3;

// The constructor arguments of one pool, in the order BlockPool takes them.
struct StaticPoolEntry {
    bool general;
    const char* name;
    int32_t blockSize;
    int32_t initialCount;
    int32_t growCount;
    int32_t category;
};

// Pools are registered in this order. Only general entries serve FindForSize: a 96-byte request
// gets Block128, although AnimationMixerBase has blocks of exactly 96. Every growCount is nonzero,
// so all of these pools grow when full instead of sending overflow to the engine heap.
constexpr StaticPoolEntry kStaticPools[] = {
    {true, "Block8", 8, 256, 128, kStringCategory},
    {true, "Block12", 12, 32768, 8192, kStringCategory},
    {true, "Block20", 20, 8192, 2048, kStringCategory},
    {true, "Block24", 24, 8192, 2048, kStringCategory},
    {true, "Block32", 32, 4096, 1024, kStringCategory},
    {true, "Block40", 40, 16384, 4096, kStringCategory},
    {true, "Block48", 48, 8192, 2048, kStringCategory},
    {true, "Block64", 64, 4096, 1024, kStringCategory},
    {true, "Block80", 80, 1024, 512, kStringCategory},
    {true, "Block128", 128, 1024, 512, kStringCategory},
    {true, "Block160", 160, 4096, 1024, kStringCategory},
    {true, "Block256", 256, 4096, 1024, kStringCategory},
    {true, "Block512", 512, 32, 16, kStringCategory},
    {false, "FunctionBase", int32_t(kMethodCallbackSize), 32768, 8192, kStringCategory},
    {false, "Agent", int32_t(kAgentBlockSize), 1024, 256, kPoolCategory},
    {false, "AnimationMixerBase", 96, 4096, 1024, kPoolCategory},
    {false, "AnimationMixerValueInfo", 64, 3072, 1024, kStringCategory},
    {false, "HandleObjectInfo", int32_t(kHandleObjectInfoBlockSize), 8192, 2048, kStringCategory},
    {false, "LightInstance", int32_t(kLightInstanceBlockSize), 32, 64, kPoolCategory},
    {false, "LUAFunction", int32_t(kLUAFunctionBlockSize), 512, 32, kStringCategory},
    {false, "LUAPropertyKeyCallback", int32_t(kLUAPropertyKeyCallbackBlockSize), 1024, 512, kStringCategory},
    {false, "PlaybackController", 256, 1024, 512, kStringCategory},
    {false, "PropertySet", int32_t(kPropertySetBlockSize), 8192, 2048, kStringCategory},
    {false, "KeyInfo", int32_t(kPropertyKeyInfoBlockSize), 32768, 4096, kStringCategory},
    {false, "KeyCallbacks", int32_t(kKeyCallbacksBlockSize), 32768, 4096, kStringCategory},
    {false, "RenderObject_Mesh", int32_t(kRenderObjectMeshBlockSize), 1024, 64, kStringCategory},
    {false, "ScriptObject", int32_t(kScriptObjectBlockSize), 4096, 2048, kStringCategory},
    {false, "Selectable", int32_t(kSelectableBlockSize), 1024, 128, kStringCategory},
    {false, "NavCam", int32_t(kNavCamBlockSize), 64, 32, kStringCategory},
    {false, "Node", int32_t(kNodeBlockSize), 2048, 512, kPoolCategory},
    {false, "LightGroup", int32_t(kLightGroupBlockSize), 128, 32, kStringCategory},
    {false, "CameraLayer", int32_t(kCameraLayerBlockSize), 32, 32, kStringCategory},
    {false, "K3VertexSampleDataBase", int32_t(kK3VertexSampleDataBaseBlockSize), 256, 256, kPoolCategory},
    {false, "ParticleEmitterState", int32_t(kParticleEmitterStateBlockSize), 256, 64, kPoolCategory},
    // A named pool's blocks are its class's size; the classes that do not
    // exist yet keep the sizes above until they land.
    {false, "WeakPointerSlot", int32_t(sizeof(WeakPointerSlot)), 512, 256, kStringCategory},
};
constexpr size_t kStaticPoolCount = sizeof(kStaticPools) / sizeof(kStaticPools[0]);
// Adding or removing an entry means changing this number too.
static_assert(kStaticPoolCount == 35);

// The pools of the table, built on first use and never destroyed: a static
// object of any translation unit may still free a block into them at exit.
void EnsureStaticPools() {
    alignas(BlockPool) static unsigned char storage[kStaticPoolCount][sizeof(BlockPool)];
    // The first caller builds all pools while others wait. Nothing a BlockPool constructor runs
    // may call EnsureStaticPools, since re-entering this initialisation from the same thread is
    // undefined.
    static const bool built = [] {
        for (size_t i = 0; i < kStaticPoolCount; ++i) {
            const StaticPoolEntry& entry = kStaticPools[i];
            new (storage[i]) BlockPool(entry.general, entry.name, entry.blockSize, entry.initialCount,
                                       entry.growCount, entry.category);
        }
        return true;
    }();
    (void)built;
}

// Builds them during static initialisation too, so they exist before main.
const bool gStaticPoolsBuilt = (EnsureStaticPools(), true);

} // namespace

BlockPool* BlockPool::FindForSize(uint32_t size) {
    // Must come before the registry's lock is taken. Building the pools takes that lock in Add, so
    // a thread holding it while waiting for another thread to finish the build would deadlock.
    EnsureStaticPools();
    BlockPoolRegistry& registry = BlockPoolRegistry::Get();
    Win32::ScopedLock guard(registry.lock);
    for (BlockPool* pool = registry.generalHead; pool; pool = pool->mpGeneralNext) {
        // The list ascends by size, so the first fit is the smallest: 25 bytes get Block32 and 0
        // bytes get the first pool. The sign test keeps a negative size from turning into a huge
        // unsigned one that fits everything.
        if (pool->mBlockSize >= 0 && uint32_t(pool->mBlockSize) >= size)
            return pool;
    }
    return nullptr;
}

BlockPool* BlockPool::FindByName(const char* name) {
    if (!name)
        return nullptr;
    EnsureStaticPools();
    BlockPoolRegistry& registry = BlockPoolRegistry::Get();
    Win32::ScopedLock guard(registry.lock);
    // Walks in registration order, so of two pools with the same name the older is returned.
    for (BlockPool* pool = registry.allHead; pool; pool = pool->mpAllNext) {
        if (pool->mpName && std::strcmp(pool->mpName, name) == 0)
            return pool;
    }
    return nullptr;
}

void BlockPool::ReleaseAllEmptyPages() {
    BlockPoolRegistry& registry = BlockPoolRegistry::Get();
    // Held for the whole walk so that no pool can be removed under it; any pool lock taken inside
    // follows the registry's, as the lock order demands. Only the calling thread's cached blocks
    // go back to their pages, so other threads' caches can still keep pages alive.
    Win32::ScopedLock guard(registry.lock);
    for (BlockPool* pool = registry.allHead; pool; pool = pool->mpAllNext)
        pool->ReleaseEmptyPages();
}
