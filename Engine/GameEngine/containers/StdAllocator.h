#pragma once

// Allocator of the standard containers inside List, Deque, Set and Map. A
// request for one element (every list or tree node, every deque block) is a
// block of the general block pool for that size, looked up once per size; a
// request for several elements is an engine-heap block aligned to 16.

#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>

class BlockPool;

namespace StdAllocatorDetail {

// The pool for blocks of `size` bytes, or null when none holds them.
BlockPool* FindPool(uint32_t size);
void* AllocFromPool(BlockPool* pool, uint32_t size);
void FreeToPool(BlockPool* pool, void* block);
void* AllocFromHeap(size_t bytes);
void FreeToHeap(void* block);

// One process-wide cell per size, shared by every container whose nodes
// have that size.
template <size_t Size>
BlockPool* PoolForSize() {
    static BlockPool* const pool = FindPool(static_cast<uint32_t>(Size));
    return pool;
}

} // namespace StdAllocatorDetail

template <class T>
class StdAllocator {
public:
    using value_type = T;
    using size_type = size_t;
    using difference_type = ptrdiff_t;
    using propagate_on_container_move_assignment = std::true_type;
    using is_always_equal = std::true_type;

    template <class U>
    struct rebind {
        using other = StdAllocator<U>;
    };

    StdAllocator() noexcept = default;
    template <class U>
    StdAllocator(const StdAllocator<U>&) noexcept {}

    T* allocate(size_t n) {
        if (n == 1) {
            if (BlockPool* pool = StdAllocatorDetail::PoolForSize<sizeof(T)>()) {
                void* p = StdAllocatorDetail::AllocFromPool(pool, static_cast<uint32_t>(sizeof(T)));
                if (!p)
                    throw std::bad_alloc();
                return static_cast<T*>(p);
            }
        }
        if (n > max_size())
            throw std::bad_alloc();
        void* p = StdAllocatorDetail::AllocFromHeap(n * sizeof(T));
        if (!p)
            throw std::bad_alloc();
        return static_cast<T*>(p);
    }

    void deallocate(T* p, size_t n) noexcept {
        if (!p)
            return;
        if (n == 1) {
            if (BlockPool* pool = StdAllocatorDetail::PoolForSize<sizeof(T)>()) {
                StdAllocatorDetail::FreeToPool(pool, p);
                return;
            }
        }
        StdAllocatorDetail::FreeToHeap(p);
    }

    // Heap blocks are sized in 32 bits.
    static constexpr size_t max_size() noexcept { return (UINT32_MAX - 64u) / sizeof(T); }

    template <class U>
    bool operator==(const StdAllocator<U>&) const noexcept { return true; }
};
