// The built-in render targets per quality level: usage and size over a
// back buffer, worked out by hand, and which targets the scene passes fill.

#include "GameEngine/render/core/RenderTargetDescriptions.h"

#include "GameEngine/core/LinearHeap.h"
#include "GameEngine/render/core/RenderFrame.h"
#include "GameEngine/render/core/RenderTargetPool.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

namespace {

class RenderTargetDescriptionsTest : public ::testing::Test {
protected:
    void TearDown() override { BuildRenderTargetDescriptions(0); }
};

TEST_F(RenderTargetDescriptionsTest, UsageAndSizeFollowTheLevel) {
    struct Case {
        int32_t mLevel;
        int32_t mId;
        const char* mpName;
        int32_t mUsage;
        int32_t mWidth, mHeight;   // over 1280 x 720
    };
    const Case cases[] = {
        {0, 0, "BackBuffer", eRenderTargetUsage_RGBA8, 1280, 720},
        {0, 1, "BackBufferHDR", eRenderTargetUsage_RGBA16F, 1280, 720},
        {1, 1, "BackBufferHDR", eRenderTargetUsage_RGBA8, 1280, 720},
        {0, 3, "DepthBuffer", eRenderTargetUsage_DepthStencil, 1280, 720},
        {0, 7, "LinearDepth", eRenderTargetUsage_LinearDepth, 1280, 720},
        {0, 10, "Occlusion", eRenderTargetUsage_RGBA8, 1280, 720},
        {2, 10, "Occlusion", eRenderTargetUsage_RGBA8, 640, 360},
        {0, 11, "BackBufferQuarter", eRenderTargetUsage_RGBA16F, 640, 360},
        {1, 11, "BackBufferQuarter", eRenderTargetUsage_RGBA8, 640, 360},
        {0, 19, "OutlineBlur3x", eRenderTargetUsage_RGBA8, 160, 90},
        {0, 20, "BrushOffset", eRenderTargetUsage_RG16F, 1280, 720},
        {0, 24, "GlowBlur4x", eRenderTargetUsage_RGBA8, 80, 45},
        {0, 30, "NewDepthOfFieldHalf", eRenderTargetUsage_RGBA16F, 640, 360},
        {0, 35, "NewDofFarH2x", eRenderTargetUsage_RGBA16F, 320, 180},
        {1, 35, "NewDofFarH2x", eRenderTargetUsage_RGBA8, 320, 180},
        {1, 30, "NewDepthOfFieldHalf", eRenderTargetUsage_RGBA16F, 640, 360},
        {0, 39, "SMAA_Blend", eRenderTargetUsage_RGBA8, 1280, 720},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.mId) + " at level " + std::to_string(c.mLevel));
        BuildRenderTargetDescriptions(c.mLevel);
        const RenderTargetDescription* const description = GetRenderTargetDescription(c.mId);
        ASSERT_NE(nullptr, description);
        EXPECT_STREQ(c.mpName, description->mpName);
        EXPECT_EQ(c.mUsage, description->mUsage);
        int32_t width = 0;
        int32_t height = 0;
        GetRenderTargetSize(*description, 1280, 720, width, height);
        EXPECT_EQ(c.mWidth, width);
        EXPECT_EQ(c.mHeight, height);
    }
    EXPECT_EQ(nullptr, GetRenderTargetDescription(-1));
    EXPECT_EQ(nullptr, GetRenderTargetDescription(eRenderTargetID_BuiltInCount));
}

TEST_F(RenderTargetDescriptionsTest, SizesRoundUpAndNeverVanish) {
    BuildRenderTargetDescriptions(0);
    const RenderTargetDescription& glow = *GetRenderTargetDescription(eRenderTargetID_GlowBlur4x);   // a sixteenth
    const struct {
        int32_t mWidth, mHeight, mExpectedWidth, mExpectedHeight;
    } cases[] = {{1281, 721, 81, 46}, {16, 16, 1, 1}, {15, 1, 1, 1}, {0, 0, 1, 1}};
    for (const auto& c : cases) {
        int32_t width = 0;
        int32_t height = 0;
        GetRenderTargetSize(glow, c.mWidth, c.mHeight, width, height);
        EXPECT_EQ(c.mExpectedWidth, width) << c.mWidth;
        EXPECT_EQ(c.mExpectedHeight, height) << c.mHeight;
    }
}

TEST_F(RenderTargetDescriptionsTest, TheScenePassesFillTheFrameTargets) {
    for (const int32_t level : {0, 1}) {
        BuildRenderTargetDescriptions(level);
        for (int32_t id = 0; id < eRenderTargetID_BuiltInCount; ++id) {
            const bool bScene = (id >= 0 && id <= 8) || (id >= 10 && id <= 13);
            EXPECT_EQ(bScene, IsSceneFilledTarget(id)) << id << " at level " << level;
        }
    }
    EXPECT_FALSE(IsSceneFilledTarget(-1));
    EXPECT_FALSE(IsSceneFilledTarget(eRenderTargetID_BuiltInCount));
}

// A pass's target size: its first colour target's, else its depth
// target's; a custom target's own; the window's without targets.
TEST_F(RenderTargetDescriptionsTest, PassesTakeTheSizeOfTheirTargets) {
    BuildRenderTargetDescriptions(0);
    LinearHeap heap(4096);
    RenderTargetUsage usage(heap, 1280, 720);
    const int32_t custom = usage.AddCustomTarget(eRenderTargetUsage_ShadowMap16, 512, 256, RenderClearValues());
    const auto set = [](std::initializer_list<int32_t> colors, int32_t depth) {
        RenderTargetSet targets;
        int32_t slot = 0;
        for (const int32_t id : colors)
            targets.mColor[slot++].mId = id;
        targets.mDepthId = depth;
        return targets;
    };
    const struct {
        const char* mName;
        RenderTargetSet mTargets;
        int32_t mWidth, mHeight;
    } cases[] = {
        {"glow blur", set({eRenderTargetID_GlowBlur1x}, -1), 640, 360},
        {"the first colour target decides", set({eRenderTargetID_GlowBlur2x, eRenderTargetID_BackBuffer}, 3), 320, 180},
        {"depth only", set({}, eRenderTargetID_DepthBufferQuarter), 640, 360},
        {"custom", set({}, custom), 512, 256},
        {"none", set({}, -1), 1280, 720},
        {"an unknown id", set({custom + 1}, -1), 1280, 720},
    };
    for (const auto& c : cases) {
        int32_t width = 0;
        int32_t height = 0;
        usage.GetTargetSize(c.mTargets, width, height);
        EXPECT_EQ(c.mWidth, width) << c.mName;
        EXPECT_EQ(c.mHeight, height) << c.mName;
    }
}

} // namespace
