/*
 * Keeps a zero-filled CPU copy of effect constants that is allocated on the first update. Setting
 * a different size frees the copy, and the next Update allocates one to match. The memory entry is
 * set and cleared together with the copy.
 */
#include "GameEngine/render/core/K3EffectParameterBuffer.h"

#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/core/ThreadTempHeap.h"

#include <algorithm>
#include <cstring>

namespace {

// Whole float4 registers.
uint64_t PaddedFloats(uint32_t floats) { return (uint64_t(floats) + 3) & ~uint64_t(3); }

} // namespace

K3EffectParameterBuffer::~K3EffectParameterBuffer() { FreeCPUData(); }

void K3EffectParameterBuffer::FreeCPUData() {
    if (mpCPUData)
        EngineHeap::Free(mpCPUData);
    mpCPUData = nullptr;
    mMemory.Clear();
}

void K3EffectParameterBuffer::SetSize(uint32_t floats, int32_t usage) {
    mUsage = usage;
    // An unchanged size keeps the contents; only the usage is replaced.
    if (floats == mSizeInFloats)
        return;
    FreeCPUData();
    mSizeInFloats = floats;
}

void K3EffectParameterBuffer::SetSizeForParameter(int32_t id, int32_t usage) {
    SetSize(GetEffectParameterInfo(id).mSizeInFloats, usage);
}

void K3EffectParameterBuffer::SetSizeForLayout(uint32_t bufferSet, int32_t offsets[kEffectBufferCount],
                                               int32_t usage) {
    SetSize(LayoutCombinedParameterBuffer(0, bufferSet, offsets), usage);
}

bool K3EffectParameterBuffer::Update(const void* data, uint32_t bytes, uint32_t byteOffset) {
    const uint64_t capacity = uint64_t(mSizeInFloats) * sizeof(float);
    if (byteOffset > capacity)
        return false;
    // A buffer without a size accepts an empty update at offset 0 and allocates nothing.
    if (capacity == 0)
        return true;
    if (!mpCPUData) {
        const uint64_t allocated = PaddedFloats(mSizeInFloats) * sizeof(float);
        if (allocated > UINT32_MAX)
            return false;
        mpCPUData = static_cast<float*>(EngineHeap::AllocTagged(eGraphicsAlloc, uint32_t(allocated), 16));
        if (!mpCPUData) {
            ThreadTempHeap::AddFailedHeapBytes(uint32_t(allocated));
            return false;
        }
        // Bytes that no update has written yet, padding included, read as zero.
        std::memset(mpCPUData, 0, allocated);
        mMemory.Set(eGFXKind_EffectParameter, int32_t(allocated));
    }
    // Data past the end is cut off: with 6 floats (24 bytes), 20 bytes at offset 16 copy only 8.
    std::memcpy(reinterpret_cast<uint8_t*>(mpCPUData) + byteOffset, data,
                std::min<uint64_t>(bytes, capacity - byteOffset));
    return true;
}
