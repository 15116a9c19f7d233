#pragma once

// Allocators of vertex arrays. Each is one static object; an array keeps a
// pointer to the allocator that made its storage and gives the storage back
// through it.
//
// K3HeapAllocator takes blocks from the engine heap, 16-byte aligned.
// K3FastTempAllocator takes them from the calling thread's scratch heap
// (4-byte aligned) and its Free does nothing: the storage lives until the
// scratch heap is rewound past it, so such arrays must not outlive the
// scratch scope that made them.

#include <cstdint>

class IK3Allocator {
public:
    // Null when the allocator cannot supply `size` bytes.
    virtual void* Alloc(uint32_t size) = 0;
    // A null block is ignored.
    virtual void Free(void* block) = 0;

protected:
    ~IK3Allocator() = default;
};

class K3HeapAllocator final : public IK3Allocator {
public:
    static constexpr uint32_t kAlignment = 16;

    static K3HeapAllocator* Get();

    void* Alloc(uint32_t size) override;
    void Free(void* block) override;
};

class K3FastTempAllocator final : public IK3Allocator {
public:
    static constexpr uint32_t kAlignment = 4;

    static K3FastTempAllocator* Get();

    // Null on a thread without a scratch heap or when the request does not fit.
    void* Alloc(uint32_t size) override;
    void Free(void*) override {}
};
