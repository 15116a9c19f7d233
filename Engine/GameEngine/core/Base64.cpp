/*
 * Converts between bytes and Base64 text, three bytes to four characters, through an alphabet
 * string and its inverse table. The To functions write into the caller's buffer, while
 * Base64Encode and Base64Decode size a heap block first and then call them. Decoding checks length
 * and padding before any character, and the length computed there also tells how many bytes the
 * last group holds.
 */
#include "GameEngine/core/Base64.h"

#include "GameEngine/core/EngineHeap.h"

#include <array>

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr uint8_t kInvalid = 0xFF;

// Filling with kInvalid first makes every character outside the alphabet, '=' included, detectable
// by a single lookup.
constexpr std::array<uint8_t, 256> MakeDecodeTable() {
    std::array<uint8_t, 256> table = {};
    for (uint8_t& entry : table)
        entry = kInvalid;
    for (uint8_t i = 0; i < 64; ++i)
        table[uint8_t(kAlphabet[i])] = i;
    return table;
}

constexpr std::array<uint8_t, 256> kDecodeTable = MakeDecodeTable();

} // namespace

void Base64EncodeTo(const void* data, size_t length, char* out) {
    const auto* in = static_cast<const uint8_t*>(data);
    size_t i = 0;
    for (; i + 3 <= length; i += 3) {
        // The bytes 4D 61 6E ("Man") form 0x4D616E, which splits into 19, 22, 5 and 46, giving
        // "TWFu".
        const uint32_t group = uint32_t(in[i]) << 16 | uint32_t(in[i + 1]) << 8 | in[i + 2];
        *out++ = kAlphabet[group >> 18];
        *out++ = kAlphabet[(group >> 12) & 63];
        *out++ = kAlphabet[(group >> 6) & 63];
        *out++ = kAlphabet[group & 63];
    }
    const size_t left = length - i;
    if (left) {
        // Missing bytes count as zero bits and in[i + 1] is read only when it exists: "Ma" gives
        // "TWE=" and "M" gives "TQ==".
        const uint32_t group = uint32_t(in[i]) << 16 | (left == 2 ? uint32_t(in[i + 1]) << 8 : 0);
        *out++ = kAlphabet[group >> 18];
        *out++ = kAlphabet[(group >> 12) & 63];
        *out++ = left == 2 ? kAlphabet[(group >> 6) & 63] : '=';
        *out++ = '=';
    }
}

char* Base64Encode(const void* data, uint32_t length, uint32_t* outLength) {
    const uint64_t count = Base64EncodedLength(length);
    // The count passes 32 bits once length reaches 3221225470.
    const bool fits = count <= UINT32_MAX;
    if (outLength)
        *outLength = fits ? uint32_t(count) : 0;
    if (!fits)
        return nullptr;
    // At least one byte is requested, so empty input still gets a block and null keeps meaning
    // failure.
    auto* const text = static_cast<char*>(EngineHeap::Alloc(count ? uint32_t(count) : 1, 16));
    if (text)
        Base64EncodeTo(data, length, text);
    return text;
}

const uint8_t* Base64InitDecodeTable() { return kDecodeTable.data(); }

bool Base64DecodedLength(const char* text, size_t length, size_t* outLength) {
    if (length % 4 != 0)
        return false;
    size_t count = length / 4 * 3;
    if (length) {
        // A nonzero multiple of four is at least 4, so both indexes are in range. "TWFuTQ==" gives
        // 6 - 2 = 4 bytes.
        const bool last = text[length - 1] == '=';
        const bool secondLast = text[length - 2] == '=';
        if (secondLast && !last)
            return false;
        count -= size_t(last) + size_t(secondLast);
    }
    *outLength = count;
    return true;
}

bool Base64DecodeTo(const char* text, size_t length, void* out) {
    size_t count = 0;
    if (!Base64DecodedLength(text, length, &count))
        return false;
    auto* bytes = static_cast<uint8_t*>(out);
    const auto* in = reinterpret_cast<const uint8_t*>(text);
    // Whole groups before the last one carry no padding.
    const size_t whole = length ? length - 4 : 0;
    for (size_t i = 0; i < whole; i += 4) {
        const uint8_t a = kDecodeTable[in[i]], b = kDecodeTable[in[i + 1]];
        const uint8_t c = kDecodeTable[in[i + 2]], d = kDecodeTable[in[i + 3]];
        if ((a | b | c | d) & 0xC0)   // kInvalid has the high bits, alphabet values never do
            return false;
        const uint32_t group = uint32_t(a) << 18 | uint32_t(b) << 12 | uint32_t(c) << 6 | d;
        *bytes++ = uint8_t(group >> 16);
        *bytes++ = uint8_t(group >> 8);
        *bytes++ = uint8_t(group);
    }
    if (!length)
        return true;
    const uint8_t* last = in + whole;
    // Subtracts what the whole groups produced: for "TWFuTQ==" that is 4 - 3 = 1.
    const size_t tail = count - whole / 4 * 3;   // 1 to 3 bytes
    uint32_t group = 0;
    for (size_t k = 0; k < 4; ++k) {
        uint8_t value = 0;
        // n bytes need n + 1 characters; the positions after them hold the padding already checked
        // and count as zero bits. For "TWE=" the tail is 2, so three characters are looked up.
        if (k <= tail) {
            value = kDecodeTable[last[k]];
            if (value == kInvalid)
                return false;
        }
        group = group << 6 | value;
    }
    // Takes bytes from the top of the 24-bit group, with shifts of 16, 8 and 0, and leaves out the
    // padded ones.
    for (size_t k = 0; k < tail; ++k)
        *bytes++ = uint8_t(group >> (16 - 8 * k));
    return true;
}

uint8_t* Base64Decode(const char* text, uint32_t length, uint32_t* outLength) {
    size_t count = 0;
    if (!Base64DecodedLength(text, length, &count))
        return nullptr;
    auto* const bytes = static_cast<uint8_t*>(EngineHeap::Alloc(count ? uint32_t(count) : 1, 16));
    if (!bytes)
        return nullptr;
    if (!Base64DecodeTo(text, length, bytes)) {
        // The decoder may have stopped halfway, so the partly written block is dropped and
        // *outLength stays untouched.
        EngineHeap::Free(bytes);
        return nullptr;
    }
    if (outLength)
        *outLength = uint32_t(count);
    return bytes;
}
