#pragma once

// The allocator interface a component can be handed, and the two static
// allocators the memory layer publishes: the engine heap and the
// asynchronous-loading heap. Both pointers are null before MemoryInitialize
// and after MemoryShutdown.

#include <cstdint>

class QBAllocator {
public:
    virtual ~QBAllocator();
    // Null on failure.
    virtual void* Alloc(uint32_t size, uint32_t alignment) = 0;
    virtual void Free(void* block) = 0;
};

class QBAllocator_Default final : public QBAllocator {
public:
    static QBAllocator_Default* Get();
    // The memory layer constructs and publishes the static instance, and
    // destroys and unpublishes it.
    static void CreateInstance();
    static void DestroyInstance();

    void* Alloc(uint32_t size, uint32_t alignment) override;
    void Free(void* block) override;
};

class QBAllocator_AsyncHeap final : public QBAllocator {
public:
    static QBAllocator_AsyncHeap* Get();
    static void CreateInstance();
    static void DestroyInstance();

    void* Alloc(uint32_t size, uint32_t alignment) override;
    void Free(void* block) override;
};
