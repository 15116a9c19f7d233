/*
 * Provides two allocator objects that forward to the engine heap and the asynchronous-loading
 * heap. They live in static storage, and callers reach them through atomic pointers that are set
 * by CreateInstance and cleared by DestroyInstance.
 */
#include "GameEngine/core/QBAllocator.h"

#include "GameEngine/core/AsyncHeap.h"
#include "GameEngine/core/EngineHeap.h"

#include <atomic>
#include <new>

namespace {

constexpr int32_t kDefaultAllocCategory = eErrorAlloc;

// Static storage for one instance of T, constructed and destroyed on
// demand; the published pointer is null while it is not constructed.
template <typename T>
struct StaticInstance {
    alignas(T) unsigned char mStorage[sizeof(T)];
    std::atomic<T*> mpPublished{nullptr};

    // A repeated call does nothing. The pointer is stored after construction with release order,
    // so a reader that acquires it sees a complete object. Two first calls must not overlap, as
    // both could find null.
    void Create() {
        if (!mpPublished.load(std::memory_order_acquire))
            mpPublished.store(new (mStorage) T, std::memory_order_release);
    }
    // The pointer is withdrawn before the destructor runs, so Get already answers null and a
    // second call does nothing. Users of a pointer fetched earlier must have finished.
    void Destroy() {
        if (T* const instance = mpPublished.exchange(nullptr, std::memory_order_acq_rel))
            instance->~T();
    }
};

StaticInstance<QBAllocator_Default> gDefaultAllocator;
StaticInstance<QBAllocator_AsyncHeap> gAsyncHeapAllocator;

} // namespace

QBAllocator::~QBAllocator() = default;

QBAllocator_Default* QBAllocator_Default::Get() {
    return gDefaultAllocator.mpPublished.load(std::memory_order_acquire);
}

void QBAllocator_Default::CreateInstance() { gDefaultAllocator.Create(); }
void QBAllocator_Default::DestroyInstance() { gDefaultAllocator.Destroy(); }

void* QBAllocator_Default::Alloc(uint32_t size, uint32_t alignment) {
    return EngineHeap::AllocTagged(kDefaultAllocCategory, size, alignment);
}

void QBAllocator_Default::Free(void* block) {
    EngineHeap::Free(block);
}

QBAllocator_AsyncHeap* QBAllocator_AsyncHeap::Get() {
    return gAsyncHeapAllocator.mpPublished.load(std::memory_order_acquire);
}

void QBAllocator_AsyncHeap::CreateInstance() { gAsyncHeapAllocator.Create(); }
void QBAllocator_AsyncHeap::DestroyInstance() { gAsyncHeapAllocator.Destroy(); }

void* QBAllocator_AsyncHeap::Alloc(uint32_t size, uint32_t alignment) {
    return AsyncHeap::Alloc(size, alignment);
}

void QBAllocator_AsyncHeap::Free(void* block) {
    AsyncHeap::Free(block);
}
