#pragma once

// Storage for engine strings: a 1 MiB arena managed by TLSF, falling back to
// the engine heap when the arena is full. Safe from any thread, usable during
// static initialisation and at exit.

#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>

class StringAllocator {
public:
    static constexpr uint32_t kArenaSize = 0x100000;
    static constexpr int32_t kArenaCategory = 1;
    static constexpr uint32_t kArenaAlignment = 32;
    static constexpr int32_t kFallbackCategory = -2;
    static constexpr uint32_t kFallbackAlignment = 16;

    // Null only when neither the arena nor the engine heap can serve.
    static void* Allocate(size_t bytes);
    static void Deallocate(void* block, size_t bytes);
    // Destroys the pool and frees the arena; only while no string storage lies in it.
    static void ReleaseArena();

    static bool IsInArena(const void* block);
    static uint32_t GetBytesInUse();
    static uint32_t GetPeakBytesInUse();
};

// Standard allocator adaptor over StringAllocator (stateless).
template <class T>
struct StringStdAllocator {
    using value_type = T;
    using size_type = size_t;
    using difference_type = ptrdiff_t;
    using is_always_equal = std::true_type;
    using propagate_on_container_move_assignment = std::true_type;

    // Strings may hold at most 0xFFFFFFFE characters; the string type derives
    // its limit as (this - 1) / 2.
    static constexpr size_t kMaxCharacters = 0xFFFFFFFEu;

    constexpr StringStdAllocator() noexcept = default;
    template <class U>
    constexpr StringStdAllocator(const StringStdAllocator<U>&) noexcept {}

    T* allocate(size_t count) {
        void* block = count <= kMaxCharacters + 1 ? StringAllocator::Allocate(count * sizeof(T)) : nullptr;
        if (!block)
            throw std::bad_alloc();
        return static_cast<T*>(block);
    }
    void deallocate(T* block, size_t count) noexcept { StringAllocator::Deallocate(block, count * sizeof(T)); }
    constexpr size_t max_size() const noexcept { return kMaxCharacters * 2 + 1; }

    template <class U>
    constexpr bool operator==(const StringStdAllocator<U>&) const noexcept { return true; }
};
