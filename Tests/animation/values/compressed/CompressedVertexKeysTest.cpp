// Compressed vertex position and normal keys read from records written bit
// by bit from their stored layout.

#include "GameEngine/animation/values/compressed/CompressedVertexKeys.h"

#include "../../../fuzz/VertexKeysFuzzInputs.h"
#include "../../../support/ConsoleCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using namespace VertexKeysFuzz;
using Verts = std::vector<float>;

Verts FloatsOf(const K3VertexBufferSampleBase& sample) {
    const K3VertexSampleDataBase* const data = sample.GetData();
    if (!data)
        return {};
    return Verts(data->GetFloats(), data->GetFloats() + size_t(data->GetNumVerts()) * 3);
}

void ExpectVerts(const Verts& expected, const Verts& actual) {
    ASSERT_EQ(expected.size(), actual.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR(expected[i], actual[i], 1e-5f) << "float " << i;
}

TEST(CompressedVertexKeys, PositionsBlendTheTwoKeysAroundTheTime) {
    ReadValue<CompressedVertexPositionKeys> read(ThreePositionKeys(), 256);
    ASSERT_TRUE(read.Read());
    CompressedVertexPositionKeys& keys = read.mValue;
    EXPECT_EQ(keys.GetKeyCount(), 3u);
    EXPECT_EQ(keys.GetVertexCount(), 2u);
    EXPECT_EQ(keys.GetValueType(), GetMetaClassDescription<K3PositionSample>());

    // Keys at 0, 1/30 and 2/30; going back restarts from key 0.
    const Verts key0 = {1, 1, 1, 0, 2, 0};
    const Verts key2 = {4, 2, 2, -3, -1, -1};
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
        none.mValue.ComputeValue(&result, nullptr, t, nullptr);
        EXPECT_FALSE(result.mValue.HasData());
        EXPECT_EQ(result.mContribution, 0.0f);
    }
}

TEST(CompressedVertexKeys, NormalsDecodeFromAnglesAndRenormaliseTheirDeltas) {
    const float halfPi = 1.5707964f;
    TestBits bits;
    VertexKeyHeader(bits, 2);
    OneBitRun(bits, halfPi, 2, 1).Put(1, 1).Put(1, 1);   // theta pi/2, phi pi/2: +y
    VertexKeyHeader(bits, 3);
    OneBitRun(bits, 1.0f, 3, 1).Put(1, 1).Put(1, 1).Put(0, 1);   // (0, 1, 0) + (1, 1, -1)
    ReadValue<CompressedVertexNormalKeys> read(VertexRecord(bits.bytes, 2, 1), 64);
    ASSERT_TRUE(read.Read());
    EXPECT_EQ(read.mValue.GetValueType(), GetMetaClassDescription<K3NormalSample>());

    ComputedValue<K3NormalSample> result;
    read.mValue.ComputeValue(&result, nullptr, 0.0f, nullptr);
    ExpectVerts({0, 1, 0}, FloatsOf(result.mValue));
    read.mValue.ComputeValue(&result, nullptr, 1.0f, nullptr);
    const float s = std::sqrt(6.0f);
    ExpectVerts({1 / s, 2 / s, -1 / s}, FloatsOf(result.mValue));
    // Between keys the blend is not renormalised.
    read.mValue.ComputeValue(&result, nullptr, 1.0f / 60.0f, nullptr);
    ExpectVerts({0.5f / s, 0.5f + 1 / s, -0.5f / s}, FloatsOf(result.mValue));
}

TEST(CompressedVertexKeys, RecordsBeyondTheKeyDataAreRefused) {
    const Bytes record = ThreePositionKeys();
    const struct {
        const char* name;
        Bytes record;
        size_t keyBytes;
    } cases[] = {
        {"no key data", record, 0},
        {"value stream past the key data", record, 16},
        {"value stream past the record", {200, 0, 1, 2, 3}, 512},
        {"counts cut", {1, 0, 7, 3}, 64},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ConsoleCapture console;
        ReadValue<CompressedVertexPositionKeys> read(c.record, c.keyBytes);
        EXPECT_FALSE(read.Read());
    }
}

TEST(CompressedVertexKeys, CopiesShareTheirKeysUntilTheyDecode) {
    ReadValue<CompressedVertexPositionKeys> read(ThreePositionKeys(), 256);
    ASSERT_TRUE(read.Read());
    CompressedVertexPositionKeys copy(read.mValue);
    ComputedValue<K3PositionSample> a, b;
    copy.ComputeValue(&a, nullptr, 0.05f, nullptr);
    read.mValue.ComputeValue(&b, nullptr, 1.0f / 60.0f, nullptr);
    ExpectVerts({3, 1, 1, -2, 0, 0}, FloatsOf(a.mValue));
    ExpectVerts({1.5f, 0.5f, 0.5f, -0.5f, 1.5f, 0.5f}, FloatsOf(b.mValue));
}

} // namespace
