#pragma once

// A compact binding table through which a draw, a pass or a scene says where
// each effect parameter's data lives for one frame. One block of 32-bit
// words: a table of one entry per binding, then the value slots. Blocks come
// from a frame's heap (or another allocator) and are never freed one by one.

#include "GameEngine/render/core/EffectParameters.h"

#include <cstdint>

class QBAllocator;

enum EffectBindingKind : uint8_t {
    eEffectBinding_Inline = 0,    // the value sits in the slot (or is cleared)
    eEffectBinding_Buffer = 1,    // parameter buffer pointer, offset in floats
    eEffectBinding_External = 2,  // address, size in floats
    eEffectBinding_Object = 3,    // one GPU resource pointer
    eEffectBinding_Value = 4,     // one raw 32-bit value
};

// One 4-byte table entry: id in the low byte, kind in the next, slot (a
// word index into the same block) in the high half.
struct K3EffectParameterBinding {
    uint8_t mParameter;
    uint8_t mKind;
    uint16_t mSlot;

    static K3EffectParameterBinding FromWord(uint32_t word) {
        return {uint8_t(word), uint8_t(word >> 8), uint16_t(word >> 16)};
    }
    uint32_t ToWord() const { return uint32_t(mParameter) | uint32_t(mKind) << 8 | uint32_t(mSlot) << 16; }
};

// Where each id of a set goes; entries in increasing id order.
struct K3EffectParameterGroupLayout {
    uint32_t mCount = 0;
    uint32_t mTableWords = 0;
    uint32_t mTotalWords = 0;
    uint32_t mAlignment = 1;   // largest value alignment, in words
    uint8_t mParameters[kEffectParameterCount] = {};
    uint16_t mSlots[kEffectParameterCount] = {};
};

// Returns the bytes the group's block needs.
uint32_t ComputeParameterGroupLayout(K3EffectParameterGroupLayout& layout, const EffectParameterSet& set);

struct K3EffectParameterGroup {
    uint32_t* mpBlock = nullptr;
    uint16_t mBlockWords = 0;
    uint16_t mBindingCount = 0;

    void Reset();
    // A block for the set with every entry inline and the values unset.
    // False (and left reset) when the allocator has no room.
    bool CreateFromSet(QBAllocator& heap, const EffectParameterSet& set);
    bool CreateSingle(QBAllocator& heap, int32_t id);
    // A heap copy of the source's whole block. False (and left reset) when
    // the heap has no room.
    bool CopyFrom(QBAllocator& heap, const K3EffectParameterGroup& source);

    // Entry index of the first binding of the id, or -1.
    int32_t FindBinding(int32_t id) const;
    K3EffectParameterBinding GetBinding(int32_t index) const { return K3EffectParameterBinding::FromWord(mpBlock[index]); }
};
