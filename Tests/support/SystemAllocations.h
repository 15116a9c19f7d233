#pragma once

// Counts the blocks the calling thread takes from the system allocator
// (malloc and operator new), through the sanitizers' allocation hook. Only
// a sanitized build can count: elsewhere IsCounting() is false and a test
// skips what it would check.

#include <cstddef>
#include <cstdint>

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define TEST_SYSTEM_ALLOCATIONS_COUNTED 1
#endif
#endif
#if !defined(TEST_SYSTEM_ALLOCATIONS_COUNTED) && (defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__))
#define TEST_SYSTEM_ALLOCATIONS_COUNTED 1
#endif

#if defined(TEST_SYSTEM_ALLOCATIONS_COUNTED)
#include <sanitizer/allocator_interface.h>
#endif

namespace SystemAllocations {

inline constinit thread_local uint64_t tTaken = 0;

inline void CountTaken(const volatile void*, size_t) { ++tTaken; }
inline void IgnoreFreed(const volatile void*) {}

// Installs the hooks (the sanitizers take both or none) on first use;
// whether blocks are counted.
inline bool IsCounting() {
#if defined(TEST_SYSTEM_ALLOCATIONS_COUNTED)
    static const bool bInstalled = __sanitizer_install_malloc_and_free_hooks(&CountTaken, &IgnoreFreed) != 0;
    return bInstalled;
#else
    return false;
#endif
}

// Blocks this thread has taken since the hook was installed.
inline uint64_t TakenOnThisThread() { return tTaken; }

} // namespace SystemAllocations
