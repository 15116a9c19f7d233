// The allocator of the engine's Lua state: small blocks from a fixed arena
// kept for the whole process, the rest from the engine heap with a byte count.

#include "GameEngine/script/ScriptInternal.h"
#include "GameEngine/script/ScriptManager.h"

#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/core/TlsfHeap.h"

#include <cstdint>
#include <cstring>

namespace {

constexpr uint32_t kArenaAlignment = 32;
constexpr uint32_t kHeapAlignment = 16;
// The memory category the arena's block is charged to, and the pool's own
// category: the pool belongs to no category of the engine heap.
constexpr int32_t kArenaBlockCategory = eGraphicsAlloc;
constexpr int32_t kArenaPoolCategory = -1;
// Heap bytes above this put the collector under pressure.
constexpr uint64_t kHeapPressureBytes = 0x4FFFFF;
constexpr float kArenaPressureUsage = 0.8f;

struct ScriptMemory {
    TlsfHeap mArena;
    uint64_t mHeapBytes = 0;
    uint64_t mHeapBlocks = 0;
};

ScriptMemory& AllocatorMemory() {
    static ScriptMemory memory;
    return memory;
}

void* AllocFromHeap(size_t size) {
    if (size > UINT32_MAX)
        return nullptr;
    void* const block = EngineHeap::AllocTagged(eLuaAlloc, uint32_t(size), kHeapAlignment);
    if (block) {
        AllocatorMemory().mHeapBytes += EngineHeap::GetSize(block);
        ++AllocatorMemory().mHeapBlocks;
    }
    return block;
}

void FreeToHeap(void* block) {
    AllocatorMemory().mHeapBytes -= EngineHeap::GetSize(block);
    --AllocatorMemory().mHeapBlocks;
    EngineHeap::Free(block);
}

void FreeBlock(void* block) {
    TlsfHeap& arena = AllocatorMemory().mArena;
    if (arena.Contains(block))
        arena.Free(block);
    else
        FreeToHeap(block);
}

// A new block by the size rule: small ones try the arena first.
void* AllocBlock(size_t size) {
    if (size < ScriptManager::kArenaBlockLimit) {
        if (void* const block = AllocatorMemory().mArena.Alloc(uint32_t(size)))
            return block;
    }
    return AllocFromHeap(size);
}

}  // namespace

namespace ScriptInternal {

bool EnsureScriptArena() {
    TlsfHeap& arena = AllocatorMemory().mArena;
    if (arena.IsInitialized())
        return true;
    uint8_t* const block = static_cast<uint8_t*>(
        EngineHeap::AllocTagged(kArenaBlockCategory, ScriptManager::kArenaSize, kArenaAlignment));
    if (!block)
        return false;
    if (!arena.Init(uint32_t(kArenaPoolCategory), block, block + ScriptManager::kArenaSize)) {
        EngineHeap::Free(block);
        return false;
    }
    return true;
}

}  // namespace ScriptInternal

namespace ScriptManager {

MemoryStats GetMemoryStats() {
    const ScriptMemory& memory = AllocatorMemory();
    MemoryStats stats;
    stats.mArenaBytesInUse = memory.mArena.GetBytesInUse();
    stats.mArenaCapacity = memory.mArena.GetHeapSize();
    stats.mHeapBytes = memory.mHeapBytes;
    stats.mHeapBlocks = memory.mHeapBlocks;
    return stats;
}

bool IsUnderMemoryPressure() {
    const ScriptMemory& memory = AllocatorMemory();
    return memory.mHeapBytes > kHeapPressureBytes || memory.mArena.GetUsage() >= kArenaPressureUsage;
}

void* ScriptAllocate(void*, void* block, size_t oldSize, size_t newSize) {
    // Without a block, Lua passes a type tag as the old size.
    if (block && newSize == oldSize)
        return block;
    if (newSize == 0) {
        if (block)
            FreeBlock(block);
        return nullptr;
    }
    if (newSize > UINT32_MAX)
        return nullptr;

    TlsfHeap& arena = AllocatorMemory().mArena;
    const bool inArena = block && arena.Contains(block);
    if ((!block || inArena) && newSize < kArenaBlockLimit) {
        void* const resized = block ? arena.Realloc(block, uint32_t(newSize)) : arena.Alloc(uint32_t(newSize));
        if (resized)
            return resized;
    }
    void* const fresh = (!block || inArena) ? AllocFromHeap(newSize) : AllocBlock(newSize);
    if (!fresh)
        return nullptr;
    if (block) {
        std::memcpy(fresh, block, oldSize < newSize ? oldSize : newSize);
        FreeBlock(block);
    }
    return fresh;
}

}  // namespace ScriptManager
