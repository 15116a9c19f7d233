#pragma once

// The engine's two cyclic redundancy checks.
//
// CRC-64 is the name hash behind every Symbol: ECMA-182 polynomial, most
// significant bit first, no inversion inside the functions, so a running
// value can be continued over further bytes. CRC-32 is the standard
// (zlib) checksum; Crc32Words is a word hash built on its table.

#include <cstddef>
#include <cstdint>

uint64_t Crc64(uint64_t crc, const void* bytes, size_t count);
// Over the text's bytes up to (not including) its NUL.
uint64_t Crc64String(uint64_t crc, const char* text);
// As Crc64String with 'A'..'Z' folded to 'a'..'z'; every other byte unchanged.
uint64_t Crc64StringNoCase(uint64_t crc, const char* text);

// Standard CRC-32 continued from `previous`; 0 for a null buffer.
uint32_t Crc32(uint32_t previous, const void* bytes, size_t count);
// h = (h << 8) ^ table[(h + w) >> 24] ^ w for every word.
uint32_t Crc32Words(uint32_t h, const uint32_t* words, size_t count);

// The ASCII fold used by the case-folded hash: only 'A'..'Z' change.
constexpr uint8_t FoldAscii(uint8_t c) {
    return (c >= 'A' && c <= 'Z') ? uint8_t(c + ('a' - 'A')) : c;
}
