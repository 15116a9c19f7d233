// Compressed vertex position and normal keys read from records written bit
// by bit from their stored layout.

#include "GameEngine/animation/values/compressed/CompressedVertexKeys.h"

#include "../VertexSampleTestSupport.h"

#include "../../../fuzz/VertexKeysFuzzInputs.h"
#include "../../../support/ConsoleCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using namespace VertexKeysFuzz;
using namespace VertexSampleTest;

TEST(CompressedVertexKeys, PositionsBlendTheTwoKeysAroundTheTime) {
    ReadValue<CompressedVertexPositionKeys> read(ThreePositionKeys(), 256);
    ASSERT_TRUE(read.Read());
    CompressedVertexPositionKeys& keys = read.mValue;
    EXPECT_EQ(keys.GetKeyCount(), 3u);
    EXPECT_EQ(keys.GetVertexCount(), 2u);
    EXPECT_EQ(keys.GetValueType(), GetMetaClassDescription<K3PositionSample>());

    // Keys at 0, 1/30 and 2/30; going back restarts from key 0.
    const Verts key0 = {1, 1, 1, 0, 2, 0};
    // Key 1 is implied by the blends: {2, 0, 0, -1, 1, 1}. At 1/60, halfway from key 0, the first
    // x is (1 + 2) / 2 = 1.5; at 0.05, halfway from key 1 to key 2, it is (2 + 4) / 2 = 3.
    const Verts key2 = {4, 2, 2, -3, -1, -1};
    // The order of the rows matters, since one keys object serves them all: 5.0 runs past the last
    // key, the second 1/60 then has to go back, and -2 holds key 0.
    const struct {
        float time;
        Verts expected;
    } cases[] = {
        {0.0f, key0},
        {1.0f / 60.0f, {1.5f, 0.5f, 0.5f, -0.5f, 1.5f, 0.5f}},
        {0.05f, {3, 1, 1, -2, 0, 0}},
        {2.0f / 30.0f, key2},
        {5.0f, key2},
        {1.0f / 60.0f, {1.5f, 0.5f, 0.5f, -0.5f, 1.5f, 0.5f}},
        {-2.0f, key0},
    };
    // The results outlive the loop, so vertices shared with an earlier result would show as a
    // reference count above 1.
    std::vector<ComputedValue<K3PositionSample>> results(std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].time);
        const float weight = 0.25f;
        keys.ComputeValue(&results[i], nullptr, cases[i].time, &weight);
        ExpectVerts(cases[i].expected, FloatsOf(results[i].mValue));
        EXPECT_EQ(results[i].mContribution, 0.25f);
        // Each result holds vertices of its own.
        EXPECT_EQ(results[i].mValue.GetRefCount(), 1);
    }
}

TEST(CompressedVertexKeys, TracksOfOneKeyHoldIt) {
    TestBits single;
    VertexKeyHeader(single, 3);
    // The leading 0 marks a vertex that does not repeat the one before. The one-bit codes 1, 0, 1
    // then mean plus, minus and plus the range of 1.0, which gives (1, -1, 1).
    OneBitRun(single, 1.0f, 3, 1).Put(0, 1).Put(1, 1).Put(0, 1).Put(1, 1);
    // A track of one key, and one that claims none: the latter computes nothing.
    ReadValue<CompressedVertexPositionKeys> one(VertexRecord(single.bytes, 1, 1), 64);
    ReadValue<CompressedVertexPositionKeys> none(VertexRecord(single.bytes, 0, 1), 64);
    ASSERT_TRUE(one.Read());
    ASSERT_TRUE(none.Read());
    for (const float t : {0.0f, 0.5f, 0.01f}) {
        SCOPED_TRACE(t);
        ComputedValue<K3PositionSample> result;
        one.mValue.ComputeValue(&result, nullptr, t, nullptr);
        ExpectVerts({1, -1, 1}, FloatsOf(result.mValue));
        EXPECT_EQ(result.mContribution, 1.0f);
        // The result still holds the one-key track's vertices here, so a track without keys has to
        // clear the value and zero the contribution, not just return early.
        none.mValue.ComputeValue(&result, nullptr, t, nullptr);
        EXPECT_FALSE(result.mValue.HasData());
        EXPECT_EQ(result.mContribution, 0.0f);
    }
}

TEST(CompressedVertexKeys, KeysPastTheEndOfTheStreamRepeatTheLastOne) {
    // Six keys are claimed over a stream that holds three. Reading still succeeds; the shortfall
    // only matters once decoding gets to key 3.
    ReadValue<CompressedVertexPositionKeys> read(ThreePositionKeys(6), 256);
    ASSERT_TRUE(read.Read());
    const Verts key2 = {4, 2, 2, -3, -1, -1};
    // Key 3 falls at 0.1, and 0.12 and 0.15 lie between later keys that are not in the stream.
    // Stepping back to 0.05 must still blend keys 1 and 2, and 0.15 then runs off the end a second
    // time.
    for (const float t : {0.1f, 0.12f, 0.5f, 0.05f, 0.15f}) {
        SCOPED_TRACE(t);
        ComputedValue<K3PositionSample> result;
        read.mValue.ComputeValue(&result, nullptr, t, nullptr);
        ExpectVerts(t == 0.05f ? Verts{3, 1, 1, -2, 0, 0} : key2, FloatsOf(result.mValue));
    }
}

TEST(CompressedVertexKeys, NormalsDecodeFromAnglesAndRenormaliseTheirDeltas) {
    const float halfPi = 1.5707964f;
    TestBits bits;
    VertexKeyHeader(bits, 2);
    OneBitRun(bits, halfPi, 2, 1).Put(1, 1).Put(1, 1);   // theta pi/2, phi pi/2: +y
    // The first key has two components, the angles; this one has three, because a delta is added
    // to the previous normal in x, y and z.
    VertexKeyHeader(bits, 3);
    OneBitRun(bits, 1.0f, 3, 1).Put(1, 1).Put(1, 1).Put(0, 1);   // (0, 1, 0) + (1, 1, -1)
    ReadValue<CompressedVertexNormalKeys> read(VertexRecord(bits.bytes, 2, 1), 64);
    ASSERT_TRUE(read.Read());
    EXPECT_EQ(read.mValue.GetValueType(), GetMetaClassDescription<K3NormalSample>());

    ComputedValue<K3NormalSample> result;
    read.mValue.ComputeValue(&result, nullptr, 0.0f, nullptr);
    ExpectVerts({0, 1, 0}, FloatsOf(result.mValue));
    read.mValue.ComputeValue(&result, nullptr, 1.0f, nullptr);
    // The sum is (1, 2, -1), whose length is sqrt(1 + 4 + 1). Time 1.0 lies past the last key, at
    // 1/30, so that key is held.
    const float s = std::sqrt(6.0f);
    ExpectVerts({1 / s, 2 / s, -1 / s}, FloatsOf(result.mValue));
    // Between keys the blend is not renormalised.
    read.mValue.ComputeValue(&result, nullptr, 1.0f / 60.0f, nullptr);
    // This is the plain midpoint of the two unit normals, about 0.95 long, so callers cannot count
    // on unit length between keys.
    ExpectVerts({0.5f / s, 0.5f + 1 / s, -0.5f / s}, FloatsOf(result.mValue));
}

// Both record forms take their streams from the key data block and refuse
// a stream that does not fit it or the record.
TEST(CompressedVertexKeys, RecordsBeyondTheKeyDataAreRefused) {
    const Bytes phonemes = FourPhonemeKeys();
    const Bytes positions = ThreePositionKeys();
    // A phoneme record's first byte is the length of its values. Rounded up to a multiple of 4, it
    // gives key data that the values fill, leaving no room for the times. The record starting with
    // 40 has only three bytes after it.
    const struct {
        const char* name;
        Kind kind;
        Bytes record;
        size_t keyBytes;
    } cases[] = {
        {"phonemes without key data", ePhonemes, phonemes, 0},
        {"phoneme values past the key data", ePhonemes, phonemes, 8},
        {"phoneme times past the key data", ePhonemes, phonemes, (phonemes[0] + 3) & ~size_t(3)},
        {"phoneme values past the record", ePhonemes, {40, 1, 2, 3}, 64},
        {"phoneme time length cut", ePhonemes, {1, 1}, 64},
        {"positions without key data", ePositions, positions, 0},
        {"position values past the key data", ePositions, positions, 16},
        {"normal values past the record", eNormals, {200, 0, 1, 2, 3}, 512},
        {"vertex counts cut", ePositions, {1, 0, 7, 3}, 64},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ConsoleCapture console;
        EXPECT_FALSE(ReadsRecord(c.kind, c.record, c.keyBytes));
    }
    // The same records read once the key data is large enough, so the refusals above come from the
    // sizes and not from the records' contents.
    EXPECT_TRUE(ReadsRecord(ePhonemes, phonemes, 256));
    EXPECT_TRUE(ReadsRecord(ePositions, positions, 256));
}

TEST(CompressedVertexKeys, CopiesShareTheirKeysUntilTheyDecode) {
    ReadValue<CompressedVertexPositionKeys> read(ThreePositionKeys(), 256);
    ASSERT_TRUE(read.Read());
    CompressedVertexPositionKeys copy(read.mValue);
    ComputedValue<K3PositionSample> a, b;
    copy.ComputeValue(&a, nullptr, 0.05f, nullptr);
    // This time is earlier than the one the copy has just decoded. If the two shared their
    // decoding position, this call would start from the copy's keys 1 and 2 instead of 0 and 1.
    read.mValue.ComputeValue(&b, nullptr, 1.0f / 60.0f, nullptr);
    ExpectVerts({3, 1, 1, -2, 0, 0}, FloatsOf(a.mValue));
    ExpectVerts({1.5f, 0.5f, 0.5f, -0.5f, 1.5f, 0.5f}, FloatsOf(b.mValue));
}

} // namespace
