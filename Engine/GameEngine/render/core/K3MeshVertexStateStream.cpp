// A vertex state in a meta stream: the three counts, the attribute rows,
// whether an index buffer follows, then the index buffer and the vertex
// buffers, each as its five fields (resource usage, buffer usage, index
// format, count, stride). A buffer's bytes stand in the asynchronous
// section in the same order; a read keeps them as a sub-stream for the
// device buffer to be made from later.
//
// Every count, row and size is checked before anything is kept: the table
// holds 16 buffers and 32 rows, each buffer's usages and index format fit
// its slot, a row names a kind, format and buffer that exist and lies
// inside one vertex of its buffer, and a buffer's bytes (count x stride,
// sized in 64 bits) fit 32 bits and are no more than the section still
// holds.

#include "GameEngine/render/core/K3MeshVertexState.h"

#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/meta/MetaStream.h"
#include "GameEngine/metastream/MetaStreamBinary.h"

#include <cstdio>
#include <vector>

namespace {

void SerializeAttribute(MetaStream& stream, GFXPlatformAttributeParams& attribute) {
    stream.serialize_int32(&attribute.mAttribute);
    stream.serialize_int32(&attribute.mFormat);
    stream.serialize_int32(&attribute.mAttributeIndex);
    stream.serialize_int32(&attribute.mBufferIndex);
    stream.serialize_int32(&attribute.mBufferOffset);
}

void SerializeBufferFields(MetaStream& stream, K3MeshBuffer& buffer) {
    stream.serialize_int32(&buffer.mResourceUsage);
    stream.serialize_int32(&buffer.mBufferUsage);
    stream.serialize_int32(&buffer.mIndexFormat);
    stream.serialize_uint32(&buffer.mCount);
    stream.serialize_uint32(&buffer.mStride);
}

// The bytes the buffer holds after its fields, in the asynchronous section;
// a buffer holding none, or a stream without that section, stores none.
// Bytes held but not readable refuse the write: the stored buffer would
// lose them.
int32_t WriteBuffer(MetaStream& stream, K3MeshBuffer& buffer) {
    SerializeBufferFields(stream, buffer);
    const uint64_t bytes = uint64_t(buffer.mCount) * buffer.mStride;
    if (bytes == 0 || stream.HasError())
        return stream.HasError() ? eMetaOp_Fail : eMetaOp_Succeed;
    if (bytes > UINT32_MAX)
        return stream.RefuseRead("vertex state", "a buffer of %llu bytes is too large to store",
                                 static_cast<unsigned long long>(bytes));
    // Only bytes the buffer holds are staged: its count alone, as a read
    // without them leaves it, may name gigabytes.
    if (!buffer.HoldsBytes())
        return eMetaOp_Succeed;
    std::vector<uint8_t> data(static_cast<size_t>(bytes));
    const K3MeshBuffer::HeldBytes held = buffer.CopyHeldBytes(data.data(), uint32_t(bytes));
    if (held == K3MeshBuffer::HeldBytes::eUnreadable)
        return stream.RefuseRead("vertex state", "the %u elements of %u bytes of a buffer cannot be read to store",
                                 buffer.mCount, buffer.mStride);
    if (held == K3MeshBuffer::HeldBytes::eCopied && stream.BeginAsyncSection()) {
        stream.WriteData(data.data(), uint32_t(bytes));
        stream.EndAsyncSection();
    }
    return stream.HasError() ? eMetaOp_Fail : eMetaOp_Succeed;
}

// Where a read buffer stands: the index slot, a vertex slot (its number),
// or a buffer read on its own, whose stored type says which it is.
constexpr int32_t kIndexSlot = -1;
constexpr int32_t kAnySlot = -2;

// A new buffer from its fields, holding its bytes as pending data when the
// stream has an asynchronous section. `record` names what is refused.
int32_t ReadBuffer(MetaStream& stream, Ptr<K3MeshBuffer>& out, int32_t slot, const char* record) {
    char what[32];
    if (slot == kIndexSlot)
        snprintf(what, sizeof(what), "the index buffer");
    else if (slot == kAnySlot)
        snprintf(what, sizeof(what), "the buffer");
    else
        snprintf(what, sizeof(what), "vertex buffer %d", slot);
    Ptr<K3MeshBuffer> buffer = new K3MeshBuffer;
    SerializeBufferFields(stream, *buffer);
    if (stream.HasError())
        return eMetaOp_Fail;
    const bool bIndex = slot == kIndexSlot || (slot == kAnySlot && buffer->mBufferUsage == eGFXBuffer_Index);
    if (buffer->mResourceUsage < eGFXUsage_Static || buffer->mResourceUsage > eGFXUsage_Dynamic)
        return stream.RefuseRead(record, "%s has resource usage %d", what, buffer->mResourceUsage);
    // Vertex slots may hold plain memory blocks; the index slot only an
    // index buffer.
    if (bIndex ? buffer->mBufferUsage != eGFXBuffer_Index
               : buffer->mBufferUsage != eGFXBuffer_Vertex && buffer->mBufferUsage != eGFXBuffer_SystemMemory)
        return stream.RefuseRead(record, "%s has buffer usage %d", what, buffer->mBufferUsage);
    if (bIndex ? buffer->mIndexFormat != 0 && buffer->mIndexFormat != 1 : buffer->mIndexFormat != -1)
        return stream.RefuseRead(record, "%s has index format %d", what, buffer->mIndexFormat);
    if (bIndex && buffer->mStride != GFXPlatformContext::GetIndexSize(buffer->mIndexFormat))
        return stream.RefuseRead(record, "%s has stride %u for index format %d", what, buffer->mStride,
                                 buffer->mIndexFormat);
    // Sized in 64 bits: the product of two stored words may not fit 32.
    const uint64_t bytes = uint64_t(buffer->mCount) * buffer->mStride;
    if (bytes > UINT32_MAX)
        return stream.RefuseRead(record, "%s: %u elements of %u bytes take %llu bytes, more than a buffer holds", what,
                                 buffer->mCount, buffer->mStride, static_cast<unsigned long long>(bytes));
    MetaStream_Binary* const binary = dynamic_cast<MetaStream_Binary*>(&stream);
    if (bytes > 0 && binary && binary->HasAsyncSection()) {
        if (!stream.BeginAsyncSection())
            return stream.RefuseRead(record, "%s: the asynchronous section cannot be entered", what);
        const uint64_t left = stream.GetSize() > stream.GetPos() ? stream.GetSize() - stream.GetPos() : 0;
        Ptr<DataStream> data;
        const bool bTaken = bytes <= left && binary->ReadSubStream(data, bytes) && data;
        stream.EndAsyncSection();
        if (!bTaken)
            return stream.RefuseRead(record, "%s: %u elements of %u bytes take %llu bytes, %llu are left", what,
                                     buffer->mCount, buffer->mStride, static_cast<unsigned long long>(bytes),
                                     static_cast<unsigned long long>(left));
        buffer->SetPendingData(std::move(data));
    }
    out = std::move(buffer);
    return eMetaOp_Succeed;
}

} // namespace

int32_t K3MeshBuffer::Serialize(MetaStream& stream) {
    if (stream.IsWriting())
        return WriteBuffer(stream, *this);
    if (!stream.IsReading())
        return eMetaOp_Fail;
    Ptr<K3MeshBuffer> read;
    if (const int32_t result = ReadBuffer(stream, read, kAnySlot, "mesh buffer"); result != eMetaOp_Succeed)
        return result;
    mResourceUsage = read->mResourceUsage;
    mBufferUsage = read->mBufferUsage;
    mIndexFormat = read->mIndexFormat;
    mCount = read->mCount;
    mStride = read->mStride;
    mpPendingData = read->mpPendingData;
    return eMetaOp_Succeed;
}

int32_t K3MeshVertexState::Serialize(MetaStream& stream) {
    if (stream.IsWriting())
        return WriteStream(stream);
    if (stream.IsReading())
        return ReadStream(stream);
    return eMetaOp_Fail;
}

int32_t K3MeshVertexState::WriteStream(MetaStream& stream) {
    uint32_t instanceCount = mVertexCountPerInstance;
    uint32_t bufferCount = uint32_t(mVertexBufferCount);
    uint32_t attributeCount = uint32_t(mAttributeCount);
    stream.serialize_uint32(&instanceCount);
    stream.serialize_uint32(&bufferCount);
    stream.serialize_uint32(&attributeCount);
    for (int32_t row = 0; row < mAttributeCount; ++row)
        SerializeAttribute(stream, mAttributes[row]);
    bool bHasIndexBuffer = mIndexBuffer.Get() != nullptr;
    stream.serialize_bool(&bHasIndexBuffer);
    if (stream.HasError())
        return eMetaOp_Fail;
    if (bHasIndexBuffer) {
        if (const int32_t result = WriteBuffer(stream, *mIndexBuffer); result != eMetaOp_Succeed)
            return result;
    }
    for (int32_t slot = 0; slot < mVertexBufferCount; ++slot) {
        if (const int32_t result = WriteBuffer(stream, *mVertexBuffers[slot]); result != eMetaOp_Succeed)
            return result;
    }
    return eMetaOp_Succeed;
}

int32_t K3MeshVertexState::ReadStream(MetaStream& stream) {
    uint32_t instanceCount = 0;
    uint32_t bufferCount = 0;
    uint32_t attributeCount = 0;
    stream.serialize_uint32(&instanceCount);
    stream.serialize_uint32(&bufferCount);
    stream.serialize_uint32(&attributeCount);
    if (stream.HasError())
        return eMetaOp_Fail;
    if (bufferCount > uint32_t(kMaxVertexBuffers))
        return stream.RefuseRead("vertex state", "%u vertex buffers, at most %d fit", bufferCount, kMaxVertexBuffers);
    if (attributeCount > uint32_t(kMaxAttributes))
        return stream.RefuseRead("vertex state", "%u attributes, at most %d fit", attributeCount, kMaxAttributes);

    GFXPlatformAttributeParams attributes[kMaxAttributes];
    for (uint32_t row = 0; row < attributeCount; ++row) {
        GFXPlatformAttributeParams& attribute = attributes[row];
        SerializeAttribute(stream, attribute);
        if (stream.HasError())
            return eMetaOp_Fail;
        if (attribute.mAttribute < 0 || attribute.mAttribute >= kGFXAttributeKindCount)
            return stream.RefuseRead("vertex state", "attribute %u has kind %d", row, attribute.mAttribute);
        const int32_t indexCount = GFXPlatformContext::GetAttributeKindInfo(attribute.mAttribute).mMaxIndexCount;
        if (attribute.mAttributeIndex < 0 || attribute.mAttributeIndex >= indexCount)
            return stream.RefuseRead("vertex state", "attribute %u of kind %d has index %d, the kind has %d", row,
                                     attribute.mAttribute, attribute.mAttributeIndex, indexCount);
        if (attribute.mFormat < 0 || attribute.mFormat >= kGFXAttributeFormatCount)
            return stream.RefuseRead("vertex state", "attribute %u has format %d", row, attribute.mFormat);
        if (attribute.mBufferIndex < 0 || uint32_t(attribute.mBufferIndex) >= bufferCount)
            return stream.RefuseRead("vertex state", "attribute %u is in buffer %d of %u", row, attribute.mBufferIndex,
                                     bufferCount);
        for (uint32_t earlier = 0; earlier < row; ++earlier) {
            if (attributes[earlier].mAttribute == attribute.mAttribute &&
                attributes[earlier].mAttributeIndex == attribute.mAttributeIndex)
                return stream.RefuseRead("vertex state", "attributes %u and %u are both kind %d index %d", earlier, row,
                                         attribute.mAttribute, attribute.mAttributeIndex);
        }
    }

    bool bHasIndexBuffer = false;
    stream.serialize_bool(&bHasIndexBuffer);
    if (stream.HasError())
        return eMetaOp_Fail;
    Ptr<K3MeshBuffer> indexBuffer;
    if (bHasIndexBuffer) {
        if (const int32_t result = ReadBuffer(stream, indexBuffer, kIndexSlot, "vertex state");
            result != eMetaOp_Succeed)
            return result;
    }
    Ptr<K3MeshBuffer> vertexBuffers[kMaxVertexBuffers];
    for (uint32_t slot = 0; slot < bufferCount; ++slot) {
        if (const int32_t result = ReadBuffer(stream, vertexBuffers[slot], int32_t(slot), "vertex state");
            result != eMetaOp_Succeed)
            return result;
    }

    // Each row inside one vertex of its buffer.
    for (uint32_t row = 0; row < attributeCount; ++row) {
        const GFXPlatformAttributeParams& attribute = attributes[row];
        const uint32_t stride = vertexBuffers[attribute.mBufferIndex]->mStride;
        const uint64_t end = uint64_t(uint32_t(attribute.mBufferOffset)) +
                             uint32_t(GFXPlatformContext::GetAttributeFormatInfo(attribute.mFormat).mSize);
        if (attribute.mBufferOffset < 0 || end > stride)
            return stream.RefuseRead("vertex state", "attribute %u at offset %d in format %d runs past stride %u of buffer %d",
                                     row, attribute.mBufferOffset, attribute.mFormat, stride, attribute.mBufferIndex);
    }

    DropVertexInputs();
    mSource = nullptr;
    mIndexBuffer = std::move(indexBuffer);
    for (int32_t slot = 0; slot < kMaxVertexBuffers; ++slot)
        mVertexBuffers[slot] = std::move(vertexBuffers[slot]);
    for (int32_t row = 0; row < kMaxAttributes; ++row)
        mAttributes[row] = uint32_t(row) < attributeCount ? attributes[row] : GFXPlatformAttributeParams();
    mVertexBufferCount = int32_t(bufferCount);
    mAttributeCount = int32_t(attributeCount);
    mVertexCountPerInstance = instanceCount;
    StartLoads();
    return eMetaOp_Succeed;
}
