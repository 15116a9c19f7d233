#include "GameEngine/render/core/K3MeshVertexState.h"

#include "GameEngine/core/Service.h"

#include <algorithm>

K3MeshBuffer* K3MeshVertexState::AddVertexBuffer(uint32_t vertexCount, const K3MeshAttributeDesc* attributes,
                                                 int32_t attributeCount, int32_t usage, bool bPerInstance,
                                                 int32_t* outPositions) {
    if (!attributes || attributeCount <= 0 || mVertexBufferCount >= kMaxVertexBuffers ||
        mAttributeCount + attributeCount > kMaxAttributes)
        return nullptr;
    K3MeshBuffer* const buffer = new K3MeshBuffer;
    if (!buffer)
        return nullptr;
    const int32_t bufferIndex = mVertexBufferCount++;
    uint32_t offset = 0;
    for (int32_t i = 0; i < attributeCount; ++i) {
        const int32_t row = mAttributeCount++;
        GFXPlatformAttributeParams& attribute = mAttributes[row];
        attribute.mAttribute = attributes[i].mKind;
        attribute.mFormat = attributes[i].mFormat;
        attribute.mAttributeIndex = attributes[i].mIndex;
        attribute.mPerInstance = bPerInstance ? 1 : 0;
        attribute.mBufferIndex = bufferIndex;
        attribute.mBufferOffset = int32_t(offset);
        const uint32_t size = uint32_t(GFXPlatformContext::GetAttributeFormatInfo(attributes[i].mFormat).mSize);
        offset += (size + 3) & ~3u;
        if (outPositions)
            outPositions[i] = row;
    }
    buffer->mBufferUsage = usage;
    buffer->mCount = vertexCount;
    buffer->mStride = offset;
    mVertexBuffers[bufferIndex] = buffer;
    return buffer;
}

void K3MeshVertexState::MergeBuffersFrom(const K3MeshVertexState& other) {
    const int32_t firstBuffer = mVertexBufferCount;
    const int32_t bufferCount = std::min(other.mVertexBufferCount, kMaxVertexBuffers - firstBuffer);
    for (int32_t i = 0; i < bufferCount; ++i)
        mVertexBuffers[mVertexBufferCount++] = other.mVertexBuffers[i];
    for (int32_t row = 0; row < other.mAttributeCount && mAttributeCount < kMaxAttributes; ++row) {
        if (other.mAttributes[row].mBufferIndex >= bufferCount)
            continue;
        GFXPlatformAttributeParams& attribute = mAttributes[mAttributeCount++];
        attribute = other.mAttributes[row];
        attribute.mBufferIndex += firstBuffer;
    }
    if (other.mIndexBuffer)
        mIndexBuffer = other.mIndexBuffer;
}

K3MeshVertexState* K3MeshVertexState::CloneSharingBuffers(K3MeshVertexState* source) {
    if (!source)
        return nullptr;
    K3MeshVertexState* const clone = new K3MeshVertexState;
    if (!clone)
        return nullptr;
    clone->mSource = source;
    for (int32_t i = 0; i < source->mVertexBufferCount; ++i)
        clone->mVertexBuffers[i] = source->mVertexBuffers[i];
    clone->mVertexBufferCount = source->mVertexBufferCount;
    std::copy_n(source->mAttributes, source->mAttributeCount, clone->mAttributes);
    clone->mAttributeCount = source->mAttributeCount;
    clone->mIndexBuffer = source->mIndexBuffer;
    clone->mInstanceDataCount = source->mInstanceDataCount;
    return clone;
}

uint32_t K3MeshVertexState::GetMaxVertexCount() const {
    uint32_t count = 0;
    for (int32_t i = 0; i < mVertexBufferCount; ++i)
        count = std::max(count, mVertexBuffers[i]->mCount);
    return count;
}

K3MeshBuffer* K3MeshVertexState::GetVertexBuffer(int32_t index) const {
    return index >= 0 && index < mVertexBufferCount ? mVertexBuffers[index].Get() : nullptr;
}

void K3MeshVertexState::BuildPlatformDesc(GFXPlatformVertexStateDesc& desc, uint64_t inputMask) const {
    desc = GFXPlatformVertexStateDesc();
    desc.mVertexInputMask = inputMask;
    if (mIndexBuffer) {
        desc.mpIndexBuffer = mIndexBuffer->GetPlatformBuffer();
        desc.mIndexFormat = mIndexBuffer->mIndexFormat;
    }
    for (int32_t i = 0; i < mVertexBufferCount; ++i) {
        desc.mpVertexBuffers[i] = mVertexBuffers[i]->GetPlatformBuffer();
        desc.mStrides[i] = mVertexBuffers[i]->mStride;
    }
    std::copy_n(mAttributes, mAttributeCount, desc.mAttributes);
    desc.mInstanceDataCount = mInstanceDataCount;
    desc.mVertexBufferCount = uint32_t(mVertexBufferCount);
    desc.mAttributeCount = uint32_t(mAttributeCount);
}

void K3MeshVertexState::DropVertexInputs() const {
    if (MeshVertexInputService* const service = Service<MeshVertexInputService>::Get())
        service->DropVertexInputs(*this);
}

void K3MeshVertexState::ReleaseResources() {
    DropVertexInputs();
    for (int32_t i = 0; i < mVertexBufferCount; ++i)
        mVertexBuffers[i] = nullptr;
    mVertexBufferCount = 0;
    mIndexBuffer = nullptr;
    mSource = nullptr;
}
