#pragma once

// Least-significant-bit-first writer for building compressed key streams in
// tests from their stored layout, independent of the engine's BitBuffer.

#include <bit>
#include <cstdint>
#include <vector>

struct TestBits {
    std::vector<uint8_t> bytes;
    uint64_t position = 0;

    TestBits& Put(uint64_t value, uint32_t bits) {
        for (uint32_t i = 0; i < bits; ++i, ++position) {
            if (position / 8 >= bytes.size())
                bytes.push_back(0);
            if ((value >> i) & 1u)
                bytes[position / 8] |= uint8_t(1u << (position % 8));
        }
        return *this;
    }
    TestBits& PutFloat(float value) { return Put(std::bit_cast<uint32_t>(value), 32); }
};
