// Decoding of compressed Vector3 keys, from records built bit by bit from the
// stored layout by the test's own writer.

#include "GameEngine/animation/values/compressed/CompressedKeyStream.h"

#include "../../../fuzz/CompressedKeysFuzzInputs.h"
#include "../../../fuzz/FuzzReplay.h"
#include "../../../support/TestBits.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// Keys 1/30 s apart from 0: one signed time block of 256 keys with no step.
const std::vector<uint8_t> kThirtiethTimes = {0x00, 0x20};

void ExpectVector(const Vector3& got, const Vector3& expected, const char* what) {
    EXPECT_NEAR(got.x, expected.x, 1e-5f) << what;
    EXPECT_NEAR(got.y, expected.y, 1e-5f) << what;
    EXPECT_NEAR(got.z, expected.z, 1e-5f) << what;
}

} // namespace

TEST(CompressedVector3Stream, HandBuiltRecordGivesItsKeys) {
    const std::vector<uint8_t> values = {0x03, 0x40, 0x12, 0x78, 0xc4, 0x01, 0x00, 0x00, 0xfe, 0xdc,
                                         0x01, 0x00, 0x00, 0xfe, 0xd4, 0x01, 0x00, 0x00, 0xfe, 0x00};
    std::vector<uint8_t> record = {uint8_t(values.size())};
    record.insert(record.end(), values.begin(), values.end());
    record.push_back(uint8_t(kThirtiethTimes.size()));
    record.insert(record.end(), kThirtiethTimes.begin(), kThirtiethTimes.end());
    record.push_back(0xAA);   // the next record's first byte

    CompressedVector3Stream stream;
    uint32_t used = 0;
    ASSERT_TRUE(stream.AttachRecord(record.data(), uint32_t(record.size()), used));
    EXPECT_EQ(used, record.size() - 1);
    EXPECT_EQ(stream.GetKeyCount(), 3u);

    struct Case { float t; Vector3 expected; const char* what; };
    const Case cases[] = {
        {0.0f, {1, 1, 1}, "key 0"},
        {1.0f / 60.0f, {1.5f, 0.5f, 1.5f}, "half way to key 1"},
        {1.0f / 30.0f, {2, 0, 2}, "key 1"},
        {2.0f / 30.0f, {1, -1, 1}, "key 2"},
        {5.0f, {1, -1, 1}, "after the last key"},
        {-1.0f, {1, 1, 1}, "before the first key"},
        {1.0f / 60.0f, {1.5f, 0.5f, 1.5f}, "back again"},
    };
    for (const Case& c : cases)
        ExpectVector(stream.Evaluate(c.t), c.expected, c.what);
}

TEST(CompressedVector3Stream, RecordLengthsPastTheEndAreRefused) {
    struct Case { std::vector<uint8_t> record; const char* what; };
    const Case cases[] = {
        {{}, "empty"},
        {{3, 0, 0}, "value stream longer than the record"},
        {{0}, "no time length"},
        {{0, 2, 0}, "time stream longer than the record"},
        {{255, 1}, "escape without its 16 bits"},
        {{255, 0x00, 0x01, 0}, "escaped length of 256"},
    };
    for (const Case& c : cases) {
        CompressedVector3Stream stream;
        uint32_t used = 0;
        EXPECT_FALSE(stream.AttachRecord(c.record.data(), uint32_t(c.record.size()), used)) << c.what;
    }

    // A stream of exactly 255 bytes is written with the escape.
    std::vector<uint8_t> record = {255, 255, 0};
    record.resize(record.size() + 255);
    record.push_back(0);
    CompressedVector3Stream stream;
    uint32_t used = 0;
    ASSERT_TRUE(stream.AttachRecord(record.data(), uint32_t(record.size()), used));
    EXPECT_EQ(used, record.size());
    EXPECT_EQ(stream.GetKeyCount(), 0u);
    ExpectVector(stream.Evaluate(0.5f), Vector3::Zero, "no keys");
}

namespace {

// Keys whose x steps by +r or -r, one key per block, each block with a raw
// range and its own tangent code; y and z have no width fields.
std::vector<uint8_t> TangentStream(const std::vector<float>& ranges, const std::vector<uint32_t>& codes,
                                   const std::vector<uint32_t>& signs) {
    TestBits bits;
    bits.Put(ranges.size(), 14).Put(1, 3).Put(0, 3).Put(0, 3);   // K, width-field bits
    bits.Put(0, 4).Put(15, 4).Put(0, 3).Put(0, 2).Put(1, 1);     // RB, raw RT, LB 1, D, T
    for (size_t k = 0; k < ranges.size(); ++k)
        bits.Put(0, 1).Put(1, 1).Put(0, 1).PutFloat(ranges[k]).Put(codes[k], 2).Put(signs[k], 1);
    return bits.bytes;
}

float ReferenceCatmullRom(float a, float p1, float p2, float b, float u) {
    return 0.5f * (2 * p1 + (p2 - a) * u + (2 * a - 5 * p1 + 4 * p2 - b) * u * u +
                   (3 * p1 - a - 3 * p2 + b) * u * u * u);
}

} // namespace

TEST(CompressedVector3Stream, TangentCodesPickTheCurve) {
    // x keys 1, 3, 2, 6; evaluated half way through the interval from 3 to 2.
    const std::vector<float> ranges = {1, 2, 1, 4};
    const std::vector<uint32_t> signs = {1, 1, 0, 1};
    const float t = 1.5f / 30.0f;
    struct Case { std::vector<uint32_t> codes; float expected; const char* what; };
    const Case cases[] = {
        {{0, 0, 0, 0}, 3.0f, "stepped holds the key"},
        {{1, 1, 1, 1}, 2.5f, "knots interpolate linearly"},
        {{2, 2, 2, 2}, ReferenceCatmullRom(1, 3, 2, 6, 0.5f), "smooth uses the neighbours"},
        {{3, 3, 3, 3}, ReferenceCatmullRom(2, 3, 2, 3, 0.5f), "flat mirrors the other key"},
        {{1, 1, 2, 2}, ReferenceCatmullRom(4, 3, 2, 6, 0.5f), "knot then smooth reflects"},
        {{2, 2, 0, 0}, ReferenceCatmullRom(1, 3, 2, 1, 0.5f), "stepped after smooth reflects"},
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> values = TangentStream(ranges, c.codes, signs);
        CompressedVector3Stream stream;
        stream.Attach(values.data(), uint32_t(values.size()), kThirtiethTimes.data(), 2);
        const Vector3 got = stream.Evaluate(t);
        EXPECT_NEAR(got.x, c.expected, 1e-5f) << c.what;
        EXPECT_EQ(got.y, 0.0f) << c.what;
    }
}

TEST(CompressedVector3Stream, AccumulatingAndEmptyBlocksWithTableRanges) {
    TestBits bits;
    bits.Put(4, 14).Put(1, 3).Put(1, 3).Put(1, 3);           // K 4; one-bit width fields
    bits.Put(2, 4).Put(7, 4).Put(0, 3).Put(0, 2).Put(0, 1);   // 2 range bits of table 2.0; stepped
    bits.Put(1, 1).Put(1, 1).Put(1, 1).Put(1, 1).Put(0, 1).Put(3, 2).Put(1, 1).Put(1, 1).Put(0, 1);
    bits.Put(1, 1).Put(0, 1).Put(0, 1).Put(0, 1).Put(0, 1);   // no widths: no range, adds the last difference
    bits.Put(0, 1).Put(0, 1).Put(0, 1).Put(0, 1).Put(0, 1);   // no widths, plain: repeats the key
    bits.Put(1, 1).Put(1, 1).Put(1, 1).Put(1, 1).Put(0, 1).Put(1, 2).Put(0, 1).Put(0, 1).Put(0, 1);
    CompressedVector3Stream stream;
    stream.Attach(bits.bytes.data(), uint32_t(bits.bytes.size()), kThirtiethTimes.data(), 2);

    const float third = 2.0f / 3.0f;
    const Vector3 keys[] = {{2, 2, -2}, {4, 4, -4}, {4, 4, -4}, {4 - third, 4 - third, -4 - third}};
    for (int k = 0; k < 4; ++k)
        ExpectVector(stream.Evaluate(float(k) / 30.0f + 0.01f), keys[k], "stepped key");
}

TEST(CompressedVector3Stream, BackwardSeekEqualsAFreshLoad) {
    // Quantised ranges from the table, blocks of several keys, an accumulating
    // block and one with no widths that keeps adding its last difference.
    TestBits bits;
    bits.Put(12, 14).Put(3, 3).Put(2, 3).Put(3, 3);              // K 12; width fields 3, 2, 3 bits
    bits.Put(4, 4).Put(9, 4).Put(1, 3).Put(2, 2).Put(0, 1);      // RB 4, table 9, LB 2, smooth
    bits.Put(0, 1).Put(4, 3).Put(3, 2).Put(2, 3).Put(3, 2).Put(11, 4);   // 3 keys, range 11/15 of 3.0
    for (const uint32_t q : {3u, 5u, 2u, 9u, 1u, 6u, 15u, 0u, 1u})
        bits.Put(q & 0xF, q == 5u || q == 1u || q == 0u ? 3 : 4);
    bits.Put(1, 1).Put(2, 3).Put(1, 2).Put(1, 3).Put(2, 2).Put(15, 4);   // accumulating, 2 keys
    bits.Put(1, 2).Put(0, 1).Put(1, 1).Put(3, 2).Put(1, 1).Put(0, 1);
    bits.Put(1, 1).Put(0, 3).Put(0, 2).Put(0, 3).Put(0, 2);              // no widths, 0 keys -> 1
    // The remaining keys read past the stream's end as zero-width blocks.
    const std::vector<uint8_t> values = bits.bytes;

    TestBits timeBits;
    timeBits.Put(3, 3).Put(1, 3).Put(2, 4).Put(5, 3);    // WB 3, LB 2, RB 2, range table 1.0
    timeBits.Put(0, 1).Put(3, 3).Put(3, 2).Put(2, 2).Put(5, 3).Put(2, 3).Put(7, 3);
    timeBits.Put(1, 1).Put(0, 3).Put(0, 2);              // 256 keys of the same step
    const std::vector<uint8_t> times = timeBits.bytes;

    const float seekTimes[] = {0.1f, 0.5f, 0.72f, 0.2f, 0.0f, 1.4f, 0.9f, -0.3f, 3.0f, 0.4f, 0.41f, 0.05f};
    CompressedVector3Stream running;
    running.Attach(values.data(), uint32_t(values.size()), times.data(), uint32_t(times.size()));
    ASSERT_EQ(running.GetKeyCount(), 12u);
    std::vector<float> seen;
    for (const float t : seekTimes) {
        CompressedVector3Stream fresh;
        fresh.Attach(values.data(), uint32_t(values.size()), times.data(), uint32_t(times.size()));
        const Vector3 a = running.Evaluate(t);
        const Vector3 b = fresh.Evaluate(t);
        EXPECT_EQ(std::memcmp(&a, &b, sizeof(Vector3)), 0) << t << ": " << a.x << " vs " << b.x;
        if (std::find(seen.begin(), seen.end(), a.x + a.y + a.z) == seen.end())
            seen.push_back(a.x + a.y + a.z);
    }
    EXPECT_GE(seen.size(), 5u);   // the stream is not flat: the times land on different values
}

TEST(CompressedKeyStreams, FuzzInputsKeepTheDecodersRules) {
    FuzzReplay::ExpectInputsKeepTheRules(
        ENGINE_FUZZ_INPUTS, {"keys", &CompressedKeysFuzz::MakeSeeds, &CompressedKeysFuzz::ReadCompressedKeysInput});
}
