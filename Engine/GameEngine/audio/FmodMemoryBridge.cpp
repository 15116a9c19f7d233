/*
 * Hands FMOD a single heap block as its memory and keeps an atomic out-of-memory flag, which stays
 * set until it is cleared explicitly.
 */
#include "GameEngine/audio/FmodMemoryBridge.h"

#include "GameEngine/core/EngineHeap.h"

#include <atomic>

namespace {

void* gpPool = nullptr;
std::atomic<bool> gbOutOfMemory{false};

} // namespace

FMOD_RESULT InitFmodMemory() {
    // A repeated call reuses the pool; ShutdownFmodMemory nulls the pointer so that a later start
    // allocates again.
    if (!gpPool)
        gpPool = EngineHeap::Alloc(kFmodPoolSize, kFmodPoolAlignment);
    return FMOD_Memory_Initialize(gpPool, int(kFmodPoolSize), nullptr, nullptr, nullptr, FMOD_MEMORY_ALL);
}

void ShutdownFmodMemory() {
    EngineHeap::Free(gpPool);
    gpPool = nullptr;
}

bool IsFmodOutOfMemory() {
    return gbOutOfMemory.load(std::memory_order_acquire);
}

void SetFmodOutOfMemory() {
    gbOutOfMemory.store(true, std::memory_order_release);
}

void ClearFmodOutOfMemory() {
    gbOutOfMemory.store(false, std::memory_order_release);
}
