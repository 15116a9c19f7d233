// The built-in render targets per quality level and float-target flag:
// format kind and scales as the table lists them, sizes over a viewport
// worked out by hand, the frame-wide targets and the effect parameters.

#include "GameEngine/render/core/RenderTargetDescriptions.h"

#include "GameEngine/core/LinearHeap.h"
#include "GameEngine/render/core/RenderFrame.h"
#include "GameEngine/render/core/RenderTargetPool.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

namespace {

// Checks the built-in render target table, the size arithmetic over its scales, and the sizes a
// frame's target usage reports for whole sets. The table is shared state chosen by a quality level
// and a float flag; a test sets the flag, rebuilds the table, then looks descriptors up by id.
// Several tests read the table without building it, so each fixture test leaves it at level 0 with
// float targets. The later tests build on the same scales, first for one target and then for a
// pass with several.
class RenderTargetDescriptionsTest : public ::testing::Test {
protected:
    void TearDown() override {
        SetFloatingPointRenderTargets(true);
        BuildRenderTargetTable(0);
    }
};

TEST_F(RenderTargetDescriptionsTest, KindAndScalesFollowTheLevelAndFloatFlag) {
    struct Case {
        int32_t mLevel;
        bool mbFloat;
        int32_t mId;
        const char* mpName;
        int32_t mKind;
        float mWidthScale, mHeightScale;
    };
    // The scales apply per axis, so a "Quarter" target has 0.5 by 0.5, a quarter of the area. The
    // two rows for id 1 differ only in the float flag and so isolate its effect: kind 4 with it,
    // kind 1 without. Ids 31 and 35 appear twice because their scales also change between the two
    // configurations.
    const Case cases[] = {
        {1, true, 7, "eRenderTargetID_LinearDepth", 9, 1.0f, 1.0f},
        {0, false, 7, "eRenderTargetID_LinearDepth", 10, 1.0f, 1.0f},
        {1, true, 1, "eRenderTargetID_BackBufferHDR", 4, 1.0f, 1.0f},
        {1, false, 1, "eRenderTargetID_BackBufferHDR", 1, 1.0f, 1.0f},
        {1, true, 22, "eRenderTargetID_GlowBlur2x", 4, 0.25f, 0.25f},
        {1, true, 24, "eRenderTargetID_GlowBlur4x", 4, 0.0625f, 0.0625f},
        {0, false, 23, "eRenderTargetID_GlowBlur3x", 1, 0.125f, 0.125f},
        {1, true, 9, "eRenderTargetID_LinearDepthExtruded", 9, 1.0f, 1.0f},
        {1, true, 12, "eRenderTargetID_DepthBufferQuarter", 9, 0.5f, 0.5f},
        {0, true, 13, "eRenderTargetID_LinearDepthQuarter", 10, 0.5f, 0.5f},
        {1, true, 15, "eRenderTargetID_OutlineSrcQuarter", 9, 0.5f, 0.5f},
        {0, false, 15, "eRenderTargetID_OutlineSrcQuarter", 1, 0.5f, 0.5f},
        {1, true, 31, "eRenderTargetID_NewDofNearH", 1, 0.25f, 0.5f},
        {1, true, 32, "eRenderTargetID_NewDofNearV", 1, 0.25f, 0.25f},
        {1, true, 33, "eRenderTargetID_NewDofFarH1x", 1, 0.25f, 0.5f},
        {1, true, 34, "eRenderTargetID_NewDofFarV1x", 1, 0.25f, 0.25f},
        {1, true, 35, "eRenderTargetID_NewDofFarH2x", 1, 0.25f, 0.25f},
        {0, false, 35, "eRenderTargetID_NewDofFarH2x", 1, 0.25f, 0.5f},
        {0, false, 31, "eRenderTargetID_NewDofNearH", 1, 0.5f, 0.5f},
        {0, false, 36, "eRenderTargetID_NewDofFarV2x", 1, 0.25f, 0.25f},
        {0, false, 3, "eRenderTargetID_DepthBuffer", 17, 1.0f, 1.0f},
        {0, false, 20, "eRenderTargetID_BrushOffset", 8, 1.0f, 1.0f},
        {0, false, 19, "eRenderTargetID_OutlineBlur3x", 1, 0.0625f, 0.0625f},
        {0, false, 39, "eRenderTargetID_SMAA_Blend", 1, 1.0f, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.mId) + " at level " + std::to_string(c.mLevel) + (c.mbFloat ? " float" : ""));
        SetFloatingPointRenderTargets(c.mbFloat);
        BuildRenderTargetTable(c.mLevel);
        // Looked up again after each rebuild, so no row relies on a descriptor from an earlier
        // table.
        const RenderTargetDescriptor* const descriptor = GetRenderTargetDescriptor(c.mId);
        ASSERT_NE(nullptr, descriptor);
        EXPECT_STREQ(c.mpName, descriptor->mpName);
        EXPECT_EQ(c.mKind, descriptor->mFormatKind);
        // Exact comparison works for these floats because each listed scale is a power of two and
        // has an exact binary form.
        EXPECT_EQ(c.mWidthScale, descriptor->mWidthScale);
        EXPECT_EQ(c.mHeightScale, descriptor->mHeightScale);
        EXPECT_EQ(1.0f, descriptor->mClearDepth);
        EXPECT_EQ(0, descriptor->mClearStencil);
    }
    // Valid ids run from 0 to one below the count; the id on either side of that range gives null
    // rather than a neighbouring entry.
    EXPECT_EQ(nullptr, GetRenderTargetDescriptor(-1));
    EXPECT_EQ(nullptr, GetRenderTargetDescriptor(eRenderTargetID_BuiltInCount));
}

// Only the quarter back buffer clears to opaque black.
TEST_F(RenderTargetDescriptionsTest, ClearColoursAreTransparentButTheQuarterBackBuffer) {
    for (int32_t id = 0; id < eRenderTargetID_BuiltInCount; ++id) {
        // Dereferenced without a check, so each id below the count must have a descriptor.
        const RenderTargetDescriptor& descriptor = *GetRenderTargetDescriptor(id);
        EXPECT_EQ(id == eRenderTargetID_BackBufferQuarter ? 1.0f : 0.0f, descriptor.mClearColor[3]) << id;
        EXPECT_EQ(0.0f, descriptor.mClearColor[0] + descriptor.mClearColor[1] + descriptor.mClearColor[2]) << id;
    }
}

TEST_F(RenderTargetDescriptionsTest, SizesTruncateHalvePerMipAndNeverVanish) {
    const RenderTargetDescriptor& half = *GetRenderTargetDescriptor(eRenderTargetID_BackBufferQuarter);
    const RenderTargetDescriptor& sixteenth = *GetRenderTargetDescriptor(eRenderTargetID_OutlineBlur3x);
    // Worked sizes: 1280 x 0.5 is 640, and three halvings for mip 3 give 80. A render scale of 0.5
    // multiplies in as well, giving 320. Fractions are dropped: 721 x 0.5 is 360.5 and becomes
    // 360. Results that reach zero are raised to 1, as with 15 / 16, mip 12 of 640, or an empty
    // viewport.
    const struct {
        const RenderTargetDescriptor* mpDescriptor;
        int32_t mWidth, mHeight;
        float mRenderScale;
        int32_t mMip;
        int32_t mExpectedWidth, mExpectedHeight;
    } cases[] = {
        {&half, 1280, 720, 1.0f, 3, 80, 45},
        {&half, 1280, 720, 1.0f, 0, 640, 360},
        {&half, 1280, 720, 0.5f, 0, 320, 180},
        {&half, 1281, 721, 1.0f, 0, 640, 360},
        {&half, 1280, 720, 1.0f, 12, 1, 1},
        {&sixteenth, 1281, 721, 1.0f, 0, 80, 45},
        {&sixteenth, 15, 1, 1.0f, 0, 1, 1},
        {&sixteenth, 0, 0, 1.0f, 0, 1, 1},
    };
    for (const auto& c : cases) {
        int32_t width = 0;
        int32_t height = 0;
        ComputeRenderTargetSize(*c.mpDescriptor, c.mWidth, c.mHeight, c.mRenderScale, c.mMip, width, height);
        EXPECT_EQ(c.mExpectedWidth, width) << c.mWidth << " at mip " << c.mMip;
        EXPECT_EQ(c.mExpectedHeight, height) << c.mHeight << " at mip " << c.mMip;
    }
}

TEST_F(RenderTargetDescriptionsTest, TheFrameWideTargetsArePersistent) {
    // Persistence must not depend on the quality level, so the same id ranges are expected from
    // both tables.
    for (const int32_t level : {0, 1}) {
        BuildRenderTargetTable(level);
        for (int32_t id = 0; id < eRenderTargetID_BuiltInCount; ++id) {
            // Id 9 is the gap between the two ranges, and everything from 14 up is not persistent.
            const bool bPersistent = (id >= 0 && id <= 8) || (id >= 10 && id <= 13);
            EXPECT_EQ(bPersistent, IsPersistentRenderTarget(id)) << id << " at level " << level;
        }
    }
    EXPECT_FALSE(IsPersistentRenderTarget(-1));
    EXPECT_FALSE(IsPersistentRenderTarget(eRenderTargetID_BuiltInCount));
}

TEST(RenderTargetEffectParameters, BuiltInTargetsBindToTheirOwnParameters) {
    // Pairs of target id and parameter index, where -1 means the target has no parameter. Ids 26
    // to 36 map to the id plus 6, but the low ids follow no single offset: 3 gives 26 while 4
    // gives 29 and 7 gives 27.
    const std::pair<int32_t, int32_t> cases[] = {
        {0, 24},  {1, 25},  {2, -1},  {3, 26},  {4, 29},  {5, 30},  {6, -1},  {7, 27},  {8, 28},  {9, -1},
        {10, 31}, {11, -1}, {25, -1}, {26, 32}, {27, 33}, {28, 34}, {29, 35}, {30, 36}, {31, 37}, {32, 38},
        {33, 39}, {34, 40}, {35, 41}, {36, 42}, {37, -1}, {39, -1}, {40, -1}, {-1, -1},
    };
    for (const auto& [target, parameter] : cases)
        EXPECT_EQ(GetRenderTargetEffectParameter(target), parameter) << target;
}

// A set's size is the largest of its colour targets at their mips and its
// depth target; a pass without a known target takes the window's.
TEST_F(RenderTargetDescriptionsTest, PassesTakeTheSizeOfTheirTargets) {
    LinearHeap heap(4096);
    K3RenderTargetUsage usage(heap, 1280, 720);
    // The only temporary added, which is why temporary + 1 serves below as an id that nobody owns.
    const int32_t temporary = usage.AddTemporary(eRenderTargetUsage_ShadowMap16, 512, 256, RenderClearValues());
    // Fills colour slots from 0 upward and gives each the same mip through mSlice. The depth
    // target gets no mip.
    const auto set = [](std::initializer_list<int32_t> colors, int32_t depth, int32_t mip = 0) {
        RenderTargetSet targets;
        int32_t slot = 0;
        for (const int32_t id : colors) {
            targets.mColor[slot].mSlice = mip;
            // The slot advances only here, after mSlice was written, so both fields land in the
            // same slot.
            targets.mColor[slot++].mId = id;
        }
        targets.mDepthId = depth;
        return targets;
    };
    // GlowBlur1x is half size, so 1280x720 gives 640x360, and mip 2 gives 160x90. With no known
    // target the two queries differ: the set's own size is 0x0, while the pass falls back to the
    // 1280x720 window.
    const struct {
        const char* mName;
        RenderTargetSet mTargets;
        int32_t mSetWidth, mSetHeight;   // GetSetSize
        int32_t mWidth, mHeight;         // a pass's size
    } cases[] = {
        {"glow blur", set({eRenderTargetID_GlowBlur1x}, -1), 640, 360, 640, 360},
        {"the largest wins", set({eRenderTargetID_GlowBlur2x, eRenderTargetID_BackBuffer}, 3), 1280, 720, 1280, 720},
        {"mips of colour targets", set({eRenderTargetID_GlowBlur1x}, -1, 2), 160, 90, 160, 90},
        {"depth only", set({}, eRenderTargetID_DepthBufferQuarter), 640, 360, 640, 360},
        {"temporary", set({}, temporary), 512, 256, 512, 256},
        {"temporary at mip 1", set({temporary}, -1, 1), 256, 128, 256, 128},
        {"none", set({}, -1), 0, 0, 1280, 720},
        {"an unknown id", set({temporary + 1}, -1), 0, 0, 1280, 720},
    };
    for (const auto& c : cases) {
        // Starts at -1 because 0 is a valid expected result; an output left unwritten would then
        // show.
        int32_t width = -1;
        int32_t height = -1;
        usage.GetSetSize(c.mTargets, width, height);
        EXPECT_EQ(c.mSetWidth, width) << c.mName;
        EXPECT_EQ(c.mSetHeight, height) << c.mName;
        usage.GetTargetSize(c.mTargets, width, height);
        EXPECT_EQ(c.mWidth, width) << c.mName;
        EXPECT_EQ(c.mHeight, height) << c.mName;
    }
    int32_t width = 0;
    int32_t height = 0;
    // For a single target, an absent or unknown id is reported by the return value, not by a
    // fallback size.
    EXPECT_FALSE(usage.GetSize(-1, 0, width, height));
    EXPECT_FALSE(usage.GetSize(temporary + 1, 0, width, height));
    ASSERT_TRUE(usage.GetSize(eRenderTargetID_BackBufferQuarter, 3, width, height));
    EXPECT_EQ(80, width);
    EXPECT_EQ(45, height);
}

} // namespace
