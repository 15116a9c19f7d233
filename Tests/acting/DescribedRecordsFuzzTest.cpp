// The described-records fuzzer's seeds and saved inputs, replayed through
// its own code: each input either fails to read or reads back the same.

#include "../fuzz/DescribedRecordsFuzzInputs.h"
#include "../fuzz/SavedFuzzInputs.h"

#include <gtest/gtest.h>

#include <string>

namespace {

MetaStreamTest::Bytes SavedFile(const char* name) {
    for (const FuzzInputs::SavedInput& input : FuzzInputs::Load(ENGINE_FUZZ_INPUTS, "described_records"))
        if (input.name == name)
            return MetaStreamTest::Bytes(input.bytes.begin() + 1, input.bytes.end());
    ADD_FAILURE() << name << " is missing";
    return {};
}

// Files written by our script from the stored layout read as it says.
TEST(DescribedRecordsFuzz, ScriptWrittenRecordsReadAsWritten) {
    IdleSlotDefaults idle;
    ASSERT_EQ(MetaStreamTest::ReadObject(SavedFile("idle_style7.rec"), idle), eMetaOp_Succeed);
    EXPECT_EQ(idle.mTransitionInDefault.mTransitionTime, 0.5f);
    EXPECT_EQ(idle.mTransitionInDefault.mTransitionStyle, 7);
    EXPECT_EQ(idle.mTransitionOutDefault.mTransitionStyle, 1);
    EXPECT_EQ(idle.mBasePriority, 42);
    EXPECT_EQ(idle.mSlotFriendlyName, Symbol("Fidgets"));

    SoundEventBankMap map;
    ASSERT_EQ(MetaStreamTest::ReadObject(SavedFile("bankmap_harbour.rec"), map), eMetaOp_Succeed);
    EXPECT_TRUE(map.mbLoadAllBanksGlobally);
    ASSERT_EQ(map.mBankMap.size(), 2u);
    const DCArray<String>* const harbour = map.FindBanks(String("harbour"));
    ASSERT_NE(harbour, nullptr);
    ASSERT_EQ(harbour->GetSize(), 2);
    EXPECT_EQ(std::string((*harbour)[1].c_str()), "gulls.bank");
    ASSERT_NE(map.FindBanks(String("cellar")), nullptr);
    EXPECT_EQ(map.FindBanks(String("cellar"))->GetSize(), 0);

    SoundEventName<1> name;
    ASSERT_EQ(MetaStreamTest::ReadObject(SavedFile("eventname_storm.rec"), name), eMetaOp_Succeed);
    EXPECT_EQ(name.mEventName, Symbol("snapshot:/storm"));
    EXPECT_EQ(name.mEventGuid, Symbol("storm-guid"));

    MathValueTest::MathHolder math;
    ASSERT_EQ(MetaStreamTest::ReadObject(SavedFile("math_values.rec"), math), eMetaOp_Succeed);
    MathValueTest::MathHolder expected = MathValueTest::MakeHolder();
    EXPECT_EQ(MetaStreamTest::WriteObject(math), MetaStreamTest::WriteObject(expected));
    EXPECT_EQ(math.mTriangle[2], 65536);
    EXPECT_EQ(math.mBits.mWords[0], 0xA5A5000Fu);
}

// Counts and sizes that lie fail the read; a negative map count reads as
// no entries, as every container's does.
TEST(DescribedRecordsFuzz, LyingCountsFailTheRead) {
    SoundEventBankMap negative;
    negative.mBankMap[String("stale")];
    ASSERT_EQ(MetaStreamTest::ReadObject(SavedFile("bankmap_negative_count.rec"), negative), eMetaOp_Succeed);
    EXPECT_EQ(negative.mBankMap.size(), 1u) << "entries already present stay";
    EXPECT_EQ(negative.FindBanks(String("harbour")), nullptr);
    for (const char* file : {"bankmap_huge_count.rec", "bankmap_huge_bank_count.rec"}) {
        SCOPED_TRACE(file);
        SoundEventBankMap map;
        EXPECT_NE(MetaStreamTest::ReadObject(SavedFile(file), map), eMetaOp_Succeed);
    }
    for (const char* file : {"math_values_short.rec", "math_values_sphere_block_short.rec"}) {
        SCOPED_TRACE(file);
        MathValueTest::MathHolder math;
        EXPECT_NE(MetaStreamTest::ReadObject(SavedFile(file), math), eMetaOp_Succeed);
    }
    for (const char* file : {"idle_truncated.rec", "idle_block_too_long.rec"}) {
        SCOPED_TRACE(file);
        IdleSlotDefaults idle;
        EXPECT_NE(MetaStreamTest::ReadObject(SavedFile(file), idle), eMetaOp_Succeed);
    }
}

TEST(DescribedRecordsFuzz, SeedsAndSavedInputsReadConsistently) {
    for (const MetaStreamTest::Bytes& seed : DescribedRecordsFuzz::MakeSeeds()) {
        ASSERT_GT(seed.size(), 1u);
        EXPECT_TRUE(DescribedRecordsFuzz::ReadRecordInput(seed.data(), seed.size()));
    }
    const std::vector<FuzzInputs::SavedInput> inputs = FuzzInputs::Load(ENGINE_FUZZ_INPUTS, "described_records");
    EXPECT_FALSE(inputs.empty());
    for (const FuzzInputs::SavedInput& input : inputs)
        EXPECT_TRUE(DescribedRecordsFuzz::ReadRecordInput(input.bytes.data(), input.bytes.size())) << input.name;
}

} // namespace
