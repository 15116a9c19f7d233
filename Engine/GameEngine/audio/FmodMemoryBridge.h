#pragma once

// The audio middleware's memory: one fixed pool from the engine heap, set up
// on the audio thread before the middleware's system is made and freed after
// it is gone. The sound cache evicts while the middleware's allocation is at
// or above the cache budget, or after an allocation failed (the
// out-of-memory flag, set by the system callback from any thread).

#include "Platform/audio/Types.h"

#include <cstdint>

constexpr uint32_t kFmodPoolSize = 0x5000000;     // 80 MiB
constexpr uint32_t kFmodCacheBudget = 0x4D00000;  // 77 MiB
constexpr uint32_t kFmodPoolAlignment = 32;

// Allocates the pool and hands it to the middleware. When the pool cannot be
// allocated the middleware is offered none, and its answer is returned.
FMOD_RESULT InitFmodMemory();
// Frees the pool; only once the middleware no longer uses it.
void ShutdownFmodMemory();

inline uint32_t GetCacheBudget() {
    return kFmodCacheBudget;
}

bool IsFmodOutOfMemory();
void SetFmodOutOfMemory();
void ClearFmodOutOfMemory();
