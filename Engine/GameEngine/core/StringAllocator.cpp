#include "GameEngine/core/StringAllocator.h"

#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/core/Tlsf.h"
#include "Platform/win32/Win32.h"

#include <atomic>

namespace {

constexpr uint32_t kLockSpinCount = 4000;

struct ArenaState {
    // Read without the lock by the range test in Deallocate.
    std::atomic<uint8_t*> arena{nullptr};
    tlsf_t pool = nullptr;
    uint32_t bytesInUse = 0;
    uint32_t peakBytesInUse = 0;
};

// Constant-initialised, so strings built during static initialisation find it ready.
constinit ArenaState gArena;

// Made on first use and never destroyed: static strings are freed during exit,
// possibly after every other static has gone.
Win32::CriticalSection& ArenaLock() {
    alignas(Win32::CriticalSection) static unsigned char storage[sizeof(Win32::CriticalSection)];
    static Win32::CriticalSection* const lock = new (storage) Win32::CriticalSection(kLockSpinCount);
    return *lock;
}

// Under the lock. The arena is whole pages, not a heap block: it holds
// characters and its own block links, never a pointer the leak checker must
// follow, and a heap block this large would make the checker's look-up of
// every pointer-like word slower.
bool EnsureArena() {
    static_assert(StringAllocator::kArenaAlignment <= 32, "page storage is 32-byte aligned");
    if (gArena.pool)
        return true;
    auto* arena = static_cast<uint8_t*>(
        EngineHeap::AllocPages(StringAllocator::kArenaCategory, StringAllocator::kArenaSize));
    if (!arena)
        return false;
    gArena.pool = tlsf_create_with_pool(arena, StringAllocator::kArenaSize);
    if (!gArena.pool) {
        EngineHeap::FreePages(arena, StringAllocator::kArenaSize, 0);
        return false;
    }
    gArena.arena.store(arena, std::memory_order_release);
    return true;
}

} // namespace

void* StringAllocator::Allocate(size_t bytes) {
    if (bytes > 0xFFFFFFFFu)
        return nullptr;
    {
        Win32::ScopedLock lock(ArenaLock());
        if (EnsureArena()) {
            if (void* block = tlsf_malloc(gArena.pool, bytes)) {
                gArena.bytesInUse += uint32_t(tlsf_block_size(block));
                if (gArena.bytesInUse > gArena.peakBytesInUse)
                    gArena.peakBytesInUse = gArena.bytesInUse;
                return block;
            }
        }
    }
    return EngineHeap::AllocTagged(kFallbackCategory, uint32_t(bytes), kFallbackAlignment);
}

void StringAllocator::Deallocate(void* block, size_t) {
    if (!block)
        return;
    if (!IsInArena(block)) {
        EngineHeap::Free(block);
        return;
    }
    Win32::ScopedLock lock(ArenaLock());
    gArena.bytesInUse -= uint32_t(tlsf_block_size(block));
    tlsf_free(gArena.pool, block);
}

void StringAllocator::ReleaseArena() {
    Win32::ScopedLock lock(ArenaLock());
    uint8_t* const arena = gArena.arena.load(std::memory_order_relaxed);
    if (gArena.pool)
        tlsf_destroy(gArena.pool);
    if (arena)
        EngineHeap::FreePages(arena, kArenaSize, 0);
    gArena.arena.store(nullptr, std::memory_order_release);
    gArena.pool = nullptr;
    gArena.bytesInUse = 0;
    gArena.peakBytesInUse = 0;
}

bool StringAllocator::IsInArena(const void* block) {
    const uint8_t* const arena = gArena.arena.load(std::memory_order_acquire);
    const auto* p = static_cast<const uint8_t*>(block);
    return arena && p >= arena && p < arena + kArenaSize;
}

uint32_t StringAllocator::GetBytesInUse() {
    Win32::ScopedLock lock(ArenaLock());
    return gArena.bytesInUse;
}

uint32_t StringAllocator::GetPeakBytesInUse() {
    Win32::ScopedLock lock(ArenaLock());
    return gArena.peakBytesInUse;
}
