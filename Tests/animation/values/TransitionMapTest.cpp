// The transition map resource: its stored form read from bytes written by
// hand, its default curve, and the fuzzer's seeds and saved inputs.

#include "GameEngine/animation/values/TransitionMap.h"

#include "../../fuzz/FuzzReplay.h"
#include "../../fuzz/TransitionMapFuzzInputs.h"
#include "../../metastream/MetaStreamTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

TEST(TransitionMaps, ReadGroupsWithTheirCurves) {
    EXPECT_STREQ(GetMetaClassDescription<TransitionMap>()->mpExt, "tmap");
    TransitionMap map;
    ASSERT_EQ(MetaStreamTest::ReadObject(TransitionMapFuzz::MakeSeeds()[1], map), eMetaOp_Succeed);
    ASSERT_EQ(map.mTransitionRemappers.size(), 2u);
    auto face = map.mTransitionRemappers.find(String("AG_Face"));
    ASSERT_NE(face, map.mTransitionRemappers.end());
    EXPECT_EQ(face->second.mPriority, 0) << "not stored";
    EXPECT_EQ(face->second.mRemapper.mRemapKeys.GetNumSamples(), 3);
    EXPECT_NEAR(face->second.mRemapper.Remap(0.5f), 0.1f, 1e-6f);
    EXPECT_NEAR(map.mTransitionRemappers[String("AG_Head")].mRemapper.Remap(1.0f), 0.5f, 1e-6f);
    // Empty and cut-short maps.
    TransitionMap empty;
    EXPECT_EQ(MetaStreamTest::ReadObject(TransitionMapFuzz::MakeSeeds()[0], empty), eMetaOp_Succeed);
    EXPECT_EQ(empty.mTransitionRemappers.size(), 0u);
    TransitionMap cut;
    EXPECT_NE(MetaStreamTest::ReadObject(TransitionMapFuzz::MakeSeeds()[3], cut), eMetaOp_Succeed);
}

// A new entry's curve is the identity between two knot keys; it is the
// control value "transition map" of kind 2.
TEST(TransitionMaps, NewEntriesMapEachWeightToItself) {
    TransitionMap::TransitionMapInfo info;
    EXPECT_EQ(info.mPriority, 0);
    for (const float x : {0.0f, 0.25f, 0.5f, 0.75f, 1.0f})
        EXPECT_FLOAT_EQ(info.mRemapper.Remap(x), x) << x;
    EXPECT_EQ(info.mRemapper.mRemapKeys.GetName(), Symbol("transition map"));
    EXPECT_EQ(info.mRemapper.mRemapKeys.GetKind(), 2u);
    EXPECT_EQ(info.mRemapper.mRemapKeys.mSamples[0].mTangentMode, eTangentKnot);
    EXPECT_EQ(info.mRemapper.mRemapKeys.mSamples[1].mTangentMode, eTangentKnot);
}

// A count of 0 or less reads no groups and succeeds.
TEST(TransitionMaps, CountsOfNothingOrLessReadAnEmptyMap) {
    for (const int32_t count : {0, -1, INT32_MIN}) {
        SCOPED_TRACE(count);
        StoredFile::Writer w;
        w.Block([&](StoredFile::Writer& map) { map.I32(count); });
        TransitionMap map;
        EXPECT_EQ(MetaStreamTest::ReadObject(StoredFile::File(w), map), eMetaOp_Succeed);
        EXPECT_EQ(map.mTransitionRemappers.size(), 0u);
    }
}

TEST(TransitionMaps, FuzzInputsKeepTheReadersRules) {
    FuzzReplay::ExpectInputsKeepTheRules(
        ENGINE_FUZZ_INPUTS, {"tmap", &TransitionMapFuzz::MakeSeeds, &TransitionMapFuzz::ReadTransitionMapInput});
}

} // namespace
