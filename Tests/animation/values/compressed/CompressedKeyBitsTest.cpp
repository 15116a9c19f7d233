// The bit stream, quantisation rules and key-time decoder shared by the
// compressed key streams. Streams here are built by a small writer of the
// test's own from the stored bit layout, not by the engine's writer.

#include "GameEngine/animation/values/compressed/BitBuffer.h"
#include "GameEngine/animation/values/compressed/CompressedKeyTimes.h"
#include "GameEngine/animation/values/compressed/KeyQuantization.h"

#include "../../../support/TestBits.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <vector>

namespace {

// 0x9ABCDEF012345678 little-endian.
const std::vector<uint8_t> kEightBytes = {0x78, 0x56, 0x34, 0x12, 0xF0, 0xDE, 0xBC, 0x9A};

} // namespace

TEST(BitBuffer, ReadsFieldsLeastSignificantBitFirst) {
    struct Case { uint32_t position, width, expected; };
    const Case cases[] = {
        {0, 0, 0},            // width 0 reads nothing
        {0, 4, 0x8},
        {4, 8, 0x67},
        {0, 32, 0x12345678},
        {28, 8, 0x01},        // crosses the first word
        {30, 32, 0x6AF37BC0},
        {13, 19, 0x91A2},
        {37, 27, 0x4D5E6F7},  // ends on the last bit
        {56, 32, 0x9A},       // only 8 bits left
        {60, 8, 0x9},
        {64, 5, 0},           // past the end
        {0xFFFFFFF0u, 32, 0},
    };
    // Exactly eight bytes on the heap: a read past them would be caught.
    BitBuffer buffer;
    buffer.Attach(kEightBytes.data(), uint32_t(kEightBytes.size()));
    for (const Case& c : cases) {
        buffer.SetPosition(c.position);
        EXPECT_EQ(buffer.ReadBits(c.width), c.expected) << c.position << " " << c.width;
        EXPECT_EQ(buffer.PeekBits(c.position, c.width), c.expected);
        // The position saturates instead of wrapping.
        EXPECT_EQ(buffer.GetPosition(), uint32_t(std::min<uint64_t>(uint64_t(c.position) + c.width, UINT32_MAX)));
    }

    // Storage of an odd length is read no further than its last byte.
    const std::vector<uint8_t> five(kEightBytes.begin(), kEightBytes.begin() + 5);
    buffer.Attach(five.data(), 5);
    EXPECT_EQ(buffer.PeekBits(30, 16), 0x3C0u);   // bits 30-39, then zeros
    EXPECT_EQ(buffer.PeekBits(36, 32), 0xFu);

    uint32_t fields[4] = {};
    const uint8_t widths[4] = {4, 0, 8, 32};
    buffer.Attach(kEightBytes.data(), 8);
    EXPECT_EQ(buffer.ReadFields(0, fields, widths, 4), 44u);
    EXPECT_EQ(fields[0], 0x8u);
    EXPECT_EQ(fields[1], 0u);
    EXPECT_EQ(fields[2], 0x67u);
    EXPECT_EQ(fields[3], 0xEF012345u);
}

TEST(BitBuffer, ReadsRawFloatsAtAnyBit) {
    const std::vector<uint8_t> bytes = TestBits{}.Put(5, 3).PutFloat(-1.75f).PutFloat(1e-3f).bytes;
    BitBuffer buffer;
    buffer.Attach(bytes.data(), uint32_t(bytes.size()));
    buffer.SetPosition(3);
    EXPECT_EQ(buffer.ReadFloat(), -1.75f);
    EXPECT_EQ(buffer.ReadFloat(), 1e-3f);
    EXPECT_EQ(buffer.ReadFloat(), 0.0f);   // past the end
}

TEST(BitBuffer, WritesOnlyTheTargetBitsAndRefusesPastTheEnd) {
    BitBuffer buffer;
    ASSERT_TRUE(buffer.Allocate(44));
    ASSERT_TRUE(buffer.WriteBits(0xFFFFFFFFu, 32));
    ASSERT_TRUE(buffer.WriteBits(0xFFF, 12));
    EXPECT_FALSE(buffer.WriteBits(1, 1));   // full
    EXPECT_EQ(buffer.GetPosition(), 44u);

    ASSERT_TRUE(buffer.WriteBitsAt(0x0, 6, 5));      // bits 6-10 cleared
    ASSERT_TRUE(buffer.WriteBitsAt(0x2A, 30, 7));    // 0101010 over bits 30-36
    EXPECT_FALSE(buffer.WriteBitsAt(0, 40, 5));
    EXPECT_FALSE(buffer.WriteBitsAt(0, 0, 33));
    const uint8_t* data = buffer.GetData();
    EXPECT_EQ(data[0], 0x3F);
    EXPECT_EQ(data[1], 0xF8);
    EXPECT_EQ(data[2], 0xFF);
    EXPECT_EQ(data[3], 0xBF);   // bits 30, 31 = 0, 1
    EXPECT_EQ(data[4], 0xEA);   // bits 32-36 = 0, 1, 0, 1, 0
    EXPECT_EQ(data[5], 0x0F);   // 44 bits: the rest of the byte stays zero

    // A written stream reads back through a plain attached buffer.
    BitBuffer part;
    ASSERT_TRUE(part.Allocate(45));
    part.WriteBits(0x1234567, 27);
    part.WriteFloat(2.5f);
    EXPECT_FALSE(part.WriteBits(0, 1) && part.GetPosition() > 45);
    BitBuffer whole;
    ASSERT_TRUE(whole.Allocate(3 + 45));
    whole.WriteBits(0x5, 3);
    ASSERT_TRUE(whole.AppendBuffer(part));
    EXPECT_FALSE(whole.AppendBuffer(part));
    BitBuffer reader;
    reader.Attach(whole.GetData(), 6);
    EXPECT_EQ(reader.ReadBits(3), 0x5u);
    EXPECT_EQ(reader.ReadBits(27), 0x1234567u);
    EXPECT_EQ(reader.ReadBits(18), std::bit_cast<uint32_t>(2.5f) & 0x3FFFFu);
}

TEST(KeyQuantization, RulesGiveTheirEndsAndSteps) {
    struct Case { const char* rule; float got, expected; };
    const Case cases[] = {
        {"unit top", DequantizeUnit(3, 2, 1.5f), 1.5f},
        {"unit zero", DequantizeUnit(0, 2, 1.5f), 0.0f},
        {"unit mid", DequantizeUnit(1, 2, 3.0f), 1.0f},
        {"unit no bits", DequantizeUnit(0, 0, 2.0f), 2.0f},
        {"unit 32 bits", DequantizeUnit(0xFFFFFFFFu, 32, 4.0f), 4.0f},
        {"unit 8 bits top", DequantizeUnit(255, 8, 2.0f), 2.0f},
        {"unit 8 bits zero", DequantizeUnit(0, 8, 2.0f), 0.0f},
        {"unit 8 bits mid", DequantizeUnit(128, 8, 2.0f), 128.0f * 2.0f / 255.0f},
        {"range bottom", DequantizeRange(0, 4, -1.0f, 1.0f), -1.0f},
        {"range top", DequantizeRange(15, 4, -1.0f, 1.0f), 1.0f},
        {"range mid", DequantizeRange(5, 4, -1.0f, 2.0f), 0.0f},
        {"step no width", DequantizeStep(1, 0, 3.0f, true), 0.0f},
        {"step negative width", DequantizeStep(1, -1, 3.0f, false), 0.0f},
        {"step unsigned", DequantizeStep(1, 2, 3.0f, false), 1.0f},
        {"step signed low", DequantizeStep(0, 2, 3.0f, true), -3.0f},
        {"step signed", DequantizeStep(1, 2, 3.0f, true), -1.0f},
        {"step signed top", DequantizeStep(3, 2, 3.0f, true), 3.0f},
        {"symmetric no width", DequantizeSymmetric(7, 0, 5.0f), 0.0f},
        {"symmetric low", DequantizeSymmetric(0, 1, 2.0f), -2.0f},
        {"symmetric high", DequantizeSymmetric(1, 1, 2.0f), 2.0f},
        {"symmetric mid", DequantizeSymmetric(2, 2, 3.0f), 1.0f},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(c.got, c.expected) << c.rule;
    EXPECT_EQ(DequantizeUnit(255, 8, 2.0f), 2.0f) << "exactly";
}

// Decoding the code never gives less than the value, and (for codes a
// float tells apart) the code before it would.
TEST(KeyQuantization, QuantizeUnitGivesTheLeastCodeReachingTheValue) {
    for (const uint32_t bits : {1u, 5u, 8u, 16u, 32u}) {
        const uint32_t m = bits == 32 ? 0xFFFFFFFFu : (1u << bits) - 1u;
        for (const float range : {1.0f, 2.0f, 3.7f}) {
            for (int i = 0; i <= 200; ++i) {
                const float value = range * float(i) / 200.0f;
                const uint32_t q = QuantizeUnit(value, bits, range);
                ASSERT_LE(q, m);
                EXPECT_GE(DequantizeUnit(q, bits, range), value) << bits << " " << range << " " << value;
                // Wider codes than a float's mantissa share their decoded values.
                if (q > 0 && bits <= 16)
                    EXPECT_LT(DequantizeUnit(q - 1, bits, range), value) << bits << " " << range << " " << value;
            }
            EXPECT_EQ(QuantizeUnit(-1.0f, bits, range), 0u);
            EXPECT_EQ(QuantizeUnit(range * 2.0f, bits, range), m);
        }
        EXPECT_EQ(QuantizeUnit(0.5f, bits, 0.0f), m) << "nothing to span";
        EXPECT_EQ(QuantizeUnit(0.0f, bits, 0.0f), 0u);
    }
}

TEST(KeyQuantization, QuantizeRangeGivesTheLeastCodeReachingTheValue) {
    for (const uint32_t bits : {1u, 4u, 8u, 12u, 32u}) {
        const uint32_t m = bits == 32 ? 0xFFFFFFFFu : (1u << bits) - 1u;
        for (int i = 0; i <= 100; ++i) {
            const float value = -2.0f + 5.0f * float(i) / 100.0f;
            const uint32_t q = QuantizeRange(value, bits, -2.0f, 3.0f);
            ASSERT_LE(q, m);
            EXPECT_GE(double(-2.0f) + 5.0 * double(q) / double(m), double(value) - 1e-6) << bits << " " << value;
            if (q > 0) {
                EXPECT_LT(double(-2.0f) + 5.0 * double(q - 1) / double(m), double(value)) << bits << " " << value;
            }
        }
        EXPECT_EQ(QuantizeRange(-9.0f, bits, -2.0f, 3.0f), 0u);
        EXPECT_EQ(QuantizeRange(9.0f, bits, -2.0f, 3.0f), m);
        // No span: anything above the one value takes the top code.
        EXPECT_EQ(QuantizeRange(1.0f, bits, 1.0f, 1.0f), 0u);
        EXPECT_EQ(QuantizeRange(1.5f, bits, 1.0f, 1.0f), m);
    }
}

namespace {

// A time-stream header: width-field bits, length bits, range bits, range table index.
TestBits TimeHeader(uint32_t widthBits, uint32_t lengthBits, uint32_t rangeBits, uint32_t rangeIndex) {
    TestBits bits;
    bits.Put(widthBits, 3).Put(lengthBits - 1, 3).Put(rangeBits, 4).Put(rangeIndex, 3);
    return bits;
}

std::vector<float> DecodeAll(const std::vector<uint8_t>& bytes, uint32_t keys) {
    CompressedKeyTimes times;
    times.Attach(bytes.data(), uint32_t(bytes.size()));
    std::vector<float> out(keys);
    times.DecodeAll(out.data(), keys);
    return out;
}

} // namespace

TEST(CompressedKeyTimes, DefaultStepsFromTheShortestStream) {
    // "00 20": no widths, one length bit; one signed block of 256 keys of no step.
    const std::vector<uint8_t> bytes = {0x00, 0x20};
    CompressedKeyTimes times;
    times.Attach(bytes.data(), 2);
    EXPECT_EQ(times.GetCurrentTime(), 0.0f);

    const CompressedKeyTimes::Interval half = times.FindInterval(1.0f / 60.0f, 4);
    EXPECT_EQ(half.mFirstKey, 0);
    EXPECT_EQ(half.mStartTime, 0.0f);
    EXPECT_FLOAT_EQ(half.mEndTime, 1.0f / 30.0f);

    const CompressedKeyTimes::Interval middle = times.FindInterval(0.05f, 4);
    EXPECT_EQ(middle.mFirstKey, 1);
    EXPECT_FLOAT_EQ(middle.mStartTime, 1.0f / 30.0f);

    const CompressedKeyTimes::Interval after = times.FindInterval(5.0f, 4);
    EXPECT_EQ(after.mFirstKey, 3);
    EXPECT_FLOAT_EQ(after.mStartTime, 0.1f);
    EXPECT_EQ(after.mStartTime, after.mEndTime);

    const CompressedKeyTimes::Interval before = times.FindInterval(-1.0f, 4);
    EXPECT_EQ(before.mFirstKey, 0);
    EXPECT_EQ(before.mStartTime, 0.0f);
}

TEST(CompressedKeyTimes, BlocksOfQuantisedRawAndRepeatedSteps) {
    // Block 1: plain steps 1/3, 2/3 and 3/3 of range 0.5 (table index 3, code 15 of 4 bits).
    // Block 2: length 0, so 256 keys, signed with no width: each adds the last step.
    // Block 3: one key with a signed step of code 0 of 3 bits: back by the range.
    TestBits bits = TimeHeader(3, 2, 4, 3);
    bits.Put(0, 1).Put(2, 3).Put(3, 2).Put(15, 4).Put(1, 2).Put(2, 2).Put(3, 2);
    bits.Put(1, 1).Put(0, 3).Put(0, 2);
    bits.Put(1, 1).Put(3, 3).Put(1, 2).Put(0, 4).Put(0, 3);
    const uint32_t keyCount = 3 + 256 + 1;
    const std::vector<float> got = DecodeAll(bits.bytes, keyCount);

    std::vector<float> expected;
    float time = -0.033333335f, step = 0.0f;
    for (const float plain : {0.5f / 3.0f, 1.0f / 3.0f, 0.5f}) {
        step = plain;
        expected.push_back(time += step);
    }
    for (int i = 0; i < 256; ++i)
        expected.push_back(time += step);
    expected.push_back(time += step - 0.0f);   // a range code of 0 gives range 0: the step stays
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i)
        EXPECT_NEAR(got[i], expected[i] + 0.000001f, 1e-4f) << i;

    // Raw float ranges (index 7), read in every block that has a width.
    TestBits raw = TimeHeader(2, 1, 0, 7);
    raw.Put(0, 1).Put(1, 2).Put(1, 1).PutFloat(0.25f).Put(1, 1);
    raw.Put(0, 1).Put(0, 2).Put(1, 1);   // width 0: no range, a step of 0
    const std::vector<float> rawTimes = DecodeAll(raw.bytes, 2);
    EXPECT_NEAR(rawTimes[0], -0.033333335f + 0.25f, 1e-6f);
    EXPECT_NEAR(rawTimes[1], rawTimes[0], 1e-6f);
}

TEST(CompressedKeyTimes, BackwardSeekEqualsAFreshLoad) {
    TestBits bits = TimeHeader(4, 3, 3, 5);
    bits.Put(1, 1).Put(4, 4).Put(6, 3).Put(7, 3);
    for (const uint32_t code : {9u, 8u, 8u, 7u, 10u, 8u})
        bits.Put(code, 4);
    bits.Put(0, 1).Put(2, 4).Put(2, 3).Put(5, 3).Put(1, 2).Put(3, 2);
    const uint32_t keyCount = 8;

    const float times[] = {0.3f, 0.05f, 0.9f, 0.31f, 0.0f, -0.2f, 0.6f, 0.2f, 5.0f, 0.1f};
    CompressedKeyTimes running;
    running.Attach(bits.bytes.data(), uint32_t(bits.bytes.size()));
    for (const float t : times) {
        CompressedKeyTimes fresh;
        fresh.Attach(bits.bytes.data(), uint32_t(bits.bytes.size()));
        const CompressedKeyTimes::Interval a = running.FindInterval(t, keyCount);
        const CompressedKeyTimes::Interval b = fresh.FindInterval(t, keyCount);
        EXPECT_EQ(a.mFirstKey, b.mFirstKey) << t;
        EXPECT_EQ(a.mStartTime, b.mStartTime) << t;
        EXPECT_EQ(a.mEndTime, b.mEndTime) << t;
        if (t >= 0.0f && a.mStartTime != a.mEndTime) {
            EXPECT_LE(a.mStartTime, t);
            EXPECT_LE(t, a.mEndTime);
        }
    }
}

TEST(CompressedKeyTimes, StreamShorterThanItsKeysReadsZeros) {
    // A header of 7-bit widths and 8-bit lengths with nothing behind it: every
    // block reads as width 0, length 256, unsigned, so the times stop moving.
    const std::vector<uint8_t> bytes = TimeHeader(7, 8, 15, 6).bytes;
    CompressedKeyTimes times;
    times.Attach(bytes.data(), uint32_t(bytes.size()));
    const CompressedKeyTimes::Interval last = times.FindInterval(100.0f, 16383);
    EXPECT_EQ(last.mFirstKey, 16382);
    EXPECT_EQ(last.mStartTime, last.mEndTime);

    CompressedKeyTimes empty;
    empty.Attach(nullptr, 0);
    EXPECT_EQ(empty.FindInterval(1.0f, 3).mFirstKey, 2);
}

TEST(CompressedKeyTimes, CorruptStepsBelowZeroHoldTheTime) {
    // Signed steps of range 1.0 (no range bits): +1, -1, -1 on the default step.
    TestBits bits = TimeHeader(2, 2, 0, 5);
    bits.Put(1, 1).Put(2, 2).Put(3, 2).Put(3, 2).Put(0, 2).Put(0, 2);
    const std::vector<float> got = DecodeAll(bits.bytes, 3);
    const float first = -0.033333335f + (0.033333335f + 1.0f);
    EXPECT_NEAR(got[0], first, 1e-5f);
    EXPECT_NEAR(got[1], first + 0.033333335f, 1e-5f);
    EXPECT_EQ(got[2], got[1]);   // the step went below zero: the time holds

    CompressedKeyTimes running, fresh;
    running.Attach(bits.bytes.data(), uint32_t(bits.bytes.size()));
    fresh.Attach(bits.bytes.data(), uint32_t(bits.bytes.size()));
    running.FindInterval(50.0f, 3);
    const CompressedKeyTimes::Interval a = running.FindInterval(1.01f, 3);
    const CompressedKeyTimes::Interval b = fresh.FindInterval(1.01f, 3);
    EXPECT_EQ(a.mFirstKey, b.mFirstKey);
    EXPECT_EQ(a.mStartTime, b.mStartTime);
    EXPECT_EQ(a.mEndTime, b.mEndTime);
}

TEST(CompressedKeyTimes, KeysSharingATimeGiveTheFreshIntervalFromAnyHistory) {
    // Key 0 lies at 0.4667 (a step of 0.5 from -1/30), and every later key
    // at the same time: a block of no steps, then blocks read past the end.
    TestBits bits = TimeHeader(1, 3, 0, 3);
    bits.Put(0, 1).Put(1, 1).Put(1, 3).Put(1, 1);
    bits.Put(0, 1).Put(0, 1).Put(5, 3);
    const uint32_t keyCount = 7;
    CompressedKeyTimes fresh;
    fresh.Attach(bits.bytes.data(), uint32_t(bits.bytes.size()));
    const CompressedKeyTimes::Interval expected = fresh.FindInterval(0.46666667f, keyCount);
    EXPECT_EQ(expected.mFirstKey, 0);

    for (const float before : {10.0f, 0.46666667f, 0.2f}) {
        CompressedKeyTimes running;
        running.Attach(bits.bytes.data(), uint32_t(bits.bytes.size()));
        running.FindInterval(before, keyCount);
        const CompressedKeyTimes::Interval got = running.FindInterval(0.46666667f, keyCount);
        EXPECT_EQ(got.mFirstKey, expected.mFirstKey) << before;
        EXPECT_EQ(got.mStartTime, expected.mStartTime) << before;
        EXPECT_EQ(got.mEndTime, expected.mEndTime) << before;
    }
}
