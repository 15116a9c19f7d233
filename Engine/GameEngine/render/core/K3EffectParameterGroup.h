#pragma once

// A compact binding table through which a draw, a pass or a scene says where
// each effect parameter's data lives for one frame. One block of 32-bit
// words: a table of one entry per binding, then the value slots. Blocks come
// from a frame's heap (or another allocator) and are never freed one by one.

#include "GameEngine/render/core/EffectParameters.h"

#include <cstdint>

class K3EffectParameterBuffer;
class K3Texture;
class QBAllocator;
class RenderFrameContext;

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

// One entry of a 53-entry object table (index = sampler id - 16): kind 3
// binds the texture, kind 4 the value; any other kind clears the binding.
struct K3EffectObjectSource {
    int32_t mKind = eEffectBinding_Inline;
    K3Texture* mpTexture = nullptr;
    uint32_t mValue = 0;
};

constexpr int32_t kEffectSamplerCount = kEffectParameterCount - kEffectBufferCount;

// Sets bit 16 + i of the set for every entry i of the table that binds
// something (kind 3 or 4).
void AddBoundParameterBits(const K3EffectObjectSource sources[kEffectSamplerCount], EffectParameterSet& set);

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

// Every setter binds the first entry of the id and does nothing (answering
// false) when the group lacks it. Slots hold pointers: a buffer's room is a
// pointer and one word, a sampler's a pointer, both pointer-aligned.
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

    // Kind 1: a range of the buffer from `offsetInFloats`. False as well for
    // an offset past the buffer's size.
    bool SetBuffer(int32_t id, K3EffectParameterBuffer* buffer, uint32_t offsetInFloats);
    // Kind 1 for every buffer id of the group whose offset is not negative.
    void SetBuffers(K3EffectParameterBuffer* buffer, const int32_t offsets[kEffectBufferCount]);
    // Kind 2: `floatCount` floats at the address, which outlives the frame.
    bool SetPointer(int32_t id, const float* address, uint32_t floatCount);
    // Kind 2 for every buffer id of the group with an offset: base + offset,
    // sized to the next bound offset in table order, the last one to
    // `endOffset` (offsets in floats).
    void SetPointers(const float* base, const int32_t offsets[kEffectBufferCount], uint32_t endOffset);
    // Kind 3: a texture for a sampler.
    bool SetObject(int32_t id, K3Texture* texture);
    // Kind 4: one raw value (for a sampler: a render-target reference).
    bool SetValue(int32_t id, uint32_t value);
    // Kind 3 or 4 for every sampler id of the group from the table; other
    // source kinds make the binding inline (cleared).
    void BindObjects(const K3EffectObjectSource sources[kEffectSamplerCount]);

    // The address of a kind 2 binding, else null.
    const float* GetPointer(int32_t id) const;
    // Writable memory for the parameter's data this frame: for kind 1 a
    // staged upload of `size` bytes into the bound buffer at the bound
    // offset, for kind 2 the stored address; null otherwise, when the range
    // passes the buffer's end, or when no staging memory can be had (the
    // shortfall is recorded; the caller skips its draw).
    void* GetParameterData(RenderFrameContext* context, int32_t id, uint32_t size) const;
    // Raises the last-used frame of every bound buffer and texture.
    void SetLastUsedFrame(uint32_t frame) const;

    // What an entry's slot holds, by entry index; meaningful for its kind.
    K3EffectParameterBuffer* GetSlotBuffer(int32_t index) const;
    const float* GetSlotAddress(int32_t index) const;
    // The offset (kind 1) or float count (kind 2) after the pointer.
    uint32_t GetSlotCount(int32_t index) const;
    K3Texture* GetSlotTexture(int32_t index) const;
    uint32_t GetSlotValue(int32_t index) const;

private:
    int32_t Bind(int32_t id, uint8_t kind);
    void SetSlotPointer(int32_t index, const void* pointer);
    const void* GetSlotPointer(int32_t index) const;
};
