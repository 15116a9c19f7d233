#pragma once

// Binding tables of a mesh render object carved out of one block it owns:
// the bytes a table of a parameter set takes, and an allocator that hands
// out consecutive parts of the block. Nothing is freed one by one.

#include "GameEngine/core/QBAllocator.h"
#include "GameEngine/render/core/K3EffectParameterGroup.h"

#include <algorithm>
#include <cstdint>

namespace MeshBindingStorage {

// Slots of a binding table hold pointers.
constexpr uint32_t kTableAlignment = alignof(void*);

inline uint32_t AlignUp(uint32_t value, uint32_t alignment) {
    return (value + alignment - 1) / alignment * alignment;
}

// Bytes of a set's binding table within the block, aligned so that the
// next table starts aligned too.
inline uint32_t TableBytes(const EffectParameterSet& set) {
    K3EffectParameterGroupLayout layout;
    const uint32_t bytes = ComputeParameterGroupLayout(layout, set);
    return AlignUp(bytes, std::max(kTableAlignment, layout.mAlignment * 4u));
}

class Carver final : public QBAllocator {
public:
    Carver(uint8_t* block, uint32_t size) : mpBlock(block), mSize(size) {}

    void* Alloc(uint32_t size, uint32_t alignment) override {
        const uint32_t start = AlignUp(mUsed, std::max(alignment, 1u));
        if (!mpBlock || start > mSize || size > mSize - start)
            return nullptr;
        mUsed = start + size;
        return mpBlock + start;
    }
    void Free(void*) override {}

private:
    uint8_t* const mpBlock;
    const uint32_t mSize;
    uint32_t mUsed = 0;
};

} // namespace MeshBindingStorage
