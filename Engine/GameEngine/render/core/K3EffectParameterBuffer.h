#pragma once

// A reference-counted GPU resource holding constant data for effect
// parameters: one buffer, or several laid out one after another. Its
// contents live in a CPU copy, written on the render side when a staged
// upload is applied and read by the parameter binder, which sets shader
// constants from it.
//
// The creator takes the first reference (ModifyRefCount(1)); the last
// release queues the buffer for deferred deletion on the render side.
// Sizing happens before the first upload, on the thread that makes it.

#include "GameEngine/render/core/EffectParameters.h"
#include "GameEngine/render/core/K3GFXResource.h"

#include <cstdint>

class K3EffectParameterBuffer : public K3GFXResource {
public:
    K3EffectParameterBuffer() = default;
    ~K3EffectParameterBuffer() override;

    // A new size drops the contents; the CPU copy is made again on the next
    // update. Usage is stored (every caller passes 1).
    void SetSize(uint32_t floats, int32_t usage);
    void SetSizeForParameter(int32_t id, int32_t usage);
    // Sized for the buffers of the set laid one after another from 0; their
    // offsets are written (-1 for buffers outside the set).
    void SetSizeForLayout(uint32_t bufferSet, int32_t offsets[kEffectBufferCount], int32_t usage);

    // Copies min(bytes, capacity - byteOffset) bytes to byteOffset, making
    // the CPU copy on first use. False for an offset past the capacity, and
    // when the copy cannot be allocated (its bytes are then recorded as this
    // thread's memory shortfall). Render side.
    bool Update(const void* data, uint32_t bytes, uint32_t byteOffset) override;

    uint32_t GetSizeInFloats() const { return mSizeInFloats; }
    int32_t GetUsage() const { return mUsage; }
    // Null until the first update. Zero-padded to whole float4 registers, so
    // a register read at the end stays inside the copy.
    const float* GetCPUData() const { return mpCPUData; }

private:
    void FreeCPUData();

    float* mpCPUData = nullptr;
    int32_t mUsage = 0;
    uint32_t mSizeInFloats = 0;
    GFXMemoryEntry mMemory{};
};
