// Compressed phoneme keys read from records written bit by bit from their
// stored layout.

#include "GameEngine/animation/values/compressed/CompressedPhonemeKeys.h"

#include "../../../fuzz/FuzzReplay.h"
#include "../../../fuzz/VertexKeysFuzzInputs.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace VertexKeysFuzz;

PhonemeKey Key(const char* phoneme, float fadeIn, float hold, float fadeOut, float contribution) {
    return PhonemeKey(Symbol(phoneme), fadeIn, hold, fadeOut, contribution);
}

// The keys FourPhonemeKeys writes. A width of 0 gives fade-in and fade-out
// equal to the block range, hold 0 and contribution 1; every index from 12
// on is "Neutral".
const std::vector<PhonemeKey> kFourKeys = {
    Key("AA", 0.5f, 0.0f, 0.5f, 3.0f / 7.0f),
    Key("Neutral", 0.5f / 3.0f, 0.0f, 0.0f, 0.0f),
    Key("Neutral", 0.25f, 0.0f, 0.25f, 1.0f),
    Key("Neutral", 0.25f, 0.0f, 0.25f, 1.0f),
};

// Times and contributions are compared within a few units in the last place, since fractions such
// as 3/7 need not decode to the very same float. The phoneme symbol must match exactly.
void ExpectKey(const PhonemeKey& expected, const PhonemeKey& actual) {
    EXPECT_EQ(expected.mPhoneme, actual.mPhoneme);
    EXPECT_FLOAT_EQ(expected.mFadeInTime, actual.mFadeInTime);
    EXPECT_FLOAT_EQ(expected.mHoldTime, actual.mHoldTime);
    EXPECT_FLOAT_EQ(expected.mFadeOutTime, actual.mFadeOutTime);
    EXPECT_FLOAT_EQ(expected.mTargetContribution, actual.mTargetContribution);
}

TEST(CompressedPhonemeKeys, KeysStepAndHoldUntilTheNextKeyTime) {
    ReadValue<CompressedPhonemeKeys> read(FourPhonemeKeys(), 256);
    ASSERT_TRUE(read.Read());
    CompressedPhonemeKeys& keys = read.mValue;
    EXPECT_EQ(keys.GetKeyCount(), 4u);
    EXPECT_EQ(keys.GetValueType(), GetMetaClassDescription<PhonemeKey>());

    // Keys at 0, 1/30, 2/30 and 3/30; going back restarts.
    const struct {
        // Each time picks the latest key at or before it: 0.05 lies between 1/30 and 2/30 and
        // gives key 1. Times before the first key give key 0 and times after the last give key 3.
        // All rows use one value object, so their order matters: 9.0 followed by 0.01 forces the
        // restart.
        float time;
        size_t key;
    } cases[] = {
        {0.0f, 0}, {0.02f, 0}, {0.05f, 1}, {0.07f, 2}, {0.2f, 3}, {9.0f, 3}, {0.01f, 0}, {0.04f, 1}, {-1.0f, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.time);
        ComputedValue<PhonemeKey> result;
        const float weight = 0.75f;
        keys.ComputeValue(&result, nullptr, c.time, &weight);
        ExpectKey(kFourKeys[c.key], result.mValue);
        // The weight goes into the contribution alone; the key's own fields are not scaled by it.
        EXPECT_EQ(result.mContribution, 0.75f);
    }
}

TEST(CompressedPhonemeKeys, SampleValuesListEveryKey) {
    ReadValue<CompressedPhonemeKeys> read(FourPhonemeKeys(), 256);
    ASSERT_TRUE(read.Read());
    std::vector<float> times(4);
    std::vector<int32_t> modes(4);
    std::vector<PhonemeKey> keys(4);
    ASSERT_EQ(read.mValue.GetSampleValues(times.data(), modes.data(), keys.data()), 4);
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        // Each listed time lies one microsecond after its key, so key 1 is reported at about
        // 0.033334 rather than 0.033333.
        EXPECT_FLOAT_EQ(times[i], float(i) / 30.0f + 0.000001f);
        EXPECT_EQ(modes[i], CompressedPhonemeKeys::kTangentFlat);
        ExpectKey(kFourKeys[i], keys[i]);
    }
    // With no arrays to fill, the call still returns the number of keys.
    EXPECT_EQ(read.mValue.GetSampleValues(nullptr, nullptr, nullptr), 4);

    // Evaluation afterwards still finds its key.
    ComputedValue<PhonemeKey> result;
    // Key 1 comes before the last key listed, so the listing must not leave the value unable to go
    // back. The null weight counts as 1.
    read.mValue.ComputeValue(&result, nullptr, 0.05f, nullptr);
    ExpectKey(kFourKeys[1], result.mValue);
    EXPECT_EQ(result.mContribution, 1.0f);
}

TEST(CompressedPhonemeKeys, NoKeysGiveTheDefaultKeyWithoutContribution) {
    TestBits header;
    // The first number is the key count, 0 here, so the record ends with its header and has no
    // blocks.
    PhonemeHeader(header, 0, 3, 2, 4);
    for (const bool bAdditive : {false, true}) {
        SCOPED_TRACE(bAdditive);
        ReadValue<CompressedPhonemeKeys> read(PhonemeRecord(header.bytes), 64);
        ASSERT_TRUE(read.Read());
        if (bAdditive)
            read.mValue.SetFlagBits(AnimationValueInterfaceBase::kFlagAdditive);
        ComputedValue<PhonemeKey> result;
        // Both fields start as "AA". After the call the field for the current mode must hold the
        // default key, and the other must still hold "AA".
        result.mValue.mPhoneme = Symbol("AA");
        result.mAdditiveValue.mPhoneme = Symbol("AA");
        result.mContribution = 0.5f;
        const float weight = 1.0f;
        read.mValue.ComputeValue(&result, nullptr, 0.5f, &weight);
        ExpectKey(PhonemeKey::GetDefault(), bAdditive ? result.mAdditiveValue : result.mValue);
        EXPECT_EQ((bAdditive ? result.mValue : result.mAdditiveValue).mPhoneme, Symbol("AA"));
        // No keys means no contribution, even though a full weight was passed in.
        EXPECT_EQ(result.mContribution, 0.0f);
    }
}

TEST(CompressedPhonemeKeys, PhonemeTableEndsWithNeutral) {
    const char* const names[] = {"AA", "EE", "I", "O", "U", "MM", "FV", "TH", "LL", "NN", "SH", "Default", "Neutral"};
    for (uint32_t i = 0; i < 13; ++i)
        EXPECT_EQ(GetPhonemeSymbol(i), Symbol(names[i])) << i;
    // The table has 13 names, so 12 is the last valid index. Everything past it falls back to
    // "Neutral", up to the largest 32-bit value, which would be −1 if the check treated it as
    // signed.
    for (const uint32_t past : {13u, 14u, 127u, 0xFFFFFFFFu})
        EXPECT_EQ(GetPhonemeSymbol(past), Symbol("Neutral")) << past;
}

TEST(CompressedPhonemeKeys, CopiesReadTheSameStream) {
    ReadValue<CompressedPhonemeKeys> read(FourPhonemeKeys(), 256);
    ASSERT_TRUE(read.Read());
    ComputedValue<PhonemeKey> a;
    // Moves the original to its second key before it is copied, so the copy is taken from a value
    // already in use and not from a freshly read one.
    read.mValue.ComputeValue(&a, nullptr, 0.05f, nullptr);
    CompressedPhonemeKeys copy(read.mValue);
    // Stays in place, goes back to the start, then passes the last key. The two take turns at
    // every time, so a position shared between them or left behind by one would show as a
    // difference.
    for (const float t : {0.05f, 0.0f, 0.2f}) {
        ComputedValue<PhonemeKey> x, y;
        read.mValue.ComputeValue(&x, nullptr, t, nullptr);
        copy.ComputeValue(&y, nullptr, t, nullptr);
        EXPECT_EQ(x.mValue, y.mValue) << t;
    }
}

TEST(VertexKeysFuzz, FuzzInputsKeepTheDecodersRules) {
    FuzzReplay::ExpectInputsKeepTheRules(ENGINE_FUZZ_INPUTS,
                                         {"vertex_keys", &MakeSeeds, &ReadVertexKeysInput});
}

} // namespace
