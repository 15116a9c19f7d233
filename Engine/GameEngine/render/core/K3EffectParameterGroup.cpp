#include "GameEngine/render/core/K3EffectParameterGroup.h"

#include "GameEngine/core/QBAllocator.h"

#include <cstring>

namespace {

uint32_t AlignUp(uint32_t value, uint32_t alignment) { return (value + alignment - 1) / alignment * alignment; }

} // namespace

uint32_t ComputeParameterGroupLayout(K3EffectParameterGroupLayout& layout, const EffectParameterSet& set) {
    layout = {};
    uint32_t dataWords = 0;
    uint32_t offsets[kEffectParameterCount];
    for (int32_t id = 0; id < kEffectParameterCount; ++id) {
        if (!set.Contains(id))
            continue;
        const K3EffectParameterTypeInfo& type = GetEffectParameterTypeInfo(GetEffectParameterGroupType(id));
        dataWords = AlignUp(dataWords, type.mAlignment);
        layout.mParameters[layout.mCount] = uint8_t(id);
        offsets[layout.mCount++] = dataWords;
        dataWords += type.mSize;
        if (type.mAlignment > layout.mAlignment)
            layout.mAlignment = type.mAlignment;
    }
    layout.mTableWords = AlignUp(layout.mCount, layout.mAlignment);
    for (uint32_t i = 0; i < layout.mCount; ++i)
        layout.mSlots[i] = uint16_t(layout.mTableWords + offsets[i]);
    layout.mTotalWords = layout.mTableWords + dataWords;
    return layout.mTotalWords * 4;
}

void K3EffectParameterGroup::Reset() {
    mpBlock = nullptr;
    mBlockWords = 0;
    mBindingCount = 0;
}

bool K3EffectParameterGroup::CreateFromSet(QBAllocator& heap, const EffectParameterSet& set) {
    Reset();
    K3EffectParameterGroupLayout layout;
    const uint32_t bytes = ComputeParameterGroupLayout(layout, set);
    if (bytes == 0)
        return true;
    auto* block = static_cast<uint32_t*>(heap.Alloc(bytes, layout.mAlignment * 4));
    if (!block)
        return false;
    for (uint32_t i = 0; i < layout.mCount; ++i)
        block[i] = K3EffectParameterBinding{layout.mParameters[i], eEffectBinding_Inline, layout.mSlots[i]}.ToWord();
    // Padding between the table and the slots.
    for (uint32_t i = layout.mCount; i < layout.mTableWords; ++i)
        block[i] = 0;
    mpBlock = block;
    mBlockWords = uint16_t(layout.mTotalWords);
    mBindingCount = uint16_t(layout.mCount);
    return true;
}

bool K3EffectParameterGroup::CreateSingle(QBAllocator& heap, int32_t id) {
    EffectParameterSet set;
    set.Add(id);
    return CreateFromSet(heap, set);
}

bool K3EffectParameterGroup::CopyFrom(QBAllocator& heap, const K3EffectParameterGroup& source) {
    Reset();
    if (source.mBlockWords == 0)
        return true;
    auto* block = static_cast<uint32_t*>(heap.Alloc(source.mBlockWords * 4u, 4));
    if (!block)
        return false;
    std::memcpy(block, source.mpBlock, source.mBlockWords * 4u);
    mpBlock = block;
    mBlockWords = source.mBlockWords;
    mBindingCount = source.mBindingCount;
    return true;
}

int32_t K3EffectParameterGroup::FindBinding(int32_t id) const {
    for (int32_t i = 0; i < mBindingCount; ++i)
        if (GetBinding(i).mParameter == id)
            return i;
    return -1;
}
