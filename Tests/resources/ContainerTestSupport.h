#pragma once

// Fixtures shared by the container stream and chunk cache tests.

#include "GameEngine/core/AsyncHeap.h"
#include "GameEngine/core/Console.h"
#include "GameEngine/core/JobScheduler.h"
#include "GameEngine/resources/Blowfish.h"
#include "GameEngine/resources/DataStreamContainer.h"
#include "GameEngine/resources/DataStreamContainerCache.h"
#include "GameEngine/resources/DataStreamMemory.h"

#include "../support/ConsoleCapture.h"
#include "TestSourceStream.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace ContainerTest {

// The scheduler, the heap of the writer's chunk buffers, the chunk cache and
// the shared cipher, as engine start-up makes them.
class EngineServices : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(JobScheduler::Initialize(2));
        ASSERT_TRUE(AsyncHeap::Initialize());
        ASSERT_TRUE(DataStreamContainerCache::Initialize());
        Blowfish::InitSharedKey();
    }
    void TearDown() override {
        Blowfish::ReleaseShared();
        DataStreamContainerCache::Shutdown();
        AsyncHeap::Shutdown();
        JobScheduler::Shutdown();
    }
};

enum class Mode { Plain, Compressed, Encrypted };

inline std::vector<uint8_t> Pattern(size_t size, uint32_t seed = 0) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = uint8_t((i / 7) * 13 + (i % 5) + seed);
    return bytes;
}

// Bytes deflate cannot shrink.
inline std::vector<uint8_t> Noise(size_t size, uint32_t seed = 1) {
    std::mt19937 random(seed);
    std::vector<uint8_t> bytes(size);
    for (uint8_t& byte : bytes)
        byte = uint8_t(random());
    return bytes;
}

// The bytes with noise inserted at `at`: chunks that shrink and chunks that do not.
inline std::vector<uint8_t> WithNoise(std::vector<uint8_t> bytes, size_t at, size_t noiseSize) {
    const std::vector<uint8_t> noise = Noise(noiseSize);
    bytes.insert(bytes.begin() + ptrdiff_t(at), noise.begin(), noise.end());
    return bytes;
}

inline std::vector<uint8_t> BytesOf(const Ptr<DataStream>& stream) {
    std::vector<uint8_t> bytes(size_t(stream->GetSize()));
    DataStreamOp op;
    op.mpBuffer = bytes.data();
    op.mSize = uint32_t(bytes.size());
    EXPECT_TRUE(stream->Read(op));
    EXPECT_EQ(op.mCompleted, bytes.size());
    return bytes;
}

// The payload written as a container; the bytes are empty when writing failed.
inline std::vector<uint8_t> WriteAs(const std::vector<uint8_t>& payload, Mode mode, uint32_t chunkSize,
                                    uint64_t* length = nullptr) {
    ContainerWriteRequest request;
    request.mpSrc = MemoryWith(payload);
    request.mpDest = DataStreamMemory::Create(Symbol("container-out"));
    request.mChunkSize = chunkSize;
    request.mbCompress = mode != Mode::Plain;
    request.mbEncipher = mode == Mode::Encrypted;
    const uint64_t written = WriteContainer(request);
    if (length)
        *length = written;
    if (!written)
        return {};
    return BytesOf(request.mpDest);
}

inline Ptr<DataStream> OpenBytes(const std::vector<uint8_t>& bytes) {
    Ptr<DataStream> out;
    DataStream_Container::Open(out, MemoryWith(bytes));
    return out;
}

inline bool ReadAt(const Ptr<DataStream>& stream, uint64_t offset, uint32_t size, std::vector<uint8_t>& out) {
    out.assign(size, 0xCD);
    DataStreamOp op;
    op.mpBuffer = out.data();
    op.mSize = size;
    op.mOffset = offset;
    const bool ok = stream->Read(op);
    out.resize(op.mCompleted);
    return ok;
}

// The decoded bytes a chunked container shows: the payload padded with zeros
// to whole chunks.
inline std::vector<uint8_t> Padded(const std::vector<uint8_t>& payload, uint32_t chunkSize) {
    std::vector<uint8_t> bytes = payload;
    bytes.resize((payload.size() + chunkSize - 1) / chunkSize * chunkSize, 0);
    return bytes;
}

inline uint32_t LoadU32(const std::vector<uint8_t>& bytes, size_t at) {
    uint32_t value;
    std::memcpy(&value, bytes.data() + at, 4);
    return value;
}
inline uint64_t LoadU64(const std::vector<uint8_t>& bytes, size_t at) {
    uint64_t value;
    std::memcpy(&value, bytes.data() + at, 8);
    return value;
}
inline void StoreU32(std::vector<uint8_t>& bytes, size_t at, uint32_t value) { std::memcpy(bytes.data() + at, &value, 4); }
inline void StoreU64(std::vector<uint8_t>& bytes, size_t at, uint64_t value) { std::memcpy(bytes.data() + at, &value, 8); }


} // namespace ContainerTest
