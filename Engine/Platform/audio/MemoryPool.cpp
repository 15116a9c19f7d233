/*
 * Serves memory blocks either from the heap or from one caller-supplied buffer, and counts the
 * bytes that are out. FMOD_Memory_Initialize picks the buffer and ResetMemory goes back to the
 * heap; neither switches while a block is out. Allocation carves a piece from a map of free ranges
 * and freeing merges it back, while a second map records every block's size. One mutex guards all
 * of this state.
 */
#include "Platform/audio/Calls.h"
#include "Platform/audio/MemoryPool.h"

#include <cstdlib>
#include <map>
#include <mutex>

namespace AudioStandIn {
namespace {

constexpr size_t kAlign = 16;
constexpr int kSmallestPool = 1024;

struct Memory {
    std::mutex lock;
    bool usePool = false;                 // false: blocks come from the heap
    uint8_t* pool = nullptr;              // null with usePool: nothing fits
    size_t poolSize = 0;
    const void* given = nullptr;          // as FMOD_Memory_Initialize had it
    size_t givenSize = 0;
    std::map<size_t, size_t> freeRanges;  // offset -> bytes, in the pool
    std::map<const void*, size_t> blocks; // every block out -> bytes counted
    size_t current = 0;
    size_t most = 0;
};

// Never destroyed: the audio thread may still allocate while the process
// ends.
Memory& TheMemory()
{
    static Memory* const memory = new Memory;
    return *memory;
}

size_t Rounded(size_t bytes)
{
    // Rounds up to a multiple of 16, so 17 becomes 32, and 0 becomes 16 so that even an empty
    // request gets a block of its own. Pool offsets therefore stay aligned, and aligned_alloc gets
    // a size that is a multiple of its alignment.
    return (bytes == 0 ? kAlign : (bytes + kAlign - 1) / kAlign * kAlign);
}

void* CarveLocked(Memory& memory, size_t bytes)
{
    // First fit from the lowest offset. Asking for 32 bytes of a range 0 -> 64 returns offset 0
    // and leaves 32 -> 32. The caller holds the lock.
    for (auto range = memory.freeRanges.begin(); range != memory.freeRanges.end(); ++range) {
        if (range->second < bytes)
            continue;
        const size_t offset = range->first;
        const size_t rest = range->second - bytes;
        memory.freeRanges.erase(range);
        if (rest > 0)
            memory.freeRanges.emplace(offset + bytes, rest);
        return memory.pool + offset;
    }
    return nullptr;
}

void ReturnLocked(Memory& memory, size_t offset, size_t bytes)
{
    // Merges with both neighbours so that no two free ranges touch. With 0 -> 16 and 32 -> 32
    // free, returning 16 bytes at offset 16 first absorbs the range after it, making 48, then
    // grows the one before it to 0 -> 64.
    auto next = memory.freeRanges.lower_bound(offset);
    if (next != memory.freeRanges.end() && offset + bytes == next->first) {
        bytes += next->second;
        next = memory.freeRanges.erase(next);
    }
    if (next != memory.freeRanges.begin()) {
        auto previous = std::prev(next);
        if (previous->first + previous->second == offset) {
            previous->second += bytes;
            return;
        }
    }
    memory.freeRanges.emplace(offset, bytes);
}

} // namespace

void* PoolAllocate(size_t bytes)
{
    FMOD_RESULT injected = FMOD_OK;
    if (TakeInjection("Memory::allocate", injected))
        return nullptr;
    Memory& memory = TheMemory();
    std::lock_guard<std::mutex> guard(memory.lock);
    const size_t size = Rounded(bytes);
    void* block = nullptr;
    if (memory.usePool)
        block = CarveLocked(memory, size);
    else
        block = std::aligned_alloc(kAlign, size);
    if (!block)
        return nullptr;
    // The rounded size is recorded because PoolFree gets only a pointer and must return exactly
    // what was carved.
    memory.blocks.emplace(block, size);
    memory.current += size;
    if (memory.current > memory.most)
        memory.most = memory.current;
    return block;
}

void PoolFree(void* block)
{
    if (!block)
        return;
    Memory& memory = TheMemory();
    std::lock_guard<std::mutex> guard(memory.lock);
    const auto found = memory.blocks.find(block);
    // A pointer that is not on record is ignored, which also covers a block already freed and not
    // handed out again.
    if (found == memory.blocks.end())
        return;
    const size_t size = found->second;
    memory.blocks.erase(found);
    memory.current -= size;
    // usePool cannot have changed since this block was allocated, so it goes back to where it came
    // from.
    if (memory.usePool)
        ReturnLocked(memory, size_t(static_cast<uint8_t*>(block) - memory.pool), size);
    else
        std::free(block);
}

bool PoolIsIdle()
{
    Memory& memory = TheMemory();
    std::lock_guard<std::mutex> guard(memory.lock);
    return memory.blocks.empty();
}

void ResetMemory()
{
    Memory& memory = TheMemory();
    std::lock_guard<std::mutex> guard(memory.lock);
    if (!memory.blocks.empty())
        return;
    memory.usePool = false;
    memory.pool = nullptr;
    memory.poolSize = 0;
    memory.given = nullptr;
    memory.givenSize = 0;
    memory.freeRanges.clear();
    memory.current = 0;
    memory.most = 0;
}

std::pair<const void*, size_t> GivenPool()
{
    Memory& memory = TheMemory();
    std::lock_guard<std::mutex> guard(memory.lock);
    return {memory.given, memory.givenSize};
}

} // namespace AudioStandIn

using namespace AudioStandIn;

FMOD_RESULT FMOD_Memory_Initialize(void* poolmem, int poollen, FMOD_MEMORY_ALLOC_CALLBACK useralloc,
                                   FMOD_MEMORY_REALLOC_CALLBACK userrealloc, FMOD_MEMORY_FREE_CALLBACK userfree,
                                   FMOD_MEMORY_TYPE memtypeflags)
{
    if (const FMOD_RESULT injected = Enter("FMOD_Memory_Initialize", poollen, memtypeflags))
        return injected;
    if (useralloc || userrealloc || userfree)
        return FMOD_ERR_INVALID_PARAM;
    Memory& memory = TheMemory();
    std::lock_guard<std::mutex> guard(memory.lock);
    // Switching with blocks out would make PoolFree return them to the wrong place.
    if (!memory.blocks.empty())
        return FMOD_ERR_ALREADY_DONE;
    // Recorded before the size check, so GivenPool also reports a pool that is refused below.
    memory.given = poolmem;
    memory.givenSize = poollen > 0 ? size_t(poollen) : 0;
    if (!poolmem || poollen < kSmallestPool) {
        // A pool that could not be had: nothing fits in it, so the system's
        // own start reports the failure.
        memory.usePool = true;
        memory.pool = nullptr;
        memory.poolSize = 0;
        memory.freeRanges.clear();
        return FMOD_ERR_INVALID_PARAM;
    }
    // The pool's first bytes may not be aligned: start at the first 16.
    uint8_t* const base = static_cast<uint8_t*>(poolmem);
    // An address 5 past a 16-byte boundary skips 11 bytes; an aligned one skips none, thanks to
    // the outer remainder. From 1024 bytes, a skip of 11 leaves 1013, which is cut to 1008. At
    // most 15 bytes are skipped, so the smallest accepted pool still has room.
    const size_t skip = (kAlign - reinterpret_cast<uintptr_t>(base) % kAlign) % kAlign;
    memory.usePool = true;
    memory.pool = base + skip;
    memory.poolSize = (size_t(poollen) - skip) / kAlign * kAlign;
    memory.freeRanges.clear();
    memory.freeRanges.emplace(0, memory.poolSize);
    memory.current = 0;
    memory.most = 0;
    return FMOD_OK;
}

FMOD_RESULT FMOD_Memory_GetStats(int* currentalloced, int* maxalloced)
{
    if (const FMOD_RESULT injected = Enter("FMOD_Memory_GetStats"))
        return injected;
    Memory& memory = TheMemory();
    std::lock_guard<std::mutex> guard(memory.lock);
    if (currentalloced)
        *currentalloced = int(memory.current);
    if (maxalloced)
        *maxalloced = int(memory.most);
    return FMOD_OK;
}
