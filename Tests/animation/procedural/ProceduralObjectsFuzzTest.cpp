// The procedural-objects fuzzer's seeds and saved inputs keep the readers'
// rules; the seeds written from the stored layouts read as those objects.

#include "../../fuzz/FuzzReplay.h"
#include "../../fuzz/ProceduralObjectsFuzzInputs.h"
#include "../../handles/HandleTestSupport.h"

#include <gtest/gtest.h>

namespace {

// Takes seeds built by MakeSeeds, reads three of them back as objects and compares the fields they
// were written with, then passes the same maker and ReadProceduralObjectInput to the replay helper
// for the rule check.
class ProceduralObjectsFuzz_ : public HandleTest::HandleFixture {};

TEST_F(ProceduralObjectsFuzz_, SeedsReadAsTheirObjects) {
    using namespace ProceduralObjectsFuzz;
    const std::vector<Bytes> seeds = MakeSeeds();
    // A seed's first byte is not part of the stored object, so it is cut off before reading. The
    // indices used below (1, 4 and 6) depend on the order in which MakeSeeds returns its seeds.
    const auto file = [&](size_t i) { return Bytes(seeds[i].begin() + 1, seeds[i].end()); };

    Procedural_LookAt lookAt;
    ASSERT_EQ(MetaStreamTest::ReadObject(file(1), lookAt), eMetaOp_Succeed);
    EXPECT_STREQ(lookAt.mHostNode.c_str(), "head");
    EXPECT_STREQ(lookAt.mTargetAgent.c_str(), "keeper");
    EXPECT_EQ(lookAt.mLastUDAngle, -5.0f);
    EXPECT_EQ(lookAt.mLookAtComputeStage.mVal, Procedural_LookAt::EnumLookAtComputeStage::eFinalLookAt);

    InverseKinematics ik;
    ASSERT_EQ(MetaStreamTest::ReadObject(file(4), ik), eMetaOp_Succeed);
    EXPECT_EQ(ik.mhTargetAnimation.GetObjectName(), Symbol("keeper_reach.anm"));

    ProceduralEyes eyes;
    // Only the result is checked: extra bytes in this seed must not turn the read into a failure.
    EXPECT_EQ(MetaStreamTest::ReadObject(file(6), eyes), eMetaOp_Succeed) << "stray bytes are not read";
}

TEST_F(ProceduralObjectsFuzz_, InputsKeepTheReadersRules) {
    FuzzReplay::ExpectInputsKeepTheRules(ENGINE_FUZZ_INPUTS, {"procedural", &ProceduralObjectsFuzz::MakeSeeds,
                                                              &ProceduralObjectsFuzz::ReadProceduralObjectInput});
}

} // namespace
