/*
 * Computes its CRC-64 from compile-time tables, eight bytes per step for counted buffers and one
 * byte at a time for text, whose length is unknown until its NUL. Both routes give the same value
 * for the same bytes, so callers may mix them or split the input anywhere. CRC-32 goes to zlib,
 * and the reflected table built here feeds the word hash.
 */
#include "GameEngine/core/Crc.h"

#include <zlib.h>

#include <array>
#include <cstring>

namespace {

constexpr uint64_t kCrc64Polynomial = 0x42F0E1EBA9EA3693ull;   // ECMA-182
constexpr uint32_t kCrc32Polynomial = 0xEDB88320u;             // reflected

// Eight bytes per step: table k gives the contribution of a byte followed by
// k more bytes, so eight lookups replace eight dependent steps.
constexpr int kSlices = 8;

using Crc64Tables = std::array<std::array<uint64_t, 256>, kSlices>;
using Crc32Table = std::array<uint32_t, 256>;

constexpr Crc64Tables MakeCrc64Tables() {
    Crc64Tables t{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint64_t crc = uint64_t(i) << 56;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x8000000000000000ull) ? (crc << 1) ^ kCrc64Polynomial : crc << 1;
        t[0][i] = crc;
    }
    // Row k is row k-1 pushed through one more zero byte: shift left by eight and fold the byte
    // that falls out back in through row 0.
    for (int k = 1; k < kSlices; ++k)
        for (uint32_t i = 0; i < 256; ++i)
            t[k][i] = (t[k - 1][i] << 8) ^ t[0][t[k - 1][i] >> 56];
    return t;
}

// CRC-32 itself is zlib's; its table stays for the word hash.
constexpr Crc32Table MakeCrc32Table() {
    Crc32Table t{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t crc = i;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? (crc >> 1) ^ kCrc32Polynomial : crc >> 1;
        t[i] = crc;
    }
    return t;
}

constexpr Crc64Tables kCrc64 = MakeCrc64Tables();
constexpr Crc32Table kCrc32 = MakeCrc32Table();

// Byte 1 starts at bit 56, reaches bit 63 after seven shifts, and the eighth shifts it out,
// leaving exactly the polynomial. In the reflected table 128 plays that part.
static_assert(kCrc64[0][1] == kCrc64Polynomial);
static_assert(kCrc32[128] == kCrc32Polynomial);

constexpr std::array<uint8_t, 256> MakeFoldTable() {
    std::array<uint8_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i)
        t[i] = FoldAscii(uint8_t(i));
    return t;
}

constexpr std::array<uint8_t, 256> kFold = MakeFoldTable();

// The top byte of crc is combined with the incoming byte, so the index stays in 0..255.
inline uint64_t Crc64Byte(uint64_t crc, uint8_t b) {
    return (crc << 8) ^ kCrc64[0][(crc >> 56) ^ b];
}

// Eight bytes as one value whose first byte is the most significant
// (big-endian) or the least significant.
template <bool kBigEndian>
inline uint64_t Load64(const uint8_t* p) {
    uint64_t v;
    // memcpy lets p have any alignment.
    std::memcpy(&v, p, sizeof(v));
    if constexpr (kBigEndian == (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__))
        v = __builtin_bswap64(v);
    return v;
}

} // namespace

uint64_t Crc64(uint64_t crc, const void* bytes, size_t count) {
    const auto* p = static_cast<const uint8_t*>(bytes);
    for (; count >= 8; count -= 8, p += 8) {
        // The running value overlaps the first eight bytes. The first byte has seven more after
        // it, hence table 7; the last has none, hence table 0.
        const uint64_t x = crc ^ Load64<true>(p);
        crc = kCrc64[7][x >> 56] ^ kCrc64[6][(x >> 48) & 0xFF] ^
              kCrc64[5][(x >> 40) & 0xFF] ^ kCrc64[4][(x >> 32) & 0xFF] ^
              kCrc64[3][(x >> 24) & 0xFF] ^ kCrc64[2][(x >> 16) & 0xFF] ^
              kCrc64[1][(x >> 8) & 0xFF] ^ kCrc64[0][x & 0xFF];
    }
    for (; count > 0; --count)
        crc = Crc64Byte(crc, *p++);
    return crc;
}

uint64_t Crc64String(uint64_t crc, const char* text) {
    // Reading through uint8_t keeps bytes above 127 as indexes 128..255 instead of negative ones.
    // The text must not be null.
    for (const auto* p = reinterpret_cast<const uint8_t*>(text); *p; ++p)
        crc = Crc64Byte(crc, *p);
    return crc;
}

uint64_t Crc64StringNoCase(uint64_t crc, const char* text) {
    for (const auto* p = reinterpret_cast<const uint8_t*>(text); *p; ++p)
        crc = Crc64Byte(crc, kFold[*p]);
    return crc;
}

uint32_t Crc32(uint32_t previous, const void* bytes, size_t count) {
    if (!bytes)
        return 0;
    return uint32_t(crc32_z(previous, static_cast<const Bytef*>(bytes), count));
}

uint32_t Crc32Words(uint32_t h, const uint32_t* words, size_t count) {
    // The sum wraps at 32 bits and its top byte picks the entry. With h = 0 and word 0x80000000,
    // entry 128 (0xEDB88320) XOR the word gives 0x6DB88320.
    for (size_t i = 0; i < count; ++i)
        h = (h << 8) ^ kCrc32[(h + words[i]) >> 24] ^ words[i];
    return h;
}
