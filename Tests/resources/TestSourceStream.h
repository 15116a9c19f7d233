#pragma once

// Helpers shared by the stream tests: random bytes, and a source stream held
// in memory that counts its reads and fails those from a chosen offset on.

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
