#pragma once

// What the vertex-state fuzzer does with one input, shared with the test
// that replays its saved inputs: the bytes are a meta stream holding one
// vertex state, read into an empty state. A refused read leaves the state
// empty. A read that succeeds fits the table: every row names a kind,
// format and buffer that exist and lies inside one vertex of it, and every
// buffer's pending bytes are count x stride and no more than the input
// holds. The state then writes, and the written stream reads back with the
// same records.

#include "../metastream/MetaStreamTestSupport.h"

#include "GameEngine/render/core/K3MeshVertexState.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace VertexStateFuzz {

using MetaStreamTest::Bytes;

// The state in a new stream; empty when writing failed.
inline Bytes WriteState(K3MeshVertexState& state) {
    MetaStream_Binary stream;
    Ptr<DataStream> target = DataStreamMemory::Create(Symbol("state.bin"));
    if (!stream.Open(target, MetaStream::eMetaStream_Write) || state.Serialize(stream) != eMetaOp_Succeed)
        return {};
    stream.Close();
    return MetaStreamTest::BytesOf(target);
}

// The reader's result; 0 when the stream does not open.
inline int32_t ReadState(const Bytes& bytes, K3MeshVertexState& state) {
    MetaStream_Binary stream;
    if (!stream.Open(MetaStreamTest::StreamOf(bytes), MetaStream::eMetaStream_Read))
        return 0;
    const int32_t result = state.Serialize(stream);
    stream.Close();
    return result;
}

inline bool BufferFits(const K3MeshBuffer* buffer, uint64_t& total) {
    if (!buffer)
        return false;
    DataStream* const data = buffer->GetPendingData().Get();
    if (!data)
        return true;
    const uint64_t bytes = uint64_t(buffer->mCount) * buffer->mStride;
    total += bytes;
    return data->GetSize() == bytes;
}

// False when a read breaks the rules above.
inline bool ReadVertexStateInput(const uint8_t* data, size_t size) {
    const Bytes file(data, data + size);
    Ptr<K3MeshVertexState> state = new K3MeshVertexState;
    if (ReadState(file, *state) != eMetaOp_Succeed)
        return state->GetVertexBufferCount() == 0 && state->GetAttributeCount() == 0 && !state->GetIndexBuffer();
    const int32_t buffers = state->GetVertexBufferCount();
    if (buffers > K3MeshVertexState::kMaxVertexBuffers || state->GetAttributeCount() > K3MeshVertexState::kMaxAttributes)
        return false;
    uint64_t total = 0;
    for (int32_t slot = 0; slot < buffers; ++slot)
        if (!BufferFits(state->GetVertexBuffer(slot), total))
            return false;
    if (state->GetIndexBuffer() && !BufferFits(state->GetIndexBuffer(), total))
        return false;
    if (total > size)
        return false;
    for (int32_t row = 0; row < state->GetAttributeCount(); ++row) {
        const GFXPlatformAttributeParams& attribute = state->GetAttribute(row);
        if (attribute.mFormat < 0 || attribute.mFormat >= kGFXAttributeFormatCount || attribute.mBufferIndex < 0 ||
            attribute.mBufferIndex >= buffers || attribute.mBufferOffset < 0)
            return false;
        const uint64_t end = uint64_t(attribute.mBufferOffset) +
                             uint32_t(GFXPlatformContext::GetAttributeFormatInfo(attribute.mFormat).mSize);
        if (end > state->GetVertexBuffer(attribute.mBufferIndex)->mStride)
            return false;
    }
    // Read buffers keep no CPU copy, so only the records are written.
    const Bytes written = WriteState(*state);
    if (written.empty())
        return false;
    Ptr<K3MeshVertexState> again = new K3MeshVertexState;
    if (ReadState(written, *again) != eMetaOp_Succeed)
        return false;
    return MetaStreamTest::StoredSection(WriteState(*again), 1) == MetaStreamTest::StoredSection(written, 1);
}

// States the engine builds and stores: one buffer without an index buffer,
// and an indexed one with two buffers, a per-instance stream and bytes in
// every buffer.
inline std::vector<Bytes> MakeSeeds() {
    std::vector<Bytes> seeds;
    Ptr<K3MeshVertexState> plain = new K3MeshVertexState;
    const K3MeshAttributeDesc position[] = {{2, 0, 0}};
    if (K3MeshBuffer* const buffer = plain->AddVertexBuffer(3, position, 1, 0, false, nullptr))
        if (void* const bytes = buffer->GetCPUData())
            std::memset(bytes, 0x11, buffer->GetByteSize());
    seeds.push_back(WriteState(*plain));

    Ptr<K3MeshVertexState> indexed = new K3MeshVertexState;
    const K3MeshAttributeDesc first[] = {{2, 0, 0}, {26, 1, 0}, {1, 6, 0}};
    const K3MeshAttributeDesc second[] = {{25, 5, 1}};
    K3MeshBuffer* const a = indexed->AddVertexBuffer(4, first, 3, 0, false, nullptr);
    K3MeshBuffer* const b = indexed->AddVertexBuffer(2, second, 1, 1, true, nullptr);
    Ptr<K3MeshBuffer> indices = K3MeshBuffer::CreateIndexBuffer(6, 0, 0);
    indexed->SetIndexBuffer(indices);
    indexed->mVertexCountPerInstance = 4;
    for (K3MeshBuffer* const buffer : {a, b, indices.Get()})
        if (buffer)
            if (void* const bytes = buffer->GetCPUData())
                std::memset(bytes, 0x22, buffer->GetByteSize());
    seeds.push_back(WriteState(*indexed));
    return seeds;
}

} // namespace VertexStateFuzz
