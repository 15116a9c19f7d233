#pragma once

// A stored Symbol computed apart from the engine: the CRC-64 (ECMA-182,
// most significant bit first, from 0, no final inversion) of the
// lower-case text. Fixtures written from a stored layout name keys and
// types with it.

#include <cstddef>
#include <cstdint>
#include <string_view>

// Plain bit-at-a-time CRC-64/ECMA-182 (no reflection, no inversion).
inline uint64_t ReferenceCrc64(uint64_t crc, const uint8_t* bytes, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        crc ^= uint64_t(bytes[i]) << 56;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 63) ? (crc << 1) ^ 0x42F0E1EBA9EA3693ull : crc << 1;
    }
    return crc;
}

inline uint64_t StoredSymbol(std::string_view text) {
    uint64_t crc = 0;
    for (const char c : text) {
        const uint8_t lower = uint8_t(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        crc = ReferenceCrc64(crc, &lower, 1);
    }
    return crc;
}
