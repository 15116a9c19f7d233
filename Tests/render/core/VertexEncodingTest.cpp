/*
 * Checks how float vectors become packed vertex bytes: one attribute at a time, in strided runs,
 * and through the scalar converters for single components. The byte tables are the ground truth
 * for single attributes and runs, and the scalar converters are then held against the attribute
 * encoder over a wide set of samples. Destination buffers are filled with a marker byte first, so
 * a write outside the expected bytes fails the comparison as well. Half floats and in-place byte
 * swapping have tables of their own. Expected bytes are listed low byte first.
 */
#include "GameEngine/render/core/VertexEncoding.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace {

// Fill for destination buffers. The value occurs in none of the expected byte rows, so a marker
// byte that survives means nothing was written there.
constexpr uint8_t kUntouched = 0xCD;
const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

// An empty byte list means the format must write nothing at all, as for 6, 9, 13, 27 and -1.
struct AttributeCase {
    int32_t format;
    Vector4 value;
    std::vector<uint8_t> bytes;  // what lands at the destination; nothing past it
};

// Worked out by hand from the scale, clamp and truncate rule; half floats as
// Python's struct "e" packs them.
TEST(VertexEncoding, EveryFormatWritesItsBytes) {
    // Values are scaled first and clamped to the integer range afterwards, so -2 in format 24
    // becomes -254 and then -128 (0x80), while -1 gives -127 (0x81). NaN becomes the minimum in
    // the signed normalized formats 20 and 24 and zero in the unsigned ones. Format 26 packs x and
    // y in 11 bits and z in 10 and drops w; there -1 reaches the full minimum, -1024 or -512.
    const AttributeCase cases[] = {
        {0, {1.5f, 2, 3, 4}, {0x00, 0x00, 0xC0, 0x3F}},
        {1, {1.5f, -2, 3, 4}, {0x00, 0x00, 0xC0, 0x3F, 0x00, 0x00, 0x00, 0xC0}},
        {2, {1, 2, 3, 4}, {0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x00, 0x40, 0x00, 0x00, 0x40, 0x40}},
        {3, {1, 2, 3, -1}, {0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x00, 0x40, 0x00, 0x00, 0x40, 0x40, 0x00, 0x00, 0x80, 0xBF}},
        {4, {1, -2, 9, 9}, {0x00, 0x3C, 0x00, 0xC0}},
        {5, {65504, 5.9604645e-8f, kInf, kNaN}, {0xFF, 0x7B, 0x01, 0x00, 0x00, 0x7C, 0x00, 0x7E}},
        {6, {1, 1, 1, 1}, {}},
        {9, {1, 1, 1, 1}, {}},
        {13, {1, 1, 1, 1}, {}},
        {14, {1.9f, -2.9f, 0, 0}, {0x01, 0x00, 0xFE, 0xFF}},
        {14, {40000, -40000, 0, 0}, {0xFF, 0x7F, 0x00, 0x80}},
        {15, {-1, 70000, 0, 0}, {0x00, 0x00, 0xFF, 0xFF}},
        {15, {2.7f, kNaN, 0, 0}, {0x02, 0x00, 0x00, 0x00}},
        {16, {1, -1, 32767.9f, -32768.5f}, {0x01, 0x00, 0xFF, 0xFF, 0xFF, 0x7F, 0x00, 0x80}},
        {17, {0.5f, 65535, 1e9f, kNaN}, {0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00}},
        {18, {0.5f, -0.5f, 0, 0}, {0xFF, 0x3F, 0x01, 0xC0}},  // ±16383.5 truncates to ±16383
        {19, {0.5f, 1, 0, 0}, {0xFF, 0x7F, 0xFF, 0xFF}},
        {20, {1, -1, -2, kNaN}, {0xFF, 0x7F, 0x01, 0x80, 0x00, 0x80, 0x00, 0x80}},
        {21, {kNaN, 1, -1, 0.25f}, {0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0xFF, 0x3F}},
        {22, {1.9f, -1.9f, 200, -200}, {0x01, 0xFF, 0x7F, 0x80}},
        {23, {1.9f, -1, 300, kNaN}, {0x01, 0x00, 0xFF, 0x00}},
        {24, {1, -1, 0.5f, -2}, {0x7F, 0x81, 0x3F, 0x80}},
        {24, {kNaN, 0.999f, -0.999f, 0}, {0x80, 0x7E, 0x82, 0x00}},
        {25, {1, 0.5f, 0, -1}, {0xFF, 0x7F, 0x00, 0x00}},
        {25, {2, kNaN, 0.999f, 0}, {0xFF, 0x00, 0xFE, 0x00}},
        {26, {1, -1, 0, 7}, {0xFF, 0x03, 0x20, 0x00}},          // 0x002003FF
        {26, {0, 0, -1, 0}, {0x00, 0x00, 0x00, 0x80}},          // 0x200 << 22
        {26, {kNaN, 2, 0.5f, 0}, {0x00, 0xFC, 0xDF, 0x3F}},     // 0x400 | 0x3FF << 11 | 255 << 22
        {26, {-0.5f, -0.5f, -0.5f, 0}, {0x00, 0x06, 0x30, 0xC0}}, // -512 and -256 in 11 and 10 bits
        {27, {1, 1, 1, 1}, {}},
        {-1, {1, 1, 1, 1}, {}},
    };
    for (const AttributeCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "format " << c.format << " (" << c.value.x << ", " << c.value.y << ", "
                                        << c.value.z << ", " << c.value.w << ")");
        // The widest format writes 16 bytes, so at least 8 marker bytes remain behind it to catch
        // an overrun.
        std::vector<uint8_t> destination(24, kUntouched);
        EncodeVertexAttribute(destination.data(), c.value, c.format);
        std::vector<uint8_t> expected = c.bytes;
        // Padding with the marker makes one comparison cover both the written bytes and the
        // untouched rest.
        expected.resize(destination.size(), kUntouched);
        EXPECT_EQ(destination, expected);
    }
}

// Element i lands at offset + i * stride, and the gaps between elements must keep their contents,
// since other attributes of an interleaved vertex live there.
TEST(VertexEncoding, RunsStartAtTheOffsetAndStepByTheStride) {
    struct RunCase {
        int32_t format;
        uint32_t stride;
        uint32_t offset;
        std::vector<Vector4> values;
        std::vector<std::pair<size_t, std::vector<uint8_t>>> written;  // byte index, bytes
    };
    // With stride 20 and offset 4 the three values of format 20 start at bytes 4, 24 and 44, and
    // the last ends at byte 51, inside the 64-byte buffer. The row without values and the row with
    // format 7 must leave the whole buffer alone.
    const RunCase cases[] = {
        {25, 16, 12, {{1, 0.5f, 0, -1}, {0, 1, 0.5f, 1}}, {{12, {0xFF, 0x7F, 0x00, 0x00}}, {28, {0x00, 0xFF, 0x7F, 0xFF}}}},
        {20, 20, 4, {{1, 0, 0, 0}, {0, -1, 0, 0}, {0, 0, 0, -2}},
         {{4, {0xFF, 0x7F, 0, 0, 0, 0, 0, 0}}, {24, {0, 0, 0x01, 0x80, 0, 0, 0, 0}}, {44, {0, 0, 0, 0, 0, 0, 0x00, 0x80}}}},
        {26, 8, 0, {{1, -1, 0, 0}, {0, 0, -1, 0}}, {{0, {0xFF, 0x03, 0x20, 0x00}}, {8, {0x00, 0x00, 0x00, 0x80}}}},
        {25, 4, 2, {}, {}},
        {7, 16, 0, {{1, 1, 1, 1}, {2, 2, 2, 2}}, {}},
    };
    for (const RunCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "format " << c.format << " stride " << c.stride << " offset " << c.offset);
        std::vector<uint8_t> destination(64, kUntouched);
        EncodeVertexAttributes(destination.data(), c.values.data(), uint32_t(c.values.size()), c.format, c.stride,
                               c.offset);
        std::vector<uint8_t> expected(destination.size(), kUntouched);
        // Just the listed pieces are laid over the marker fill, so bytes in front of the offset
        // and between elements are compared too.
        for (const auto& [at, bytes] : c.written)
            std::memcpy(expected.data() + at, bytes.data(), bytes.size());
        EXPECT_EQ(destination, expected);
    }
}

// Runs convert four components at once; every format must give what its
// scalar converter gives, component by component.
TEST(VertexEncoding, AttributesAgreeWithTheScalarConverters) {
    // The special values sit on or just past the integer limits, where clamping and truncation are
    // easiest to get wrong. The sweep added below runs from about -2.19 to 2.19, so it crosses the
    // normalized limits at -1 and 1 on both sides.
    std::vector<float> samples = {kNaN, -kNaN, kInf, -kInf, 0.0f, -0.0f, 1.0f, -1.0f, 0.5f, -0.5f, 127.0f, 127.5f,
                                  -128.5f, 255.0f, 255.9f, 32767.0f, 32767.5f, -32768.5f, 65535.0f, 65535.5f, 1e30f};
    for (int i = -300; i <= 300; ++i)
        samples.push_back(float(i) * 0.00731f);
    using Converter = int32_t (*)(float);
    // The converters return different integer types; widening each result to int32_t lets one
    // function pointer type and one comparison serve them all.
    struct ConverterCase {
        int32_t format;
        int32_t components;
        int32_t componentSize;
        bool bSigned;
        Converter convert;
    };
    const ConverterCase cases[] = {
        {14, 2, 2, true, [](float v) { return int32_t(EncodeSigned16(v)); }},
        {15, 2, 2, false, [](float v) { return int32_t(EncodeUnsigned16(v)); }},
        {16, 4, 2, true, [](float v) { return int32_t(EncodeSigned16(v)); }},
        {17, 4, 2, false, [](float v) { return int32_t(EncodeUnsigned16(v)); }},
        {18, 2, 2, true, [](float v) { return int32_t(EncodeSignedNormalized16(v)); }},
        {19, 2, 2, false, [](float v) { return int32_t(EncodeUnsignedNormalized16(v)); }},
        {20, 4, 2, true, [](float v) { return int32_t(EncodeSignedNormalized16(v)); }},
        {21, 4, 2, false, [](float v) { return int32_t(EncodeUnsignedNormalized16(v)); }},
        {22, 4, 1, true, [](float v) { return int32_t(EncodeSigned8(v)); }},
        {23, 4, 1, false, [](float v) { return int32_t(EncodeUnsigned8(v)); }},
        {24, 4, 1, true, [](float v) { return int32_t(EncodeSignedNormalized8(v)); }},
        {25, 4, 1, false, [](float v) { return int32_t(EncodeUnsignedNormalized8(v)); }},
    };
    for (const ConverterCase& c : cases) {
        for (size_t i = 0; i < samples.size(); ++i) {
            // The shifts 7, 13 and 19 put different samples into the four components, so a swapped
            // component shows up. The index wraps around, so each sample also passes through each
            // component.
            const Vector4 value{samples[i], samples[(i + 7) % samples.size()], samples[(i + 13) % samples.size()],
                                samples[(i + 19) % samples.size()]};
            const float components[4] = {value.x, value.y, value.z, value.w};
            // Eight bytes hold the largest format in this table, four components of two bytes.
            uint8_t bytes[8] = {};
            EncodeVertexAttribute(bytes, value, c.format);
            for (int32_t k = 0; k < c.components; ++k) {
                int32_t stored = 0;
                if (c.componentSize == 1)
                    stored = c.bSigned ? int32_t(int8_t(bytes[k])) : int32_t(bytes[k]);
                else {
                    // The word is put together low byte first and then narrowed to int16_t for
                    // signed formats, which restores the sign: bytes 0x01 0x80 give 0x8001, or
                    // -32767.
                    const uint16_t word = uint16_t(bytes[2 * k] | bytes[2 * k + 1] << 8);
                    stored = c.bSigned ? int32_t(int16_t(word)) : int32_t(word);
                }
                // A mismatch ends the test at once instead of reporting the same mistake for
                // hundreds of samples.
                ASSERT_EQ(stored, c.convert(components[k])) << "format " << c.format << " value " << components[k];
            }
        }
    }
    // Format 26 shares one 32-bit word among three components, so it cannot be read back by
    // component size and is compared as a whole word.
    for (size_t i = 0; i < samples.size(); ++i) {
        const Vector4 value{samples[i], samples[(i + 7) % samples.size()], samples[(i + 13) % samples.size()], 0.0f};
        uint32_t word = 0;
        EncodeVertexAttribute(&word, value, 26);
        ASSERT_EQ(word, EncodePackedNormal(value)) << value.x << ", " << value.y << ", " << value.z;
    }
}

// Pinned with Python's struct "e" (IEEE binary16, nearest even); the
// overflow rows follow the same rule past its range, where struct refuses.
TEST(VertexEncoding, HalfFloatsRoundToNearestEven) {
    struct HalfCase {
        float value;
        uint16_t bits;
    };
    // As an example, 0.1 is 1.6 * 2^-4: the exponent field is 11, giving 0x2C00, and 0.6 * 1024 =
    // 614.4 rounds to 0x266, together 0x2E66. NaN keeps its sign bit, and so does zero.
    const HalfCase cases[] = {
        {1.0f, 0x3C00},
        {-2.0f, 0xC000},
        {0.0f, 0x0000},
        {-0.0f, 0x8000},
        {0.1f, 0x2E66},
        {1.0f / 3.0f, 0x3555},
        {65504.0f, 0x7BFF},
        {65519.0f, 0x7BFF},
        {65520.0f, 0x7C00},    // halfway past the largest: ties to the even infinity
        {-1e6f, 0xFC00},
        {kInf, 0x7C00},
        {-kInf, 0xFC00},
        {kNaN, 0x7E00},
        {-kNaN, 0xFE00},
        {6.1035156e-5f, 0x0400},         // 2^-14, smallest normal
        {6.1005354e-5f, 0x0400},         // 2^-14 - 2^-25: tie, rounds up to the normal
        {6.0975552e-5f, 0x03FF},         // largest subnormal
        {5.9604645e-8f, 0x0001},         // 2^-24, smallest subnormal
        {2.9802322e-8f, 0x0000},         // 2^-25: tie, rounds to even zero
        {4.4703484e-8f, 0x0001},         // 1.5 × 2^-25
        {8.9406967e-8f, 0x0002},         // 1.5 × 2^-24: tie, rounds to even 2
        {1e-9f, 0x0000},
        {1.00048828125f, 0x3C00},        // 1 + 2^-11: tie, stays even
        {1.00146484375f, 0x3C02},        // 1 + 3 × 2^-11: tie, rounds up to even
        {1.0004883f + 1e-7f, 0x3C01},    // just past the tie
        {2047.5f, 0x6800},               // carry out of the mantissa into the exponent: 2048
    };
    for (const HalfCase& c : cases) {
        SCOPED_TRACE(c.value);
        // Comparing bits rather than floats tells -0 from 0 and lets the NaN rows match.
        EXPECT_EQ(EncodeHalfFloat(c.value), c.bits);
    }
}

TEST(VertexEncoding, ByteSwapModes) {
    struct SwapCase {
        int32_t mode;
        int32_t elementSize;
        uint32_t count;
        std::vector<uint8_t> expected;
    };
    // Mode 1 reverses count 16-bit values and mode 2 count 32-bit values, so the bytes past the
    // count must stay in order. Mode 3 ignores the count: honouring 9 would take 36 bytes from a
    // buffer of 8. Mode 0 swaps for element size 2 with count 4, but not for the other two pairs
    // listed.
    const SwapCase cases[] = {
        {1, 0, 2, {2, 1, 4, 3, 5, 6, 7, 8}},
        {2, 0, 1, {4, 3, 2, 1, 5, 6, 7, 8}},
        {2, 0, 2, {4, 3, 2, 1, 8, 7, 6, 5}},
        {3, 0, 9, {4, 3, 2, 1, 5, 6, 7, 8}},   // one value whatever the count
        {0, 2, 4, {4, 3, 2, 1, 5, 6, 7, 8}},   // the older spelling of mode 3
        {0, 2, 3, {1, 2, 3, 4, 5, 6, 7, 8}},
        {0, 4, 4, {1, 2, 3, 4, 5, 6, 7, 8}},
        {4, 0, 2, {1, 2, 3, 4, 5, 6, 7, 8}},
        {-1, 0, 2, {1, 2, 3, 4, 5, 6, 7, 8}},
    };
    for (const SwapCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " size " << c.elementSize << " count " << c.count);
        std::vector<uint8_t> data = {1, 2, 3, 4, 5, 6, 7, 8};
        SwapVertexBytes(data.data(), c.count, c.mode, c.elementSize);
        EXPECT_EQ(data, c.expected);
    }
}

} // namespace
