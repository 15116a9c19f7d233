/*
 * Builds and edits parameter groups, each a single block of 32-bit words with a table of bindings
 * in front and their slots behind it. ComputeParameterGroupLayout places the slots, and
 * CreateFromSet allocates the block and writes the table. The setters then find a parameter's
 * table entry, change its kind and fill its slot, and readers use the kind to tell what the slot
 * holds. Ids below kEffectBufferCount take buffers or pointers, the rest textures or values.
 * Groups store bare pointers and take no references, so whatever they point at must outlive its
 * use.
 */
#include "GameEngine/render/core/K3EffectParameterGroup.h"

#include "GameEngine/core/QBAllocator.h"
#include "GameEngine/render/core/EffectTextureService.h"
#include "GameEngine/render/core/K3EffectParameterBuffer.h"
#include "GameEngine/render/core/RenderFrameContext.h"

#include <cstring>

namespace {

// Works for any alignment above zero, not just powers of two: 5 aligned to 4 gives 8.
uint32_t AlignUp(uint32_t value, uint32_t alignment) { return (value + alignment - 1) / alignment * alignment; }

} // namespace

// Places slots in ascending id order, first relative to the data and then shifted by the table's
// size. For example, a slot of size 1 and alignment 1 followed by one of size 4 and alignment 2
// gets offsets 0 and 2, so 6 data words. The 2-word table moves them to words 2 and 4, for 8 words
// or 32 bytes in total.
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
    // Rounding the table to the largest alignment keeps the slots aligned after the shift.
    layout.mTableWords = AlignUp(layout.mCount, layout.mAlignment);
    for (uint32_t i = 0; i < layout.mCount; ++i)
        layout.mSlots[i] = uint16_t(layout.mTableWords + offsets[i]);
    layout.mTotalWords = layout.mTableWords + dataWords;
    return layout.mTotalWords * 4;
}

// Only forgets the block. Its memory belongs to the heap it came from and is not freed here.
void K3EffectParameterGroup::Reset() {
    mpBlock = nullptr;
    mBlockWords = 0;
    mBindingCount = 0;
}

// An empty set succeeds without a block. On a failed allocation the group stays empty. Only the
// table and its padding are written here; the setters fill the slots.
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

// Slot positions count from the start of the block, so the table is valid in the copy unchanged.
// Pointers are copied as they are, and both groups then refer to the same buffers and textures.
// The source must be another group, because this one is emptied first.
bool K3EffectParameterGroup::CopyFrom(QBAllocator& heap, const K3EffectParameterGroup& source) {
    Reset();
    if (source.mBlockWords == 0)
        return true;
    // Slots hold pointers.
    auto* block = static_cast<uint32_t*>(heap.Alloc(source.mBlockWords * 4u, alignof(void*)));
    if (!block)
        return false;
    std::memcpy(block, source.mpBlock, source.mBlockWords * 4u);
    mpBlock = block;
    mBlockWords = source.mBlockWords;
    mBindingCount = source.mBindingCount;
    return true;
}

// Answers a position in the table, not a slot; the slot's position is in the binding found there.
int32_t K3EffectParameterGroup::FindBinding(int32_t id) const {
    for (int32_t i = 0; i < mBindingCount; ++i)
        if (GetBinding(i).mParameter == id)
            return i;
    return -1;
}

// ---- Binding ---------------------------------------------------------------

void AddBoundParameterBits(const K3EffectObjectSource sources[kEffectSamplerCount], EffectParameterSet& set) {
    for (int32_t i = 0; i < kEffectSamplerCount; ++i)
        if (sources[i].mKind == eEffectBinding_Object || sources[i].mKind == eEffectBinding_Value)
            set.Add(kEffectBufferCount + i);
}

// Changes only the kind in the table. The caller must fill the slot to match right afterwards, or
// readers would take the old words for the new kind. An id outside the group changes nothing and
// gives -1.
int32_t K3EffectParameterGroup::Bind(int32_t id, uint8_t kind) {
    const int32_t index = FindBinding(id);
    if (index < 0)
        return -1;
    K3EffectParameterBinding binding = GetBinding(index);
    binding.mKind = kind;
    mpBlock[index] = binding.ToWord();
    return index;
}

void K3EffectParameterGroup::SetSlotPointer(int32_t index, const void* pointer) {
    // Copied as bytes because the block is an array of 32-bit words, and a pointer may span two of
    // them.
    std::memcpy(&mpBlock[GetBinding(index).mSlot], &pointer, sizeof(pointer));
}

const void* K3EffectParameterGroup::GetSlotPointer(int32_t index) const {
    const void* pointer = nullptr;
    std::memcpy(&pointer, &mpBlock[GetBinding(index).mSlot], sizeof(pointer));
    return pointer;
}

K3EffectParameterBuffer* K3EffectParameterGroup::GetSlotBuffer(int32_t index) const {
    return static_cast<K3EffectParameterBuffer*>(const_cast<void*>(GetSlotPointer(index)));
}

const float* K3EffectParameterGroup::GetSlotAddress(int32_t index) const {
    return static_cast<const float*>(GetSlotPointer(index));
}

// The word after the pointer depends on the kind: an offset in floats for a buffer, a float count
// for an external pointer.
uint32_t K3EffectParameterGroup::GetSlotCount(int32_t index) const {
    return mpBlock[GetBinding(index).mSlot + kEffectPointerWords];
}

K3Texture* K3EffectParameterGroup::GetSlotTexture(int32_t index) const {
    return static_cast<K3Texture*>(const_cast<void*>(GetSlotPointer(index)));
}

uint32_t K3EffectParameterGroup::GetSlotValue(int32_t index) const { return mpBlock[GetBinding(index).mSlot]; }

// All the checks come before Bind, so a refused call leaves the old binding whole. A null buffer
// is accepted, and GetParameterData and SetLastUsedFrame handle it.
bool K3EffectParameterGroup::SetBuffer(int32_t id, K3EffectParameterBuffer* buffer, uint32_t offsetInFloats) {
    if (id >= kEffectBufferCount || (buffer && offsetInFloats > buffer->GetSizeInFloats()) || FindBinding(id) < 0)
        return false;
    const int32_t index = Bind(id, eEffectBinding_Buffer);
    SetSlotPointer(index, buffer);
    mpBlock[GetBinding(index).mSlot + kEffectPointerWords] = offsetInFloats;
    return true;
}

void K3EffectParameterGroup::SetBuffers(K3EffectParameterBuffer* buffer, const int32_t offsets[kEffectBufferCount]) {
    for (int32_t i = 0; i < mBindingCount; ++i) {
        const int32_t id = GetBinding(i).mParameter;
        if (id < kEffectBufferCount && offsets[id] >= 0)
            SetBuffer(id, buffer, uint32_t(offsets[id]));
    }
}

bool K3EffectParameterGroup::SetPointer(int32_t id, const float* address, uint32_t floatCount) {
    if (id >= kEffectBufferCount)
        return false;
    const int32_t index = Bind(id, eEffectBinding_External);
    if (index < 0)
        return false;
    SetSlotPointer(index, address);
    mpBlock[GetBinding(index).mSlot + kEffectPointerWords] = floatCount;
    return true;
}

// Gives each bound parameter the floats up to the next one bound in this group. With offsets 0, 4
// and 12 and an end of 20, the counts are 4, 8 and 8. A parameter's count is known only when the
// next is reached, so the last is set after the loop.
void K3EffectParameterGroup::SetPointers(const float* base, const int32_t offsets[kEffectBufferCount],
                                         uint32_t endOffset) {
    // Offsets out of order give an empty range rather than a wrapped one.
    const auto distance = [](uint32_t from, uint32_t to) { return to > from ? to - from : 0u; };
    int32_t previous = -1;   // the last bound id, in table order
    for (int32_t i = 0; i < mBindingCount; ++i) {
        const int32_t id = GetBinding(i).mParameter;
        if (id >= kEffectBufferCount || offsets[id] < 0)
            continue;
        if (previous >= 0)
            SetPointer(previous, base + offsets[previous], distance(uint32_t(offsets[previous]), uint32_t(offsets[id])));
        previous = id;
    }
    if (previous >= 0)
        SetPointer(previous, base + offsets[previous], distance(uint32_t(offsets[previous]), endOffset));
}

bool K3EffectParameterGroup::SetObject(int32_t id, K3Texture* texture) {
    if (id < kEffectBufferCount)
        return false;
    const int32_t index = Bind(id, eEffectBinding_Object);
    if (index < 0)
        return false;
    SetSlotPointer(index, texture);
    return true;
}

bool K3EffectParameterGroup::SetValue(int32_t id, uint32_t value) {
    if (id < kEffectBufferCount)
        return false;
    const int32_t index = Bind(id, eEffectBinding_Value);
    if (index < 0)
        return false;
    // Clears the full pointer width first, so no part of an earlier texture pointer stays beside
    // the value.
    SetSlotPointer(index, nullptr);
    mpBlock[GetBinding(index).mSlot] = value;
    return true;
}

void K3EffectParameterGroup::BindObjects(const K3EffectObjectSource sources[kEffectSamplerCount]) {
    for (int32_t i = 0; i < mBindingCount; ++i) {
        const int32_t id = GetBinding(i).mParameter;
        if (id < kEffectBufferCount)
            continue;
        const K3EffectObjectSource& source = sources[id - kEffectBufferCount];
        if (source.mKind == eEffectBinding_Object) {
            SetObject(id, source.mpTexture);
        } else if (source.mKind == eEffectBinding_Value) {
            SetValue(id, source.mValue);
        } else {
            // A sampler without a source goes back to inline with a null slot, which drops a
            // texture or value bound earlier. Bind cannot fail here, as the id comes from the
            // table itself.
            const int32_t index = Bind(id, eEffectBinding_Inline);
            SetSlotPointer(index, nullptr);
        }
    }
}

const float* K3EffectParameterGroup::GetPointer(int32_t id) const {
    const int32_t index = FindBinding(id);
    // Null stands both for a parameter outside the group and for one bound in another way.
    return index >= 0 && GetBinding(index).mKind == eEffectBinding_External ? GetSlotAddress(index) : nullptr;
}

// Finds where the caller can write a parameter's data: memory from a queued upload for a buffer,
// or the bound address itself for an external pointer.
void* K3EffectParameterGroup::GetParameterData(RenderFrameContext* context, int32_t id, uint32_t size) const {
    const int32_t index = FindBinding(id);
    if (index < 0)
        return nullptr;
    switch (GetBinding(index).mKind) {
    case eEffectBinding_Buffer: {
        K3EffectParameterBuffer* const buffer = GetSlotBuffer(index);
        if (!buffer || !context)
            return nullptr;
        // The range must lie inside the buffer (offset and size checked
        // apart so that neither can wrap).
        const uint64_t offsetBytes = uint64_t(GetSlotCount(index)) * sizeof(float);
        const uint64_t capacity = uint64_t(buffer->GetSizeInFloats()) * sizeof(float);
        // With 16 floats (64 bytes) and an offset of 8 floats (32 bytes), a size of 32 still fits
        // and 36 is refused.
        if (offsetBytes > capacity || size > capacity - offsetBytes)
            return nullptr;
        return context->QueueGFXResourceUpload(buffer, uint32_t(offsetBytes), size, eGFXKind_EffectParameter);
    }
    case eEffectBinding_External:
        return const_cast<float*>(GetSlotAddress(index));
    default:
        return nullptr;
    }
}

// Marks the buffers and textures the group refers to as used in this frame. External pointers and
// plain values have nothing to mark, and without a texture service only buffers are marked.
void K3EffectParameterGroup::SetLastUsedFrame(uint32_t frame) const {
    EffectTextureService* const textures = Service<EffectTextureService>::Get();
    for (int32_t i = 0; i < mBindingCount; ++i) {
        const uint8_t kind = GetBinding(i).mKind;
        if (kind == eEffectBinding_Buffer) {
            if (K3EffectParameterBuffer* const buffer = GetSlotBuffer(i))
                buffer->SetLastUsedFrame(frame);
        } else if (kind == eEffectBinding_Object && textures) {
            if (K3Texture* const texture = GetSlotTexture(i))
                textures->MarkUsed(*texture, frame);
        }
    }
}
