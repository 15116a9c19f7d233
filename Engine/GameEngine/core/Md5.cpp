#include "GameEngine/core/Md5.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace {

// floor(abs(sin(i + 1)) * 2^32) for i in 0..63.
constexpr uint32_t kSine[64] = {
    0xD76AA478u, 0xE8C7B756u, 0x242070DBu, 0xC1BDCEEEu, 0xF57C0FAFu, 0x4787C62Au, 0xA8304613u, 0xFD469501u,
    0x698098D8u, 0x8B44F7AFu, 0xFFFF5BB1u, 0x895CD7BEu, 0x6B901122u, 0xFD987193u, 0xA679438Eu, 0x49B40821u,
    0xF61E2562u, 0xC040B340u, 0x265E5A51u, 0xE9B6C7AAu, 0xD62F105Du, 0x02441453u, 0xD8A1E681u, 0xE7D3FBC8u,
    0x21E1CDE6u, 0xC33707D6u, 0xF4D50D87u, 0x455A14EDu, 0xA9E3E905u, 0xFCEFA3F8u, 0x676F02D9u, 0x8D2A4C8Au,
    0xFFFA3942u, 0x8771F681u, 0x6D9D6122u, 0xFDE5380Cu, 0xA4BEEA44u, 0x4BDECFA9u, 0xF6BB4B60u, 0xBEBFBC70u,
    0x289B7EC6u, 0xEAA127FAu, 0xD4EF3085u, 0x04881D05u, 0xD9D4D039u, 0xE6DB99E5u, 0x1FA27CF8u, 0xC4AC5665u,
    0xF4292244u, 0x432AFF97u, 0xAB9423A7u, 0xFC93A039u, 0x655B59C3u, 0x8F0CCC92u, 0xFFEFF47Du, 0x85845DD1u,
    0x6FA87E4Fu, 0xFE2CE6E0u, 0xA3014314u, 0x4E0811A1u, 0xF7537E82u, 0xBD3AF235u, 0x2AD7D2BBu, 0xEB86D391u,
};

constexpr int kShift[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

uint32_t LoadLittle(const uint8_t* bytes) {
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}

void StoreLittle(uint8_t* bytes, uint32_t value) {
    for (int i = 0; i < 4; ++i, value >>= 8)
        bytes[i] = uint8_t(value);
}

void Transform(uint32_t* state, const uint8_t* blocks, size_t count) {
    for (; count > 0; --count, blocks += 64) {
        uint32_t x[16];
        for (int i = 0; i < 16; ++i)
            x[i] = LoadLittle(blocks + 4 * i);
        uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
        for (int i = 0; i < 64; ++i) {
            const int round = i / 16;
            uint32_t f;
            int k;
            switch (round) {
            case 0: f = (b & c) | (~b & d); k = i; break;
            case 1: f = (b & d) | (c & ~d); k = (5 * i + 1) % 16; break;
            case 2: f = b ^ c ^ d; k = (3 * i + 5) % 16; break;
            default: f = c ^ (b | ~d); k = (7 * i) % 16; break;
            }
            const uint32_t rotated = std::rotl(a + f + x[k] + kSine[i], kShift[round][i % 4]);
            a = d; d = c; c = b; b = b + rotated;
        }
        state[0] += a; state[1] += b; state[2] += c; state[3] += d;
    }
}

} // namespace

void MD5Init(MD5Context* context) {
    context->state[0] = 0x67452301u;
    context->state[1] = 0xEFCDAB89u;
    context->state[2] = 0x98BADCFEu;
    context->state[3] = 0x10325476u;
    context->bits[0] = 0;
    context->bits[1] = 0;
}

void MD5Update(MD5Context* context, const uint8_t* bytes, size_t length) {
    size_t buffered = (context->bits[0] >> 3) & 63;
    const uint32_t low = context->bits[0] + uint32_t(length << 3);
    if (low < context->bits[0])
        ++context->bits[1];
    context->bits[0] = low;
    context->bits[1] += uint32_t(uint64_t(length) >> 29);

    if (buffered > 0) {
        const size_t take = std::min<size_t>(64 - buffered, length);
        std::memcpy(context->buffer + buffered, bytes, take);
        buffered += take;
        bytes += take;
        length -= take;
        if (buffered < 64)
            return;
        Transform(context->state, context->buffer, 1);
    }
    const size_t whole = length / 64;
    Transform(context->state, bytes, whole);
    bytes += whole * 64;
    length -= whole * 64;
    if (length > 0)
        std::memcpy(context->buffer, bytes, length);
}

void MD5Final(uint8_t* digest, MD5Context* context) {
    uint8_t lengthField[8];
    StoreLittle(lengthField, context->bits[0]);
    StoreLittle(lengthField + 4, context->bits[1]);

    const size_t buffered = (context->bits[0] >> 3) & 63;
    const size_t padLength = buffered < 56 ? 56 - buffered : 120 - buffered;
    uint8_t padding[64] = {0x80};
    MD5Update(context, padding, padLength);
    MD5Update(context, lengthField, 8);

    for (int i = 0; i < 4; ++i)
        StoreLittle(digest + 4 * i, context->state[i]);
    std::memset(context, 0, sizeof(*context));
}
