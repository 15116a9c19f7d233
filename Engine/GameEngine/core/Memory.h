#pragma once

// The memory layer's start and end: first step of engine initialisation,
// one of the last of its shutdown.

#include <cstdint>

constexpr uint32_t kMainThreadScratchSize = 0x400000;

// Gives the calling (main) thread a 4 MiB scratch heap when it has none and
// publishes the two static allocators.
void MemoryInitialize();
// Destroys the published allocators and clears their pointers. The main
// thread's scratch heap outlives it.
void MemoryShutdown();
