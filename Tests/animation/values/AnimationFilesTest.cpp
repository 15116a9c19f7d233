// "anm" and "ldb" files written from their stored layout read as written,
// and the fuzzers' seeds and saved inputs keep the readers' rules.

#include "../../fuzz/AnimationFuzzInputs.h"
#include "../../fuzz/FuzzReplay.h"
#include "../../fuzz/LocomotionFuzzInputs.h"
#include "../../support/HandleRegistryFixture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class AnimationFiles : public HandleRegistryFixture {
protected:
    ConsoleCapture console;
};

TEST_F(AnimationFiles, LayoutWrittenFilesReadAsWritten) {
    Animation wave;
    ASSERT_EQ(MetaStreamTest::ReadObject(AnimationFuzz::MakeSeeds()[0], wave), eMetaOp_Succeed) << console.Text();
    EXPECT_EQ(wave.mName, Symbol("wave.anm"));
    EXPECT_EQ(wave.mLength, 1.25f);
    EXPECT_EQ(wave.mVersion, Animation::kWrittenVersion);

    LocomotionDB database;
    ASSERT_EQ(MetaStreamTest::ReadObject(LocomotionFuzz::MakeSeeds()[1], database), eMetaOp_Succeed)
        << console.Text();
    ASSERT_EQ(database.maAnimInfoList.size(), 3u);
    const LocomotionDB::AnimationInfo& start = database.maAnimInfoList[String("walk_start")];
    EXPECT_EQ(start.meCategory, LocomotionDB::AnimationInfo::Category_Start);
    EXPECT_EQ(start.mfEndSpeed, 1.2f);
    EXPECT_TRUE(start.mbMoveStart && start.mbMove && !start.mbTurn);
    EXPECT_EQ(database.maAnimInfoList[String("turn_left")].mfTurnAngle, 90.0f);
}

TEST_F(AnimationFiles, FuzzInputsKeepTheReadersRules) {
    const FuzzReplay::Target targets[] = {
        {"anm", &AnimationFuzz::MakeSeeds, &AnimationFuzz::ReadAnimationInput},
        {"ldb", &LocomotionFuzz::MakeSeeds, &LocomotionFuzz::ReadLocomotionInput},
    };
    for (const FuzzReplay::Target& target : targets)
        FuzzReplay::ExpectInputsKeepTheRules(ENGINE_FUZZ_INPUTS, target);
}

} // namespace
