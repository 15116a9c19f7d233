// The vertex key decoders, given keys written bit by bit from their stored
// layout by the test's own writer.

#include "GameEngine/animation/values/compressed/BitBuffer.h"
#include "GameEngine/animation/values/compressed/VertexKeyDecoders.h"

#include "../../../support/TestBits.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace {

using Verts = std::vector<float>;

// A key header: range bits, the component width-field bits, run-length bits,
// range minimum and maximum.
TestBits& Header(TestBits& bits, uint32_t rangeBits, std::vector<uint32_t> widthBits, uint32_t countBits, float min,
                 float max) {
    bits.Put(rangeBits, 4);
    for (const uint32_t w : widthBits)
        bits.Put(w, 3);
    return bits.Put(countBits, 4).PutFloat(min).PutFloat(max);
}

// A run with a raw range.
TestBits& RawRun(TestBits& bits, float range, std::vector<uint32_t> widths, uint32_t widthBits, uint32_t count,
                 uint32_t countBits) {
    bits.Put(0, 1).PutFloat(range);
    for (const uint32_t w : widths)
        bits.Put(w, widthBits);
    return bits.Put(count, countBits);
}

void ExpectVerts(const Verts& expected, const Verts& actual, float tolerance = 0.0f) {
    ASSERT_EQ(expected.size(), actual.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR(expected[i], actual[i], tolerance) << "float " << i;
}

struct Decoded {
    Verts mVerts;
    uint32_t mEndBit = 0;
};

enum Decoder { ePositions, eNormals, ePositionDeltas, eNormalDeltas };

Decoded Decode(Decoder decoder, const TestBits& bits, uint32_t count, const Verts& source = {}) {
    BitBuffer buffer;
    buffer.Attach(bits.bytes.data(), uint32_t(bits.bytes.size()));
    buffer.SetPosition(0);
    Decoded out;
    out.mVerts.assign(size_t(count) * 3, 99.0f);
    auto* const to = reinterpret_cast<uint8_t*>(out.mVerts.data());
    const auto* const from = reinterpret_cast<const uint8_t*>(source.data());
    switch (decoder) {
    case ePositions: DecodeVertexPositions(to, count, 12, buffer); break;
    case eNormals: DecodeVertexNormals(to, count, 12, buffer); break;
    case ePositionDeltas: DecodeVertexPositionDeltas(to, from, count, 12, 12, buffer); break;
    case eNormalDeltas: DecodeVertexNormalDeltas(to, from, count, 12, 12, buffer); break;
    }
    out.mEndBit = buffer.GetPosition();
    return out;
}

TEST(VertexKeyDecoders, AbsolutePositionsRepeatOrAddAcrossRuns) {
    TestBits bits;
    Header(bits, 2, {2, 2, 2}, 2, 0.5f, 2.0f);
    RawRun(bits, 1.0f, {1, 1, 1}, 2, 2, 2);
    bits.Put(0, 1).Put(1, 1).Put(0, 1).Put(1, 1);   // + (1, -1, 1)
    bits.Put(1, 1);                                 // the same again
    // Quantised range: code 3 of 2 bits is the maximum, 2.0. The run claims
    // three vertices where one is left.
    bits.Put(1, 1).Put(3, 2).Put(0, 2).Put(0, 2).Put(1, 2).Put(3, 2);
    bits.Put(0, 1).Put(0, 1);                       // z code 0: -2
    const uint64_t end = bits.position;
    bits.Put(0x2A, 8);                              // what follows the key

    const Decoded decoded = Decode(ePositions, bits, 3);
    ExpectVerts({1, -1, 1, 1, -1, 1, 1, -1, -1}, decoded.mVerts);
    EXPECT_EQ(decoded.mEndBit, end);
}

TEST(VertexKeyDecoders, AbsoluteNormalsAccumulateTheirAngles) {
    const float r = std::numbers::pi_v<float> / 2;
    TestBits bits;
    Header(bits, 0, {1, 1}, 2, 0.0f, 0.0f);
    RawRun(bits, r, {1, 1}, 1, 2, 2);
    bits.Put(1, 1).Put(1, 1);   // theta pi/2, phi pi/2: +y
    bits.Put(0, 1).Put(1, 1);   // theta 0, phi pi: -z
    const uint64_t end = bits.position;

    const Decoded decoded = Decode(eNormals, bits, 2);
    ExpectVerts({0, 1, 0, 0, 0, -1}, decoded.mVerts, 1e-6f);
    EXPECT_EQ(decoded.mEndBit, end);
}

TEST(VertexKeyDecoders, PositionDeltasRepeatVerticesWithTheSameSource) {
    const Verts source = {0, 0, 0, 1, 1, 1, 1, 1, 1.00001f, 5, 5, 5};
    TestBits bits;
    Header(bits, 0, {1, 1, 1}, 3, 0.0f, 0.0f);
    RawRun(bits, 1.0f, {1, 1, 1}, 1, 4, 3);
    // Vertex 0 sits on the remembered source (0, 0, 0): nothing read.
    bits.Put(1, 1).Put(0, 1).Put(1, 1);   // vertex 1: + (1, -1, 1)
    // Vertex 2 lies within 1e-4 of vertex 1's source: nothing read.
    bits.Put(0, 1).Put(0, 1).Put(0, 1);   // vertex 3: + (-1, -1, -1)
    const uint64_t end = bits.position;

    const Decoded decoded = Decode(ePositionDeltas, bits, 4, source);
    ExpectVerts({0, 0, 0, 2, 0, 2, 2, 0, 2, 4, 4, 4}, decoded.mVerts);
    EXPECT_EQ(decoded.mEndBit, end);
}

TEST(VertexKeyDecoders, NormalDeltasAreRenormalisedUnlessTooShort) {
    const Verts source = {1, 0, 0, 0, 0, 0};
    TestBits bits;
    Header(bits, 0, {1, 1, 1}, 2, 0.0f, 0.0f);
    RawRun(bits, 1.0f, {1, 1, 1}, 1, 1, 2);
    bits.Put(1, 1).Put(1, 1).Put(0, 1);   // (1, 0, 0) + (1, 1, -1)
    RawRun(bits, 1.0f, {0, 0, 0}, 1, 1, 2);   // width 0: no change
    const uint64_t end = bits.position;

    const Decoded decoded = Decode(eNormalDeltas, bits, 2, source);
    const float s = std::sqrt(6.0f);
    ExpectVerts({2 / s, 1 / s, -1 / s, 0, 0, 0}, decoded.mVerts, 1e-6f);
    EXPECT_EQ(decoded.mEndBit, end);
}

// Streams that do not cover their vertices: every decoder ends, and every
// vertex is written.
TEST(VertexKeyDecoders, StreamsEndingBeforeTheirVerticesStillEnd) {
    const struct {
        const char* name;
        Decoder decoder;
        TestBits bits;
    } cases[] = {
        {"header cut", ePositions, TestBits().Put(3, 4)},
        {"empty runs to the end", ePositionDeltas,
         [] {
             TestBits bits;
             Header(bits, 0, {0, 0, 0}, 0, 0.0f, 0.0f);
             for (int i = 0; i < 4; ++i)
                 RawRun(bits, 1.0f, {}, 0, 0, 0);
             return bits;
         }()},
        {"nothing", eNormals, TestBits()},
        {"nothing", eNormalDeltas, TestBits()},
    };
    const Verts source(3 * 1000, 0.5f);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Decoded decoded = Decode(c.decoder, c.bits, 1000, source);
        for (const float f : decoded.mVerts)
            ASSERT_NE(f, 99.0f);
    }
}

} // namespace
