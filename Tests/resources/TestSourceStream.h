#pragma once

// Helpers shared by the stream tests: random and stepped bytes, a memory
// stream holding given bytes, a job's output, and a source stream held in
// memory that counts its reads and fails those from a chosen offset on.

#include "GameEngine/resources/DataStreamMemory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

inline std::vector<uint8_t> RandomBytes(size_t size, uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<uint8_t> bytes(size);
    for (uint8_t& byte : bytes)
        byte = uint8_t(random());
    return bytes;
}

// Bytes that step by 7 from the seed, so neighbours always differ.
inline std::vector<uint8_t> SteppedBytes(size_t size, uint8_t seed = 1) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = uint8_t(i * 7 + seed);
    return bytes;
}

inline Ptr<DataStream> MemoryWith(const std::vector<uint8_t>& bytes,
                                  uint64_t pageSize = DataStreamMemory::kDefaultPageSize) {
    Ptr<DataStream> stream = DataStreamMemory::Create(Symbol("mem"), pageSize);
    if (!bytes.empty()) {
        DataStreamOp op;
        op.mpBuffer = const_cast<uint8_t*>(bytes.data());
        op.mSize = uint32_t(bytes.size());
        EXPECT_TRUE(stream->Write(op));
    }
    return stream;
}

// The bytes a finished job handed out.
inline std::vector<uint8_t> OutputBytes(const JobHandle<DataStreamOp>& handle) {
    const DataStreamOp* const out = handle.GetOutput();
    const auto* const bytes = static_cast<const uint8_t*>(out->mpBuffer);
    return std::vector<uint8_t>(bytes, bytes + out->mCompleted);
}

class TestSourceStream final : public DataStream {
public:
    explicit TestSourceStream(const std::vector<uint8_t>& bytes)
        : DataStream(ResourceAddress()), mpMemory(DataStreamMemory::Create(Symbol("source"), 4096)) {
        DataStreamOp op;
        op.mpBuffer = const_cast<uint8_t*>(bytes.data());
        op.mSize = uint32_t(bytes.size());
        EXPECT_TRUE(mpMemory->Write(op));
    }
    bool ReadData(DataStreamOp& op) override {
        ++mReads;
        if (op.mOffset >= mFailFrom) {
            // A partial read that leaves junk behind.
            op.mCompleted = op.mSize / 2;
            std::memset(op.mpBuffer, 0xCD, op.mCompleted);
            return false;
        }
        return mpMemory->ReadData(op);
    }
    bool WriteData(DataStreamOp& op) override { return mpMemory->WriteData(op); }
    // The memory stream's record, with a reserved word that is not 0.
    void GetInfo(DataStreamInfo& info, uint32_t flags) override {
        mpMemory->GetInfo(info, flags);
        info.mReserved = 77;
    }

    Ptr<DataStream> mpMemory;
    int mReads = 0;
    uint64_t mFailFrom = ~0ull;
};
