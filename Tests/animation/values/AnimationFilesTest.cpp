// "anm" and "ldb" files written from their stored layout read as written,
// and the fuzzers' seeds and saved inputs keep the readers' rules.

#include "../../fuzz/AnimationFuzzInputs.h"
#include "../../fuzz/FuzzReplay.h"
#include "../../fuzz/LocomotionFuzzInputs.h"
#include "../../support/HandleRegistryFixture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Reads animation and locomotion files built by the fuzzers' seed makers and compares the
// resulting objects with the values written. One test follows a path blocking value down to its
// nested focus keys. The last test hands the seed makers and reader functions to the replay
// helper, so the tests and the fuzzers work from the same seeds.
class AnimationFiles : public HandleRegistryFixture {
protected:
    // Its text is appended to failed read assertions, so a refused file shows what the reader
    // reported.
    ConsoleCapture console;
};

TEST_F(AnimationFiles, LayoutWrittenFilesReadAsWritten) {
    Animation wave;
    // The seed is read whole and by position: seed 0 must remain the "wave.anm" file, just as seed
    // 1 below must remain the three-entry database.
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

// A path blocking value reads with its transform keys, its focus keys and
// its agent, and takes the name the animation gives it.
TEST_F(AnimationFiles, PathBlockingValuesReadWithTheirFocusKeys) {
    // Called before the read, which has to recognise the type of the value stored in the file.
    AnimationFuzz::DescribeTypes();
    Animation path;
    ASSERT_EQ(MetaStreamTest::ReadObject(AnimationFuzz::PathBlockingAnimation(), path), eMetaOp_Succeed)
        << console.Text();
    ASSERT_EQ(path.GetValueCount(), 1u);
    AnimationValueInterfaceBase* const value = path.GetValue(0);
    // Must hold before the cast below: GetObjectPointer gives no type of its own, so the
    // description is what proves that the object is a CompressedPathBlockingValue.
    ASSERT_EQ(value->GetMetaClassDescription(), GetMetaClassDescription<CompressedPathBlockingValue>());
    auto* const walk = static_cast<CompressedPathBlockingValue*>(value->GetObjectPointer());
    EXPECT_EQ(walk->GetName(), Symbol("walk"));
    EXPECT_EQ(walk->mAgentName, Symbol("walker"));
    ASSERT_EQ(walk->GetNumSamples(), 2);
    EXPECT_EQ(walk->mSamples[1].mTangentMode, eTangentSmooth);
    EXPECT_EQ(walk->mSamples[1].mValue.mTrans, Vector3(2.0f, 0.0f, 0.0f));
    // The focus keys are a keyframed value of their own inside the path value, with their own
    // count and times: one key at 0.5 beside two transform keys.
    ASSERT_EQ(walk->mCompressedPathInfoKeys.GetNumSamples(), 1);
    EXPECT_EQ(walk->mCompressedPathInfoKeys.mSamples[0].mTime, 0.5f);
    EXPECT_EQ(walk->mCompressedPathInfoKeys.mSamples[0].mValue.mFocusAgentName, Symbol("lamp"));
}

TEST_F(AnimationFiles, FuzzInputsKeepTheReadersRules) {
    // A row ties a target name to its seed maker and its reader; a further format is covered by
    // adding a row.
    const FuzzReplay::Target targets[] = {
        {"anm", &AnimationFuzz::MakeSeeds, &AnimationFuzz::ReadAnimationInput},
        {"ldb", &LocomotionFuzz::MakeSeeds, &LocomotionFuzz::ReadLocomotionInput},
    };
    for (const FuzzReplay::Target& target : targets)
        FuzzReplay::ExpectInputsKeepTheRules(ENGINE_FUZZ_INPUTS, target);
}

} // namespace
