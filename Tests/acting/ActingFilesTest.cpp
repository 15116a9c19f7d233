// "amap", "ptable" and "style" files and stored style-guide references,
// written from their stored layout, read as written; the fuzzers' seeds and
// saved inputs keep the readers' rules.

#include "../fuzz/AgentMapFuzzInputs.h"
#include "../fuzz/FuzzReplay.h"
#include "../fuzz/PhonemeTableFuzzInputs.h"
#include "../fuzz/StyleGuideFuzzInputs.h"
#include "../support/HandleRegistryFixture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class ActingFiles : public HandleRegistryFixture {
protected:
    ConsoleCapture console;
};

TEST_F(ActingFiles, LayoutWrittenFilesReadAsWritten) {
    AgentMap map;
    ASSERT_EQ(MetaStreamTest::ReadObject(AgentMapFuzz::MakeSeeds()[1], map), eMetaOp_Succeed) << console.Text();
    ASSERT_EQ(map.maAgents.size(), 2u);
    const AgentMap::AgentMapEntry& keeper = map.maAgents[String("Keeper")];
    EXPECT_EQ(std::string(keeper.mzActor.c_str()), "keeper_actor");
    EXPECT_EQ(keeper.mazModels.size(), 2u);
    EXPECT_EQ(keeper.mazGuides.count(String("keeper.style")), 1u);
    EXPECT_TRUE(map.maAgents[String("Gull")].mazStyleIdles.empty());

    PhonemeTable table;
    ASSERT_EQ(MetaStreamTest::ReadObject(PhonemeTableFuzz::MakeSeeds()[1], table), eMetaOp_Succeed)
        << console.Text();
    EXPECT_EQ(std::string(table.mName.c_str()), "keeper_mouth");
    EXPECT_EQ(table.mContributionScaler, 0.8f);
    const PhonemeTable::PhonemeEntry& mbp = table.mAnimations[Symbol("MBP")];
    EXPECT_EQ(mbp.mAnimation.mhChore.GetObjectName(), Symbol("keeper_mbp.chore"));
    EXPECT_EQ(mbp.mTimeScalar, 2.0f);

    // A reference by index, as older data stores it: the index is resolved
    // (the guide does not load here) and no longer waits.
    const MetaStreamTest::Bytes byIndex = StyleGuideFuzz::MakeSeeds()[3];
    StyleGuideRef reference;
    ASSERT_EQ(MetaStreamTest::ReadObject(MetaStreamTest::Bytes(byIndex.begin() + 1, byIndex.end()), reference),
              eMetaOp_Succeed)
        << console.Text();
    EXPECT_EQ(reference.mhStyleGuide.GetObjectName(), Symbol("keeper.style"));
    EXPECT_EQ(reference.mPaletteClassIndex, -1);
    ASSERT_EQ(reference.mPalettesUsed.mSize, 3);
    EXPECT_TRUE(reference.mPalettesUsed[0] && !reference.mPalettesUsed[1] && reference.mPalettesUsed[2]);
}

TEST_F(ActingFiles, FuzzInputsKeepTheReadersRules) {
    const FuzzReplay::Target targets[] = {
        {"amap", &AgentMapFuzz::MakeSeeds, &AgentMapFuzz::ReadAgentMapInput},
        {"ptable", &PhonemeTableFuzz::MakeSeeds, &PhonemeTableFuzz::ReadPhonemeTableInput},
        {"style_guide", &StyleGuideFuzz::MakeSeeds, &StyleGuideFuzz::ReadStyleGuideInput},
    };
    for (const FuzzReplay::Target& target : targets)
        FuzzReplay::ExpectInputsKeepTheRules(ENGINE_FUZZ_INPUTS, target);
}

} // namespace
