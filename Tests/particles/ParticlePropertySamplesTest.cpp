/*
 * Tests a table of particle property samples: blending by fractional position, resizing, copying
 * and the stored form. FillAsStored gives each float a value worked out from its sample and slot,
 * so the expected contents can be computed in every test. Stored tables come from the table's own
 * writer, from fixture files and from the fuzzer's seeds, and go back in through ReadObject.
 * Except in the round trip, the reading table already holds samples, so leftovers would show. A
 * refused resize or a failed read must leave the table empty, not as it was.
 */
#include "GameEngine/particles/ParticlePropertySamples.h"

#include "../fuzz/ParticleSamplesFuzzInputs.h"
#include "../fuzz/SavedFuzzInputs.h"
#include "../support/ConsoleCapture.h"

#include "GameEngine/core/Thread.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>

namespace {

using MetaStreamTest::Bytes;

// Float k of sample i is 10 i + k, as the fixture script writes them.
float StoredValue(int32_t sample, int32_t k) { return float(10 * sample + k); }

// An ASSERT inside a helper ends only the helper, so after a refused resize the calling test runs
// on. Slot 11 of sample 4 gets 51. Slot 10 of sample 0 and slot 0 of sample 1 both get 10, so a
// value alone does not name its place.
void FillAsStored(ParticlePropertySamples& table, int32_t count) {
    ASSERT_TRUE(table.Resize(count));
    for (int32_t i = 0; i < count; ++i)
        for (int32_t k = 0; k < ParticlePropertySample::kFloatCount; ++k)
            table.GetSamples()[i].mValues[k] = StoredValue(i, k);
}

// Binary mode keeps the bytes as stored, with no newline translation. A file that cannot be opened
// yields no bytes and no error, so the caller has to notice.
Bytes Fixture(const char* name) {
    std::ifstream file(std::string(ENGINE_SAMPLE_FIXTURES) + "/" + name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(file), {});
}

class ParticlePropertySamplesTest : public testing::Test {
protected:
    void SetUp() override { Thread::Initialize(); }
};

// Each row: a position in a table of five, and the fractional sample index
// whose floats it must read (10 x index + k).
TEST_F(ParticlePropertySamplesTest, SamplingBlendsTheTwoSamplesAroundThePosition) {
    // At 2.5, slot 3 of samples 2 and 3 holds 23 and 33, whose average 28 is 10 x 2.5 + 3.
    // Positions below zero and NaN read sample 0; positions past 4, infinity included, read sample
    // 4.
    const struct {
        float mT;
        float mIndex;
    } cases[] = {
        {2.5f, 2.5f},   // the average of samples 2 and 3
        {1.25f, 1.25f},
        {0.0f, 0.0f},
        {3.0f, 3.0f},
        {4.5f, 4.0f},   // past the last sample nothing follows it
        {5.0f, 4.0f},
        {1e9f, 4.0f},
        {std::numeric_limits<float>::infinity(), 4.0f},
        {-1.0f, 0.0f},
        {-0.5f, 0.0f},
        {std::numeric_limits<float>::quiet_NaN(), 0.0f},
    };
    ParticlePropertySamples table;
    FillAsStored(table, 5);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mT);
        ParticlePropertySample out;
        table.Sample(out, c.mT);
        for (int32_t k = 0; k < ParticlePropertySample::kFloatCount; ++k)
            EXPECT_FLOAT_EQ(10.0f * c.mIndex + float(k), out.mValues[k]) << "float " << k;
    }

    // One sample is every position's; none reads as zeros.
    ParticlePropertySamples single;
    FillAsStored(single, 1);
    ParticlePropertySamples empty;
    // The positions lie before, on and past the only sample, and between it and where a second one
    // would be.
    for (const float t : {-2.0f, 0.0f, 0.75f, 3.0f}) {
        ParticlePropertySample out;
        single.Sample(out, t);
        EXPECT_EQ(StoredValue(0, 11), out.mValues[11]) << t;
        // A value other than zero goes in first, so the zero checked below must have been written
        // by the empty table's Sample.
        out.mValues[3] = 9.0f;
        empty.Sample(out, t);
        EXPECT_EQ(0.0f, out.mValues[3]) << t;
    }
}

TEST_F(ParticlePropertySamplesTest, ResizingRefusesCountsItCannotHold) {
    const struct {
        int32_t mCount;
        bool mbHeld;
    } cases[] = {
        {0, true},
        {3, true},
        {-1, false},
        {std::numeric_limits<int32_t>::min(), false},
        {ParticlePropertySamples::kMaxSampleCount + 1, false},
        {std::numeric_limits<int32_t>::max(), false},
    };
    // A sample takes 48 bytes, so this many take 4294967280, just under 2^32; one more would need
    // 4294967328.
    EXPECT_EQ(89478485, ParticlePropertySamples::kMaxSampleCount);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mCount);
        ParticlePropertySamples table;
        // Every row starts from two samples, so a refused count is seen to drop them: the count
        // becomes 0, not 2.
        FillAsStored(table, 2);
        EXPECT_EQ(c.mbHeld, table.Resize(c.mCount));
        EXPECT_EQ(c.mbHeld ? c.mCount : 0, table.GetSampleCount());
        // Zero is an accepted count that holds no memory, so its pointer is null just as after a
        // refusal.
        EXPECT_EQ(c.mbHeld && c.mCount > 0, table.GetSamples() != nullptr);
        if (c.mCount > 0 && c.mbHeld) {
            EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(table.GetSamples()) % ParticlePropertySamples::kAlignment);
            // Only the row of three gets here, and its last sample lies beyond the two that were
            // filled.
            EXPECT_EQ(0.0f, table.GetSamples()[c.mCount - 1].mValues[11]) << "new samples are zero";
        }
    }
}

TEST_F(ParticlePropertySamplesTest, ThreeSamplesStoreTheirCountThen144Bytes) {
    ParticlePropertySamples table;
    FillAsStored(table, 3);
    const Bytes written = MetaStreamTest::WriteObject(table);
    const Bytes section = MetaStreamTest::FirstSection(written);
    // The section is the count, lowest byte first, then 3 x 48 bytes of floats. This stops the
    // test before the slice below could run past a shorter section.
    ASSERT_EQ(4u + 144u, section.size());
    EXPECT_EQ((Bytes{3, 0, 0, 0}), Bytes(section.begin(), section.begin() + 4));
    // The script's file holds the same section.
    EXPECT_EQ(MetaStreamTest::FirstSection(Fixture("three.samples")), section);

    ParticlePropertySamples copy(table);
    ParticlePropertySamples read;
    ASSERT_EQ(eMetaOp_Succeed, MetaStreamTest::ReadObject(written, read));
    for (const ParticlePropertySamples* const other : {&copy, &read}) {
        ASSERT_EQ(3, other->GetSampleCount());
        // Equal bytes at different addresses: the copy and the table read back each have memory of
        // their own.
        EXPECT_NE(table.GetSamples(), other->GetSamples());
        EXPECT_EQ(0, std::memcmp(table.GetSamples(), other->GetSamples(), 144));
    }
}

TEST_F(ParticlePropertySamplesTest, ScriptWrittenTablesReadBackTheirSamples) {
    const struct {
        const char* mpFile;
        int32_t mCount;
    } cases[] = {
        {"three.samples", 3},
        {"five.samples", 5},
        {"empty.samples", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mpFile);
        ParticlePropertySamples table;
        // Seven is more than any of the files holds, so each read must also shrink the table, down
        // to nothing for the empty file.
        FillAsStored(table, 7);
        ASSERT_EQ(eMetaOp_Succeed, MetaStreamTest::ReadObject(Fixture(c.mpFile), table));
        ASSERT_EQ(c.mCount, table.GetSampleCount());
        for (int32_t i = 0; i < c.mCount; ++i)
            for (int32_t k = 0; k < ParticlePropertySample::kFloatCount; ++k)
                ASSERT_EQ(StoredValue(i, k), table.GetSamples()[i].mValues[k]) << i << ", " << k;
    }
}

// Each row a way the stored count lies; the read fails, says why, and the
// table is left empty.
TEST_F(ParticlePropertySamplesTest, CountsThatCannotBeHeldFailTheRead) {
    // The count 89478486 is the first past the limit. Its 4294967328 bytes wrap to 32 in 32-bit
    // arithmetic, so a size worked out that way would look small.
    const struct {
        const char* mpFile;
        const char* mpMessage;  // null: the stream runs short
    } cases[] = {
        {"negative_count.samples", "count -1 is negative"},
        {"most_negative_count.samples", "count -2147483648 is negative"},
        {"count_past_32_bit_bytes.samples", "count 89478486 is above 89478485"},
        {"largest_count.samples", "count 2147483647 is above 89478485"},
        {"count_past_the_data.samples", "4 samples do not fit"},
        {"cut_sample.samples", "2 samples do not fit"},
        {"count_cut.samples", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mpFile);
        const Bytes file = Fixture(c.mpFile);
        // A missing fixture comes back as no bytes, which could fail the read for the wrong
        // reason.
        ASSERT_FALSE(file.empty());
        // The capture is in place before the read and made anew for each row.
        ConsoleCapture console;
        ParticlePropertySamples table;
        FillAsStored(table, 2);
        EXPECT_NE(eMetaOp_Succeed, MetaStreamTest::ReadObject(file, table));
        EXPECT_EQ(0, table.GetSampleCount());
        EXPECT_EQ(nullptr, table.GetSamples());
        if (c.mpMessage)
            EXPECT_NE(std::string::npos, console.Text().find(c.mpMessage)) << console.Text();
    }
}

// The fuzzer's seeds, written from the stored layout, load with their count
// and every float in place of what the table held; they and the saved
// inputs replay through the fuzzer's own code.
TEST_F(ParticlePropertySamplesTest, FuzzSeedsAndSavedInputsKeepTheReadersRules) {
    for (const int32_t count : ParticleSamplesFuzz::StoredCounts()) {
        SCOPED_TRACE(count);
        const Bytes seed = ParticleSamplesFuzz::WriteStoredTable(count);
        ParticlePropertySamples table;
        FillAsStored(table, 2);
        ASSERT_EQ(eMetaOp_Succeed, MetaStreamTest::ReadObject(seed, table));
        ASSERT_EQ(count, table.GetSampleCount());
        for (int32_t i = 0; i < count; ++i)
            for (int32_t k = 0; k < ParticlePropertySample::kFloatCount; ++k)
                ASSERT_EQ(ParticleSamplesFuzz::StoredValue(i, k), table.GetSamples()[i].mValues[k]) << i << ", " << k;
        EXPECT_TRUE(ParticleSamplesFuzz::ReadParticleSamplesInput(seed.data(), seed.size()));
    }
    const std::vector<FuzzInputs::SavedInput> inputs = FuzzInputs::Load(ENGINE_FUZZ_INPUTS, "particle_samples");
    // With no inputs loaded, the loop below would pass without having run anything.
    EXPECT_FALSE(inputs.empty());
    for (const FuzzInputs::SavedInput& input : inputs)
        EXPECT_TRUE(ParticleSamplesFuzz::ReadParticleSamplesInput(input.bytes.data(), input.bytes.size()))
            << input.name;
}

} // namespace
