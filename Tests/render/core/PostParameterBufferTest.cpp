// The post-effect constants block for given inputs: every one of its 184
// floats against blocks worked out by hand.

#include "GameEngine/render/core/PostParameterBuffer.h"

#include "GameEngine/render/core/EffectParameters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>
#include <vector>

namespace {

using PostBlock = std::array<float, kPostBlockFloats>;

// Zero but for the members whose default is not: both tints (0, 0, 0, 1),
// the white points and the screen-space depth scale 1.
PostBlock DefaultPostBlock() {
    PostBlock block{};
    block[67] = 1.0f;   // sVignetteTint.w
    block[71] = 1.0f;   // sRadialBlurTint.w
    for (const int32_t i : {148, 149, 150, 151, 152, 153, 154, 155, 161})
        block[size_t(i)] = 1.0f;
    return block;
}

TEST(FillPostParameterBuffer, WritesTheBlockForTheInputs) {
    struct Case {
        const char* mName;
        K3PostEffectInputs mInputs;
        std::vector<std::pair<int32_t, float>> mChanged;   // floats that differ from the defaults
    };
    K3PostEffectInputs focused;
    focused.mDepthOfFieldNear = 10.0f;
    focused.mDepthOfFieldFar = 50.0f;
    focused.mAutoFocusNear = 2.0f;
    focused.mNearRamp = 5.0f;
    focused.mFarRamp = 20.0f;
    focused.mFarClip = 100.0f;
    focused.mViewWidth = 1000;
    focused.mViewHeight = 500;
    K3PostEffectInputs widened = focused;
    widened.mbFOVAdjust = true;
    widened.mFocalFactor = 0.5f;
    K3PostEffectInputs narrowFocal = widened;
    narrowFocal.mFocalFactor = 0.0001f;   // held at 0.001

    const std::vector<std::pair<int32_t, float>> offsets1000x500 = {
        {0, -0.0005f}, {1, -0.001f}, {2, 0.0005f}, {3, 0.001f},
        {4, -0.002f},  {5, -0.004f}, {6, 0.002f},  {7, 0.004f},
        {8, 0.008f},   {9, 0.016f},  {10, -0.004f}, {11, -0.008f},
    };
    auto with = [&](std::vector<std::pair<int32_t, float>> rest) {
        std::vector<std::pair<int32_t, float>> all = offsets1000x500;
        all.insert(all.end(), rest.begin(), rest.end());
        return all;
    };
    const Case cases[] = {
        {"quad at depth 0.25, far 100, 800 x 400",
         MakeQuadPostEffectInputs(100.0f, 800, 400, 0.25f),
         {{0, -0.000625f}, {1, -0.00125f}, {2, 0.000625f}, {3, 0.00125f},
          {4, -0.0025f},   {5, -0.005f},   {6, 0.0025f},   {7, 0.005f},
          {8, 0.01f},      {9, 0.02f},     {10, -0.005f},  {11, -0.01f},
          {43, 0.25f}, {161, 0.0f},
          // Ramps of zero held at 1e-6.
          {46, 1e8f}, {47, 1e8f}}},
        {"quad at depth 0 keeps the screen-space depth; far 0",
         MakeQuadPostEffectInputs(0.0f, 1000, 500, 0.0f), offsets1000x500},
        {"focus distances over the far clip", focused,
         with({{44, 0.12f}, {45, 0.5f}, {46, 20.0f}, {47, 5.0f}})},
        {"ramps over the focal factor", widened,
         with({{44, 0.12f}, {45, 0.5f}, {46, 40.0f}, {47, 10.0f}})},
        {"focal factor held at 0.001", narrowFocal,
         with({{44, 0.12f}, {45, 0.5f}, {46, 20000.0f}, {47, 5000.0f}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        PostBlock expected = DefaultPostBlock();
        // sFxaaConsole360ConstDir is the same for every input.
        const float constDir[4] = {1.0f, -1.0f, 0.25f, -0.25f};
        std::copy(constDir, constDir + 4, expected.begin() + 12);
        for (const auto& [index, value] : c.mChanged)
            expected[size_t(index)] = value;
        PostBlock block;
        block.fill(-7.0f);
        FillPostParameterBuffer(block.data(), c.mInputs);
        for (size_t i = 0; i < block.size(); ++i)
            EXPECT_FLOAT_EQ(expected[i], block[i]) << "float " << i;
    }
}

TEST(FillPostParameterBuffer, ZeroSizeGivesInfiniteOffsets) {
    PostBlock block{};
    FillPostParameterBuffer(block.data(), MakeQuadPostEffectInputs(1.0f, 0, 0, 0.0f));
    EXPECT_TRUE(std::isinf(block[0]) && block[0] < 0);
    EXPECT_TRUE(std::isinf(block[6]) && block[6] > 0);
}

TEST(FillPostParameterBuffer, OffsetsAreThoseOfTheParameterTable) {
    const std::pair<const char*, uint32_t> members[] = {
        {"sFxaaConsoleRcpFrameOpt", ePost_FxaaRcpFrameOpt},
        {"sFxaaConsoleRcpFrameOpt2", ePost_FxaaRcpFrameOpt2},
        {"sFxaaConsole360RcpFrameOpt2", ePost_Fxaa360RcpFrameOpt2},
        {"sFxaaConsole360ConstDir", ePost_Fxaa360ConstDir},
        {"sScreenSpaceDepthOffset", ePost_ScreenSpaceDepthOffset},
        {"sDepthOfFieldNear", ePost_DepthOfFieldNear},
        {"sDepthOfFieldFar", ePost_DepthOfFieldFar},
        {"sDepthOfFieldNearRamp", ePost_DepthOfFieldNearRamp},
        {"sDepthOfFieldFarRamp", ePost_DepthOfFieldFarRamp},
        {"sScreenSpaceDepthScale", ePost_ScreenSpaceDepthScale},
    };
    for (const auto& [name, offset] : members) {
        const int32_t index = FindEffectBufferMember(name);
        ASSERT_GE(index, 0) << name;
        EXPECT_EQ(11, GetEffectBufferMember(index).mBufferId) << name;
        EXPECT_EQ(offset, GetEffectBufferMember(index).mOffset) << name;
    }
    EXPECT_EQ(kPostBlockFloats, GetEffectParameterInfo(11).mSizeInFloats);
}

} // namespace
