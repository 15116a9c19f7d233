#include "GameEngine/render/core/K3MeshBuffer.h"

#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/core/ThreadTempHeap.h"

#include <algorithm>
#include <cstring>

K3MeshBuffer::~K3MeshBuffer() {
    ReleasePlatformBuffer();
    if (mpCPUData)
        EngineHeap::Free(mpCPUData);
}

K3MeshBuffer* K3MeshBuffer::CreateIndexBuffer(uint32_t count, int32_t indexFormat, int32_t usage) {
    K3MeshBuffer* const buffer = new K3MeshBuffer;
    if (!buffer)
        return nullptr;
    buffer->mIndexFormat = indexFormat == 1 ? 1 : 0;
    buffer->mStride = GFXPlatformContext::GetIndexSize(buffer->mIndexFormat);
    buffer->mCount = count;
    buffer->mBufferUsage = usage;
    return buffer;
}

void* K3MeshBuffer::GetCPUData() {
    const uint32_t size = GetByteSize();
    if (size == 0)
        return nullptr;
    if (!mpCPUData || mCPUDataSize < size) {
        void* const data = EngineHeap::AllocTagged(eMeshAlloc, size, kCPUDataAlignment);
        if (!data)
            return nullptr;
        if (mpCPUData) {
            std::memcpy(data, mpCPUData, mCPUDataSize);
            EngineHeap::Free(mpCPUData);
        }
        mpCPUData = data;
        mCPUDataSize = size;
    }
    mbCPUDataPending = true;
    return mpCPUData;
}

bool K3MeshBuffer::Upload(uint32_t count, const void* data) {
    GFXPlatformContext* const context = GetGFXPlatformContext();
    const uint32_t size = count * mStride;
    if (!context || !data || size == 0)
        return false;
    if (mpBuffer && mBufferUsage != eGFXUsage_Static && mpBuffer->mSize >= size)
        return context->UpdateBuffer(mpBuffer, data, size, 0);

    // A static buffer is made with exactly its contents; others with room
    // for the whole count, so later uploads go in place.
    const uint32_t capacity = mBufferUsage == eGFXUsage_Static ? size : std::max(count, mCount) * mStride;
    GFXPlatformBufferDesc desc;
    desc.mKind = mResourceUsage;
    desc.mUsage = mBufferUsage;
    desc.mIndexFormat = std::max(mIndexFormat, 0);
    desc.mBufferType = IsIndexBuffer() ? eGFXBuffer_Index : eGFXBuffer_Vertex;
    desc.mSize = capacity;
    desc.mpInitialData = capacity == size ? data : nullptr;
    GFXPlatformBuffer* const buffer = context->CreateBuffer(desc);
    if (!buffer) {
        ThreadTempHeap::AddFailedGraphicsBytes(capacity);
        return false;
    }
    if (!desc.mpInitialData && !context->UpdateBuffer(buffer, data, size, 0)) {
        context->ReleaseBuffer(buffer);
        return false;
    }
    ReleasePlatformBuffer();
    mpBuffer = buffer;
    return true;
}

bool K3MeshBuffer::UploadPending() {
    if (!mbCPUDataPending)
        return true;
    if (!Upload(mCount, mpCPUData))
        return false;
    mbCPUDataPending = false;
    return true;
}

bool K3MeshBuffer::Update(const void* data, uint32_t size, uint32_t offset) {
    GFXPlatformContext* const context = GetGFXPlatformContext();
    return context && mpBuffer && context->UpdateBuffer(mpBuffer, data, size, offset);
}

void K3MeshBuffer::ReleasePlatformBuffer() {
    if (!mpBuffer)
        return;
    if (GFXPlatformContext* const context = GetGFXPlatformContext())
        context->ReleaseBuffer(mpBuffer);
    mpBuffer = nullptr;
}

void K3MeshBuffer::ReleaseResources() {
    ReleasePlatformBuffer();
}
