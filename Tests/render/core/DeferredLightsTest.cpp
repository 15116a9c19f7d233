/*
 * Checks the render states and draw parameters that the deferred light code computes, without a
 * device: the functions under test are plain functions whose results are compared with tables of
 * expected values. The stencil tests plan the marking draws for a light, read single states back
 * from the returned blocks, and check how a record's block is changed to clear a cascade. The
 * remaining tests cover feature bits, light intensity and primitive counts. Tables are walked in a
 * loop with the case in the failure message, so a new situation normally means one new row.
 */
#include "GameEngine/render/core/DeferredLights.h"
#include "GameEngine/render/core/ImmediateDraw.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// One expected marking draw; every case below was worked out by hand from
// the stencil layout (group bits, later-group numbers, bit 7).
struct ExpectedMark {
    uint32_t mFunc;
    uint32_t mRef;
    uint32_t mReadMask;
    // Expected for both the stencil-fail and the depth-fail operation, so one value covers the two
    // ways a pixel can miss the mark.
    uint32_t mFailOp;
};

// The position in mLightInGroup is the group number. mStencilGroupBits is the number asked for;
// the number of groups and the six bits of the layout can both lower it.
struct MarkCase {
    const char* mpName;
    std::vector<int> mLightInGroup;   // 1: the group holds the light
    int32_t mStencilGroupBits;
    std::vector<ExpectedMark> mMarks;
};

}  // namespace

TEST(DeferredLightStencil, MarkingDrawsMatchHandWorkedCases) {
    // With k = min(group bits, group count, 6), a group i below k owns bit i, and all such groups
    // share one NotEqual draw: groups 0 and 2 give mask 0x05. A later group needs an Equal draw of
    // its own with the number i - k + 1 shifted up by k: for i = 4 and k = 3 that is 2 << 3 =
    // 0x10, plus 0x80 for the reference 0x90. With k = 5 only bit 5 is left, so group 6, number 2,
    // does not fit and gets no draw.
    const MarkCase cases[] = {
        {"light in groups 0 and 2 of three bit groups", {1, 0, 1}, 3,
         {{eRenderCompare_NotEqual, 0x80, 0x05, eStencilOp_Zero}}},
        {"fewer groups than bits: k is the group count", {0, 1}, 4,
         {{eRenderCompare_NotEqual, 0x80, 0x02, eStencilOp_Zero}}},
        {"group k + 1 is stored as 2 in bits k and up", {0, 0, 0, 0, 1}, 3,
         {{eRenderCompare_Equal, 0x90, 0x38, eStencilOp_Zero}}},
        {"later draws keep what the first one cleared", {1, 0, 0, 1, 1}, 3,
         {{eRenderCompare_NotEqual, 0x80, 0x01, eStencilOp_Zero},
          {eRenderCompare_Equal, 0x88, 0x38, eStencilOp_Keep},
          {eRenderCompare_Equal, 0x90, 0x38, eStencilOp_Keep}}},
        {"no stencil group bits: numbers in bits 0 and up", {0, 1}, 0,
         {{eRenderCompare_Equal, 0x82, 0x3F, eStencilOp_Zero}}},
        {"more bits than the six the layout has", {0, 0, 0, 0, 0, 1, 1}, 8,
         {{eRenderCompare_NotEqual, 0x80, 0x20, eStencilOp_Zero}}},
        {"five bit groups leave room for one number", {0, 0, 0, 0, 0, 1, 1}, 5,
         {{eRenderCompare_Equal, 0xA0, 0x20, eStencilOp_Zero}}},
        {"light in no group marks nothing", {0, 0, 0}, 2, {}},
        {"scene without groups", {}, 3, {}},
    };
    for (const MarkCase& c : cases) {
        SCOPED_TRACE(c.mpName);
        // Room for eight groups; the longest row has seven, and a longer one must enlarge this
        // array too.
        bool groups[8] = {};
        for (size_t i = 0; i < c.mLightInGroup.size(); ++i)
            groups[i] = c.mLightInGroup[i] != 0;
        // The negative depth limit leaves the depth test off, so the rows depend on the stencil
        // alone.
        const LightStencilMarks marks = PlanLightStencilMarks(groups, static_cast<int32_t>(c.mLightInGroup.size()),
                                                              c.mStencilGroupBits, -1.0f);
        // Must stop the test on a mismatch, because the loop below indexes mStates by the expected
        // count.
        ASSERT_EQ(marks.mCount, static_cast<int32_t>(c.mMarks.size()));
        for (size_t i = 0; i < c.mMarks.size(); ++i) {
            const K3RenderStateBlock& state = marks.mStates[i];
            const ExpectedMark& expected = c.mMarks[i];
            EXPECT_EQ(state.GetValue(eRenderState_StencilFunc), expected.mFunc) << i;
            EXPECT_EQ(state.GetValue(eRenderState_StencilRef), expected.mRef) << i;
            EXPECT_EQ(state.GetValue(eRenderState_StencilMask), expected.mReadMask) << i;
            EXPECT_EQ(state.GetValue(eRenderState_StencilFail), expected.mFailOp) << i;
            EXPECT_EQ(state.GetValue(eRenderState_StencilZFail), expected.mFailOp) << i;
            // Replace stores the reference, but the write mask lets just the light bit through.
            // The group bits in the reference therefore serve the comparison and are not written
            // back.
            EXPECT_EQ(state.GetValue(eRenderState_StencilPass), eStencilOp_Replace) << i;
            EXPECT_EQ(state.GetValue(eRenderState_StencilWriteMask), kLightStencilBit) << i;
            EXPECT_EQ(state.GetValue(eRenderState_StencilEnable), 1u) << i;
            EXPECT_EQ(state.GetValue(eRenderState_ColorWrite), 0u) << i;
            EXPECT_EQ(state.GetValue(eRenderState_ZWrite), 0u) << i;
        }
    }
}

TEST(DeferredLightStencil, DepthLimitMarksOnlyNearerPixels) {
    const bool groups[1] = {true};
    struct Case {
        float mDepthLimit;
        uint32_t mZEnable;
        uint32_t mZFunc;
    };
    // A limit above zero switches the depth test on with GreaterEqual, which passes where the
    // limit is at or behind the stored depth. Zero counts as no limit, just like a negative value.
    const Case cases[] = {
        {0.75f, 1, eRenderCompare_GreaterEqual},
        {-1.0f, 0, eRenderCompare_LessEqual},   // the default function, unused
        {0.0f, 0, eRenderCompare_LessEqual},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mDepthLimit);
        const LightStencilMarks marks = PlanLightStencilMarks(groups, 1, 1, c.mDepthLimit);
        ASSERT_EQ(marks.mCount, 1);
        EXPECT_EQ(marks.mStates[0].GetValue(eRenderState_ZEnable), c.mZEnable);
        EXPECT_EQ(marks.mStates[0].GetValue(eRenderState_ZFunc), c.mZFunc);
    }
}

TEST(DeferredLightStencil, ClearCascadeKeepsTheRecordsStencilTest) {
    // Blending and the Equal test on 0x80 are set so that the comparison shows they survive, while
    // Greater is there to be replaced by LessEqual.
    K3RenderStateBlock record = K3RenderStateBlock::kDefault;
    record.SetValue(eRenderState_StencilEnable, 1);
    record.SetValue(eRenderState_StencilFunc, eRenderCompare_Equal);
    record.SetValue(eRenderState_StencilRef, 0x80);
    record.SetValue(eRenderState_StencilMask, 0x80);
    record.SetValue(eRenderState_ZFunc, eRenderCompare_Greater);
    record.SetValue(eRenderState_BlendEnable, 1);

    K3RenderStateBlock expected = record;
    expected.SetValue(eRenderState_ColorWrite, 0);
    expected.SetValue(eRenderState_StencilWriteMask, 0x80);
    expected.SetValue(eRenderState_StencilPass, eStencilOp_Zero);
    expected.SetValue(eRenderState_ZFunc, eRenderCompare_LessEqual);
    // Compares whole blocks, so a change to a state not listed above fails as well.
    EXPECT_EQ(MakeClearCascadeStencilState(record), expected);
}

TEST(DeferredLightDraws, FeaturesFollowDeviceAndFrame) {
    struct Case {
        DeferredLightFrameOptions mOptions;
        uint32_t mFeatures;
    };
    // The second and third options lead to the same bit, 0x8000, so all four together give 0x1000
    // | 0x8000 | 0x2000 = 0xB000.
    const Case cases[] = {
        {{false, false, false, false}, 0},
        {{true, false, false, false}, 0x1000},
        {{false, true, false, false}, 0x8000},
        {{false, false, true, false}, 0x8000},
        {{false, false, false, true}, 0x2000},
        {{true, true, true, true}, 0xB000},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GetDeferredLightFeatures(c.mOptions), c.mFeatures) << std::hex << c.mFeatures;
}

TEST(DeferredLightDraws, IntensityHalvedOnSceneColourButNotForProjectedSpots) {
    struct Case {
        int32_t mLightType;
        bool mbHighQuality;
        float mIntensity;
    };
    // Types 5 and 6 keep the full 3.0 even without high quality; type 4 sits just below them and
    // is halved.
    const Case cases[] = {{0, false, 1.5f}, {0, true, 3.0f}, {5, false, 3.0f}, {6, false, 3.0f}, {4, false, 1.5f}};
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(GetDeferredLightIntensity(3.0f, c.mLightType, c.mbHighQuality), c.mIntensity)
            << c.mLightType << " " << c.mbHighQuality;
}

TEST(DeferredLightDraws, PrimitivesOfGridAndFullScreenQuad) {
    struct Case {
        uint32_t mCells;
        uint16_t mType;
        uint32_t mCount;
        uint32_t mMaxIndex;
    };
    // Zero cells selects the full-screen strip of four vertices. Otherwise n cells give 2n
    // triangles over 4n vertices, so 7 cells end at index 27.
    const Case cases[] = {
        {0, ePrimitive_TriangleStrip, 2, 3},
        {1, ePrimitive_TriangleList, 2, 3},
        {7, ePrimitive_TriangleList, 14, 27},
        {200, ePrimitive_TriangleList, 400, 799},
    };
    for (const Case& c : cases) {
        const DeferredLightPrimitives primitives = GetDeferredLightPrimitives(c.mCells);
        EXPECT_EQ(primitives.mPrimitiveType, c.mType) << c.mCells;
        EXPECT_EQ(primitives.mPrimitiveCount, c.mCount) << c.mCells;
        EXPECT_EQ(primitives.mMaxVertexIndex, c.mMaxIndex) << c.mCells;
    }
}
