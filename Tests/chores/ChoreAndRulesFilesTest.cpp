// "chore" and "rules" files written from their stored layout read as
// written, and the fuzzers' seeds and saved inputs keep the readers' rules.

#include "../fuzz/ChoreFuzzInputs.h"
#include "../fuzz/FuzzReplay.h"
#include "../fuzz/RulesFuzzInputs.h"
#include "../support/HandleRegistryFixture.h"

#include "GameEngine/scene/GameLogic.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Pins one seed of each format field by field, then replays both formats' seeds and saved inputs
// through their fuzz readers. Teardown shuts the game logic down before the inherited handle
// registry fixture, and the captured console text is printed when a read fails.
class ChoreAndRulesFiles : public HandleRegistryFixture {
protected:
    void TearDown() override {
        GameLogic::Shutdown();
        HandleRegistryFixture::TearDown();
    }
    ConsoleCapture console;
};

TEST_F(ChoreAndRulesFiles, LayoutWrittenFilesReadAsWritten) {
    // A seed is picked by its position in MakeSeeds, so reordering the seeds breaks these
    // expectations.
    Chore chore;
    ASSERT_EQ(MetaStreamTest::ReadObject(ChoreFuzz::MakeSeeds()[0], chore), eMetaOp_Succeed) << console.Text();
    EXPECT_EQ(std::string(chore.mName.c_str()), "harbour_walk.chore");
    EXPECT_EQ(chore.mFlags.mFlags, Chore::kFlag_BackgroundLoop);
    EXPECT_EQ(chore.mLength, 2.5f);

    Rules rules;
    ASSERT_EQ(MetaStreamTest::ReadObject(RulesFuzz::MakeSeeds()[1], rules), eMetaOp_Succeed) << console.Text();
    ASSERT_EQ(rules.mRuleMap.size(), 2u);
    // The lookup is asserted non-null before the fields are read, as a missing rule would
    // otherwise crash the run.
    const Rule* const lamp = rules.FindRule(String("lamp"));
    ASSERT_NE(lamp, nullptr);
    EXPECT_EQ(std::string(lamp->mRuntimePropName.c_str()), "lamp.runtime.prop");
    ASSERT_EQ(lamp->mConditions.mLogicGroups.GetSize(), 2);
    EXPECT_EQ(std::string(lamp->mConditions.mLogicGroups[1].mName.c_str()), "oil");
    ASSERT_NE(rules.FindRule(String("door")), nullptr);
    EXPECT_FALSE(rules.IsActive());
}

TEST_F(ChoreAndRulesFiles, FuzzInputsKeepTheReadersRules) {
    const FuzzReplay::Target targets[] = {
        {"chore", &ChoreFuzz::MakeSeeds, &ChoreFuzz::ReadChoreInput},
        {"rules", &RulesFuzz::MakeSeeds, &RulesFuzz::ReadRulesInput},
    };
    // A further format joins the replay by one more row in the table.
    for (const FuzzReplay::Target& target : targets)
        FuzzReplay::ExpectInputsKeepTheRules(ENGINE_FUZZ_INPUTS, target);
}

} // namespace
