/*
 * Tests the phoneme key through its constructors and through the operations its type description
 * answers: reading from text, converting to text and comparing. KeyFromText carries a C string
 * into the reading operation, and the tests then check both the result code and the fields. The
 * table of texts starts its keys from values that no default produces, so a field that was written
 * can be told from one left alone. The last test puts the text fuzzer's seeds and saved inputs
 * through the fuzzer's own check.
 */
#include "GameEngine/meta/PhonemeKey.h"

#include "../fuzz/PhonemeKeyTextFuzzInputs.h"
#include "../fuzz/SavedFuzzInputs.h"

#include "GameEngine/core/String.h"
#include "GameEngine/meta/MetaOperations.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(PhonemeKey, NewKeysAreTheSharedNeutralKey) {
    const PhonemeKey key;
    EXPECT_EQ(key.mPhoneme, Symbol("Neutral"));
    EXPECT_EQ(key.mFadeInTime, 0.0f);
    EXPECT_EQ(key.mHoldTime, 0.0f);
    EXPECT_EQ(key.mFadeOutTime, 0.0f);
    EXPECT_EQ(key.mTargetContribution, 1.0f);
    EXPECT_EQ(key, PhonemeKey::GetDefault());

    // Every field moves off its default, so a copy or an assignment that left one behind would
    // still hold 0, 1 or "Neutral" there.
    PhonemeKey changed;
    changed.mPhoneme = Symbol("AA");
    changed.mFadeInTime = 0.25f;
    changed.mHoldTime = 0.5f;
    changed.mFadeOutTime = 0.125f;
    changed.mTargetContribution = 0.75f;
    const PhonemeKey copy(changed);
    EXPECT_EQ(copy, changed);
    PhonemeKey assigned;
    assigned = changed;
    EXPECT_EQ(assigned, changed);
    // The shared key stays as it was made.
    EXPECT_EQ(PhonemeKey().mPhoneme, Symbol("Neutral"));
}

TEST(PhonemeKey, DescriptionListsTheFieldsInOrder) {
    MetaClassDescription* const description = GetMetaClassDescription<PhonemeKey>();
    EXPECT_EQ(description->mHash, Symbol("PhonemeKey"));
    std::vector<std::string> names;
    for (const MetaMemberDescription* member = description->mpFirstMember; member; member = member->mpNextMember)
        names.emplace_back(member->mpName);
    const std::vector<std::string> expected = {"mPhoneme", "mFadeInTime", "mHoldTime", "mFadeOutTime",
                                               "mTargetContribution"};
    EXPECT_EQ(names, expected);
    // Descriptions are compared by address: the member must point at the very description the
    // getter returns for Symbol.
    EXPECT_EQ(description->mpFirstMember->mpMemberDesc, GetMetaClassDescription<Symbol>());
}

} // namespace

namespace {

// The operation takes its text as a pointer to a String, so the characters are wrapped in a local
// that lives until the call returns.
int32_t KeyFromText(PhonemeKey& key, const char* text) {
    String source(text);
    return PerformMetaOperationDefault(&key, GetMetaClassDescription<PhonemeKey>(), nullptr, eMetaOpFromString,
                                       &source);
}

// The text form: a name and up to four numbers; missing numbers take 0, 0,
// 0 and 1, and a text without a name changes nothing.
TEST(PhonemeKey, FromTextReadsTheNameAndTheNumbersGiven) {
    // In "OO x 3" the x stands where the first number belongs, so the 3 after it reaches no field
    // and all four numbers take their defaults.
    const struct {
        const char* text;
        bool ok;
        const char* phoneme;
        float fadeIn, hold, fadeOut, contribution;
    } cases[] = {
        {"AA 0.1", true, "AA", 0.1f, 0.0f, 0.0f, 1.0f},
        {"EE 0.25 0.5 0.125 0.75", true, "EE", 0.25f, 0.5f, 0.125f, 0.75f},
        {"  MBP\t1 2", true, "MBP", 1.0f, 2.0f, 0.0f, 1.0f},
        {"OO x 3", true, "OO", 0.0f, 0.0f, 0.0f, 1.0f},
        {"", false, "kept", 9.0f, 9.0f, 9.0f, 9.0f},
        {"   ", false, "kept", 9.0f, 9.0f, 9.0f, 9.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        PhonemeKey key;
        key.mPhoneme = Symbol("kept");
        // With 9 in every number, a missing one shows as overwritten: "AA 0.1" must turn the last
        // three into 0, 0 and 1, while a blank text must leave all the nines.
        key.mFadeInTime = key.mHoldTime = key.mFadeOutTime = key.mTargetContribution = 9.0f;
        EXPECT_EQ(KeyFromText(key, c.text) == eMetaOp_Succeed, c.ok);
        EXPECT_EQ(key.mPhoneme, Symbol(c.phoneme));
        EXPECT_EQ(key.mFadeInTime, c.fadeIn);
        EXPECT_EQ(key.mHoldTime, c.hold);
        EXPECT_EQ(key.mFadeOutTime, c.fadeOut);
        EXPECT_EQ(key.mTargetContribution, c.contribution);
    }

    // A name longer than 255 characters is cut there.
    const std::string longName(300, 'n');
    PhonemeKey key;
    EXPECT_EQ(KeyFromText(key, (longName + " 0.5").c_str()), eMetaOp_Succeed);
    EXPECT_EQ(key.mPhoneme, Symbol(longName.substr(0, 255).c_str()));
    // The 45 letters beyond the cut stand before the 0.5, so the number is not reached, as with
    // the x in the table above.
    EXPECT_EQ(key.mFadeInTime, 0.0f);
}

TEST(PhonemeKey, HasNoTextToShowAndComparesAllFiveFields) {
    PhonemeKey key;
    String out("kept");
    EXPECT_NE(PerformMetaOperationDefault(&key, GetMetaClassDescription<PhonemeKey>(), nullptr, eMetaOpToString, &out),
              eMetaOp_Succeed);
    // A refused conversion must also leave the caller's string alone.
    EXPECT_STREQ(out.c_str(), "kept");

    PhonemeKey other;
    // The answer starts as the opposite of what is expected, false here and true for the differing
    // keys below, so an operation that wrote nothing would fail.
    MetaEquivalenceRecord record = {false, &other};
    ASSERT_EQ(PerformMetaOperationDefault(&key, GetMetaClassDescription<PhonemeKey>(), nullptr, eMetaOpEquivalence,
                                          &record),
              eMetaOp_Succeed);
    EXPECT_TRUE(record.mbEqual);
    for (float PhonemeKey::*field : {&PhonemeKey::mFadeInTime, &PhonemeKey::mHoldTime, &PhonemeKey::mFadeOutTime,
                                     &PhonemeKey::mTargetContribution}) {
        PhonemeKey changed;
        // Adding 0.5 changes one number at a time: the times go from 0 to 0.5 and the contribution
        // from 1 to 1.5.
        changed.*field += 0.5f;
        record = {true, &changed};
        PerformMetaOperationDefault(&key, GetMetaClassDescription<PhonemeKey>(), nullptr, eMetaOpEquivalence, &record);
        EXPECT_FALSE(record.mbEqual);
    }
    PhonemeKey renamed;
    renamed.mPhoneme = Symbol("AA");
    record = {true, &renamed};
    PerformMetaOperationDefault(&key, GetMetaClassDescription<PhonemeKey>(), nullptr, eMetaOpEquivalence, &record);
    EXPECT_FALSE(record.mbEqual);
}

// The text fuzzer's seeds and saved inputs keep its rule: a word gives
// the phoneme, no word changes nothing.
TEST(PhonemeKey, TextFuzzInputsReplay) {
    for (const std::vector<uint8_t>& seed : PhonemeKeyTextFuzz::MakeSeeds())
        EXPECT_TRUE(PhonemeKeyTextFuzz::ReadPhonemeKeyText(seed.data(), seed.size()));
    const std::vector<FuzzInputs::SavedInput> inputs = FuzzInputs::Load(ENGINE_FUZZ_INPUTS, "phoneme_key_text");
    // Without a lower bound, an empty set of saved inputs would let the loop below pass with
    // nothing checked.
    EXPECT_GE(inputs.size(), 9u);
    for (const FuzzInputs::SavedInput& input : inputs)
        EXPECT_TRUE(PhonemeKeyTextFuzz::ReadPhonemeKeyText(input.bytes.data(), input.bytes.size())) << input.name;
}

} // namespace
