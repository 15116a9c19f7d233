#pragma once

// The bytes a benchmark wrote into a memory stream, read back whole; empty
// when they cannot be read.

#include "GameEngine/resources/DataStream.h"

#include <cstdint>
#include <vector>

namespace BenchSupport {

inline std::vector<uint8_t> StreamBytes(const Ptr<DataStream>& target, uint64_t size) {
    std::vector<uint8_t> bytes(size);
    DataStreamOp op;
    op.mpBuffer = bytes.data();
    op.mSize = uint32_t(size);
    if (!target->Read(op) || op.mCompleted != size)
        return {};
    return bytes;
}

} // namespace BenchSupport
