// The post-effect, brush and scene constant blocks for given inputs: every
// one of the post block's 184 floats against blocks worked out by hand, the
// tone-curve coefficients taken from the tone curve's own builder.

#include "GameEngine/render/core/PostParameterBuffer.h"

#include "GameEngine/core/FrameTimer.h"
#include "GameEngine/render/core/EffectParameters.h"
#include "GameEngine/render/core/SceneParameterBuffer.h"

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

// The frame timer's step, for the motion-blur scale; restored afterwards.
class FrameStep {
public:
    // The timer is reset first, so the step does not depend on what an earlier test left in this
    // global state.
    explicit FrameStep(float seconds) {
        FrameTimer::Reset();
        FrameTimer::UpdateWithElapsed(seconds);
    }
    // The timer goes back to its reset state and not to a saved step, so when an inner FrameStep
    // ends, an outer one has lost its step too.
    ~FrameStep() { FrameTimer::Reset(); }
};

// What a fresh input record writes whatever the view: the tone curves of
// its settings, tone-map (0, 0, 0, 1), levels held 1e-6 apart (scale 1e6),
// levels intensity 1 / 0.01, the radial blur's equal radii held 1e-6 apart,
// the centre blur weight of radius 0, and motion-blur scale 1 at 60 frames
// a second.
PostBlock FreshPostBlock() {
    // The tests lay their own differences over this block. Float 159 holds for a step of 1/60
    // second, so a test that compares against the whole block must keep such a FrameStep alive
    // while it fills.
    PostBlock block = DefaultPostBlock();
    const K3PostEffectInputs fresh;
    block[19] = 1.0f;
    ToneCurve curve;
    // The curve comes from the builder itself, so these floats test where the coefficients land in
    // the block and not the curve arithmetic.
    BuildToneCurve(curve, fresh.mToneCurve);
    // The near curve has its toe at 20 and its shoulder at 24, the far curve at 28 and 32. One
    // curve serves both, so the near and far settings of a fresh record must build the same
    // coefficients.
    for (const uint32_t toe : {20u, 28u}) {
        for (size_t k = 0; k < 4; ++k) {
            block[toe + k] = curve.mSegments[0][k];
            // The shoulder is stored as its difference from the toe, so toe plus shoulder gives
            // the second segment back.
            block[toe + 4 + k] = curve.mSegments[1][k] - curve.mSegments[0][k];
        }
    }
    block[36] = block[37] = curve.mSplit;
    RgbToneCurve rgb;
    BuildRgbToneCurve(rgb, fresh.mRgbToneCurve);
    // The near toe, shoulder and cutoffs start at 76, 92 and 108, the far ones at 116, 132 and
    // 112. Both cutoff groups lie between the near shoulder and the far toe, so the far offsets
    // are not the near ones plus a constant.
    for (const uint32_t toe : {76u, 116u}) {
        const uint32_t shoulder = toe == 76 ? 92 : 132;
        const uint32_t cutoffs = toe == 76 ? 108 : 112;
        for (size_t c = 0; c < 3; ++c) {
            for (size_t k = 0; k < 4; ++k) {
                // The coefficients are stored transposed: each group of four floats holds
                // coefficient k for the three channels, and its fourth float stays 0. Channel 1,
                // coefficient 2 of the near toe lands at 76 + 8 + 1 = 85, and its shoulder partner
                // at 92 + 8 + 1 = 101.
                block[toe + 4 * k + c] = rgb.mChannels[c].mSegments[0][k];
                block[shoulder + 4 * k + c] = rgb.mChannels[c].mSegments[1][k] - rgb.mChannels[c].mSegments[0][k];
            }
            block[cutoffs + c] = rgb.mChannels[c].mSplit;
        }
    }
    // Float 41 stays 0 beside this scale. The adder is minus the black point times the scale, so
    // that holds for a black point of 0.
    block[40] = 1e6f;
    block[42] = 100.0f;
    block[73] = 1e6f;
    block[159] = 1.0f;
    // A radius of 0 still gives one weight, the peak of the density: 1 / (3 * sqrt(2 * pi)) =
    // 0.13298. The other seven floats of each group stay 0.
    block[164] = block[172] = 0.13298075f;
    return block;
}

// Each row lists just its differences from the fresh block, yet all the floats are compared, so a
// setting that leaks into a neighbouring float fails here.
TEST(FillPostParameterBuffer, WritesTheBlockForTheInputs) {
    const FrameStep step(1.0f / 60.0f);
    struct Case {
        const char* mName;
        K3PostEffectInputs mInputs;
        std::vector<std::pair<int32_t, float>> mChanged;   // floats that differ from the defaults
    };
    // The focus distances are divided by the far clip: (10 + 2) / 100 = 0.12 with the autofocus
    // offset added to the near one, and 50 / 100 = 0.5. The ramps are inverted, the far clip over
    // the ramp: 100 / 5 = 20 and 100 / 20 = 5.
    K3PostEffectInputs focused;
    focused.mDepthOfFieldNear = 10.0f;
    focused.mDepthOfFieldFar = 50.0f;
    focused.mAutoFocusNear = 2.0f;
    focused.mNearRamp = 5.0f;
    focused.mFarRamp = 20.0f;
    focused.mFarClip = 100.0f;
    focused.mViewWidth = 1000;
    focused.mViewHeight = 500;
    // With the adjustment on, the focal factor multiplies the ramps in the divisor: 100 / (5 *
    // 0.5) = 40 and 100 / (20 * 0.5) = 10. The focus distances stay at 0.12 and 0.5.
    K3PostEffectInputs widened = focused;
    widened.mbFOVAdjust = true;
    widened.mFocalFactor = 0.5f;
    // The floor gives 100 / (5 * 0.001) = 20000 for the near ramp. Without it the factor 0.0001
    // would give 200000.
    K3PostEffectInputs narrowFocal = widened;
    narrowFocal.mFocalFactor = 0.0001f;   // held at 0.001

    // One texel is 1 / 1000 = 0.001 across and 1 / 500 = 0.002 down. Floats 0 to 3 are half a
    // texel either way, 4 to 7 two texels either way, 8 and 9 eight texels, and 10 and 11 minus
    // four.
    const std::vector<std::pair<int32_t, float>> offsets1000x500 = {
        {0, -0.0005f}, {1, -0.001f}, {2, 0.0005f}, {3, 0.001f},
        {4, -0.002f},  {5, -0.004f}, {6, 0.002f},  {7, 0.004f},
        {8, 0.008f},   {9, 0.016f},  {10, -0.004f}, {11, -0.008f},
    };
    // The row's own entries go after the shared offsets. The entries are applied in order, so a
    // later one for the same index would win.
    auto with = [&](std::vector<std::pair<int32_t, float>> rest) {
        std::vector<std::pair<int32_t, float>> all = offsets1000x500;
        all.insert(all.end(), rest.begin(), rest.end());
        return all;
    };
    // A quad depth other than 0 goes into float 43 and sets the depth scale, float 161, to 0,
    // while depth 0 leaves the scale at 1. Ramps held at 1e-6 give 100 / 1e-6 = 1e8. In the row
    // with far clip 0 the same division gives 0, so that row needs no entries for 46 and 47.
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
        PostBlock expected = FreshPostBlock();
        // sFxaaConsole360ConstDir is the same for every input.
        const float constDir[4] = {1.0f, -1.0f, 0.25f, -0.25f};
        std::copy(constDir, constDir + 4, expected.begin() + 12);
        // These come last because they must override the defaults, as float 161 does in the first
        // row, where 1 becomes 0.
        for (const auto& [index, value] : c.mChanged)
            expected[size_t(index)] = value;
        PostBlock block;
        // The value -7 occurs nowhere in the expected blocks. A float that the fill leaves alone
        // therefore shows up, even one that should hold 0.
        block.fill(-7.0f);
        FillPostParameterBuffer(block.data(), c.mInputs);
        // EXPECT_FLOAT_EQ allows four units in the last place, so one comparison suits offsets
        // near 0.0005 and scales of 1e8 alike.
        for (size_t i = 0; i < block.size(); ++i)
            EXPECT_FLOAT_EQ(expected[i], block[i]) << "float " << i;
    }
}

TEST(FillPostParameterBuffer, ZeroSizeGivesInfiniteOffsets) {
    PostBlock block{};
    // The view size has no floor, unlike the ramps, and a float division by zero gives infinity
    // with the sign of the dividend. Float 0 holds a negative half texel and float 6 a positive
    // two texels, so both signs are seen.
    FillPostParameterBuffer(block.data(), MakeQuadPostEffectInputs(1.0f, 0, 0, 0.0f));
    EXPECT_TRUE(std::isinf(block[0]) && block[0] < 0);
    EXPECT_TRUE(std::isinf(block[6]) && block[6] > 0);
}

// The fill functions write through the enum offsets, while the parameter table describes the same
// members by name. This test ties the two together, so a member moved in one place must be moved
// in the other.
TEST(ParameterBlocks, OffsetsAreThoseOfTheParameterTable) {
    const struct {
        const char* name;
        int32_t buffer;
        uint32_t offset;
    } members[] = {
        {"sFxaaConsoleRcpFrameOpt", 11, ePost_FxaaRcpFrameOpt},
        {"sFxaaConsoleRcpFrameOpt2", 11, ePost_FxaaRcpFrameOpt2},
        {"sFxaaConsole360RcpFrameOpt2", 11, ePost_Fxaa360RcpFrameOpt2},
        {"sFxaaConsole360ConstDir", 11, ePost_Fxaa360ConstDir},
        {"sTonemapParams", 11, ePost_TonemapParams},
        {"sTonemapToeCoeff", 11, ePost_TonemapToeCoeff},
        {"sTonemapShoulderCoeff", 11, ePost_TonemapShoulderCoeff},
        {"sTonemapFarToeCoeff", 11, ePost_TonemapFarToeCoeff},
        {"sTonemapFarShoulderCoeff", 11, ePost_TonemapFarShoulderCoeff},
        {"sTonemapCutoff", 11, ePost_TonemapCutoff},
        {"sTonemapFarCutoff", 11, ePost_TonemapFarCutoff},
        {"sBloomThreshold", 11, ePost_BloomThreshold},
        {"sBloomIntensity", 11, ePost_BloomIntensity},
        {"sLevelScalar", 11, ePost_LevelScalar},
        {"sLevelAdder", 11, ePost_LevelAdder},
        {"sLevelIntensity", 11, ePost_LevelIntensity},
        {"sScreenSpaceDepthOffset", 11, ePost_ScreenSpaceDepthOffset},
        {"sDepthOfFieldNear", 11, ePost_DepthOfFieldNear},
        {"sDepthOfFieldFar", 11, ePost_DepthOfFieldFar},
        {"sDepthOfFieldNearRamp", 11, ePost_DepthOfFieldNearRamp},
        {"sDepthOfFieldFarRamp", 11, ePost_DepthOfFieldFarRamp},
        {"sDepthOfFieldNearMax", 11, ePost_DepthOfFieldNearMax},
        {"sDepthOfFieldFarMax", 11, ePost_DepthOfFieldFarMax},
        {"sDepthOfFieldVignetteMax", 11, ePost_DepthOfFieldVignetteMax},
        {"sDofResolutionFraction", 11, ePost_DofResolutionFraction},
        {"sDofNearBlurRadiusPixels", 11, ePost_DofNearBlurRadiusPixels},
        {"sDofInvNearBlurRadiusPixels", 11, ePost_DofInvNearBlurRadiusPixels},
        {"sZRange", 11, ePost_ZRange},
        {"sDofMaxCocRadiusPixels", 11, ePost_DofMaxCocRadiusPixels},
        {"sDofFarRadiusRescale", 11, ePost_DofFarRadiusRescale},
        {"sDofDebug", 11, ePost_DofDebug},
        {"sDofNearBlurryPlaneZ", 11, ePost_DofNearBlurryPlaneZ},
        {"sDofNearSharpPlaneZ", 11, ePost_DofNearSharpPlaneZ},
        {"sDofFarSharpPlaneZ", 11, ePost_DofFarSharpPlaneZ},
        {"sDofFarBlurryPlaneZ", 11, ePost_DofFarBlurryPlaneZ},
        {"sDofNearScale", 11, ePost_DofNearScale},
        {"sDofFarScale", 11, ePost_DofFarScale},
        {"sVignetteTint", 11, ePost_VignetteTint},
        {"sRadialBlurTint", 11, ePost_RadialBlurTint},
        {"sRadialBlurInRadius", 11, ePost_RadialBlurInRadius},
        {"sRadialBlurInvDeltaRadius", 11, ePost_RadialBlurInvDeltaRadius},
        {"sRadialBlurIntensity", 11, ePost_RadialBlurIntensity},
        {"sRadialBlurScale", 11, ePost_RadialBlurScale},
        {"sTonemapRGBToeCoeffs", 11, ePost_TonemapRGBToeCoeffs},
        {"sTonemapRGBShoulderCoeffs", 11, ePost_TonemapRGBShoulderCoeffs},
        {"sTonemapRGBCutoffs", 11, ePost_TonemapRGBCutoffs},
        {"sTonemapRGBFarCutoffs", 11, ePost_TonemapRGBFarCutoffs},
        {"sTonemapRGBFarToeCoeffs", 11, ePost_TonemapRGBFarToeCoeffs},
        {"sTonemapRGBFarShoulderCoeffs", 11, ePost_TonemapRGBFarShoulderCoeffs},
        {"sTonemapRGBWhitePoint", 11, ePost_TonemapRGBWhitePoint},
        {"sTonemapWhitePoint", 11, ePost_TonemapWhitePoint},
        {"sTonemapRGBFarWhitePoint", 11, ePost_TonemapRGBFarWhitePoint},
        {"sTonemapFarWhitePoint", 11, ePost_TonemapFarWhitePoint},
        {"sVignetteStart", 11, ePost_VignetteStart},
        {"sVignetteRange", 11, ePost_VignetteRange},
        {"sVignetteFalloff", 11, ePost_VignetteFalloff},
        {"sMotionBlurScale", 11, ePost_MotionBlurScale},
        {"sMotionBlurIntensity", 11, ePost_MotionBlurIntensity},
        {"sScreenSpaceDepthScale", 11, ePost_ScreenSpaceDepthScale},
        {"sDofFarResolutionFraction", 11, ePost_DofFarResolutionFraction},
        {"sDofCoverageBoost", 11, ePost_DofCoverageBoost},
        {"sGaussianWeights", 11, ePost_GaussianWeights},
        {"sDofFarGaussianWeights", 11, ePost_DofFarGaussianWeights},
        {"sDofFarBlurRadius", 11, ePost_DofFarBlurRadius},
        {"sZNearClip", 11, ePost_ZNearClip},
        {"sBrushNearDetail", 12, eBrush_NearDetail},
        {"sBrushFarDetail", 12, eBrush_FarDetail},
        {"sBrushFar", 12, eBrush_Far},
        {"sBrushInvFar", 12, eBrush_InvFar},
        {"sBrushOutlineThreshold", 12, eBrush_OutlineThreshold},
        {"sBrushOutlineColorThreshold", 12, eBrush_OutlineColorThreshold},
        {"sBrushOutlineFalloff", 12, eBrush_OutlineFalloff},
        {"sBrushOutlineScale", 12, eBrush_OutlineScale},
        {"sBrushNearScale", 12, eBrush_NearScale},
        {"sBrushFarScale", 12, eBrush_FarScale},
        {"sBrushFarRamp", 12, eBrush_FarRamp},
        {"sBrushFarMaxScale", 12, eBrush_FarMaxScale},
        {"sBrushFilterSize", 12, eBrush_FilterSize},
        {"sBrushFilterMax", 12, eBrush_FilterMax},
        {"sBrushOutlineSize", 12, eBrush_OutlineSize},
        {"sBrushFarScaleBoost", 12, eBrush_FarScaleBoost},
        {"sColorPlaneColor", 1, eScene_ColorPlaneColor},
        {"sFogColor", 1, eScene_FogColor},
        {"sShadowColor", 1, eScene_ShadowColor},
        {"sBrushMipBias", 1, eScene_BrushMipBias},
        {"sFogParams", 1, eScene_FogParams},
        {"sHDRRange", 1, eScene_HDRRange},
    };
    for (const auto& m : members) {
        const int32_t index = FindEffectBufferMember(m.name);
        // A name that is not in the table gives a negative index. The assertion ends the test
        // there, before the index is used to read a member.
        ASSERT_GE(index, 0) << m.name;
        EXPECT_EQ(m.buffer, GetEffectBufferMember(index).mBufferId) << m.name;
        EXPECT_EQ(m.offset, GetEffectBufferMember(index).mOffset) << m.name;
    }
    // The sizes must agree as well, since arrays of these constants are what the fill functions
    // write into.
    EXPECT_EQ(kPostBlockFloats, GetEffectParameterInfo(11).mSizeInFloats);
    EXPECT_EQ(kBrushBlockFloats, GetEffectParameterInfo(12).mSizeInFloats);
    EXPECT_EQ(kSceneBlockFloats, GetEffectParameterInfo(1).mSizeInFloats);
}

// Each row changes the fresh record and names the floats it must give.
TEST(FillPostParameterBuffer, SettingsReachTheirFloats) {
    const FrameStep step(1.0f / 60.0f);
    struct Case {
        const char* mName;
        // This is a plain function pointer, so the lambdas in the table cannot capture anything.
        // Each one works on the record it is given.
        void (*mChange)(K3PostEffectInputs&);
        // Just the floats named here are compared. A row says nothing about the rest of the block.
        std::vector<std::pair<int32_t, float>> mExpected;
    };
    const Case cases[] = {
        {"tone map linear: black 0, white 1", [](K3PostEffectInputs&) {},
         {{16, 0.0f}, {17, 0.0f}, {18, 0.0f}, {19, 1.0f}}},
        {"tone map intensity 1", [](K3PostEffectInputs& in) { in.mTonemapIntensity = 1.0f; },
         {{16, 2.0f}, {17, 0.0f}, {18, 0.0f}, {19, 1.0f}}},
        {"tone map linear over black 0.25, white 0.75",
         [](K3PostEffectInputs& in) {
             // The linear map is a scale in float 19 and an offset in 16 to 18: 1 / (0.75 - 0.25)
             // = 2 and -0.25 * 2 = -0.5. The near white point also fills 148 to 151, while the far
             // group from 152 keeps its 1.
             in.mToneCurve.mBlackPoint = 0.25f;
             in.mToneCurve.mWhitePoint = 0.75f;
         },
         {{16, -0.5f}, {17, -0.5f}, {18, -0.5f}, {19, 2.0f},
          {148, 0.75f}, {149, 0.75f}, {150, 0.75f}, {151, 0.75f}, {152, 1.0f}, {155, 1.0f}}},
        {"far white point", [](K3PostEffectInputs& in) { in.mFarToneCurve.mWhitePoint = 3.0f; },
         {{148, 1.0f}, {151, 1.0f}, {152, 3.0f}, {153, 3.0f}, {154, 3.0f}, {155, 3.0f}}},
        {"levels 0.2 to 0.8, intensity 4",
         [](K3PostEffectInputs& in) {
             // The scale is 1 / (0.8 - 0.2), the adder is minus the black point times that scale,
             // and the intensity is stored inverted, 1 / 4 = 0.25.
             in.mLevelsBlackPoint = 0.2f;
             in.mLevelsWhitePoint = 0.8f;
             in.mLevelsIntensity = 4.0f;
         },
         {{40, 1.0f / 0.6f}, {41, -0.2f / 0.6f}, {42, 0.25f}}},
        {"levels points that meet", [](K3PostEffectInputs& in) { in.mLevelsBlackPoint = in.mLevelsWhitePoint = 0.5f; },
         {{40, 1e6f}, {41, -0.5e6f}}},
        {"bloom", [](K3PostEffectInputs& in) { in.mBloomThreshold = 0.7f; in.mBloomIntensity = 2.5f; },
         {{38, 0.7f}, {39, 2.5f}}},
        {"vignette", [](K3PostEffectInputs& in) {
             in.mVignetteTint = Color(0.1f, 0.2f, 0.3f, 0.4f);
             // The block stores the start and the range of the vignette, not its two ends: 0.9 -
             // 0.4 = 0.5 in float 157.
             in.mVignetteCenter = 0.4f;
             in.mVignetteCorners = 0.9f;
             in.mVignetteFalloff = 2.0f;
         },
         {{64, 0.1f}, {65, 0.2f}, {66, 0.3f}, {67, 0.4f}, {156, 0.4f}, {157, 0.5f}, {158, 2.0f}}},
        {"vignette corners inside the centre", [](K3PostEffectInputs& in) {
             // The range 0.3 - 0.6 would be negative, so it is held at 0 while the start keeps its
             // 0.6.
             in.mVignetteCenter = 0.6f;
             in.mVignetteCorners = 0.3f;
         },
         {{156, 0.6f}, {157, 0.0f}}},
        {"radial blur", [](K3PostEffectInputs& in) {
             in.mRadialBlurTint = Color(1.0f, 0.5f, 0.25f, 0.75f);
             // Float 73 is the inverse of the distance between the radii: 1 / (0.7 - 0.2) = 2. The
             // outer radius has no float of its own.
             in.mRadialBlurInnerRadius = 0.2f;
             in.mRadialBlurOuterRadius = 0.7f;
             in.mRadialBlurIntensity = 3.0f;
             in.mRadialBlurScale = 0.5f;
         },
         {{68, 1.0f}, {69, 0.5f}, {70, 0.25f}, {71, 0.75f}, {72, 0.2f}, {73, 2.0f}, {74, 3.0f}, {75, 0.5f}}},
        {"radial blur radii equal", [](K3PostEffectInputs& in) {
             // Equal radii would divide by zero. The distance is held at 1e-6, which gives 1e6.
             in.mRadialBlurInnerRadius = in.mRadialBlurOuterRadius = 0.5f;
         },
         {{72, 0.5f}, {73, 1e6f}}},
        {"motion-blur intensity", [](K3PostEffectInputs& in) { in.mMotionBlurIntensity = 0.3f; },
         {{159, 1.0f}, {160, 0.3f}}},
        {"depth-of-field values copied", [](K3PostEffectInputs& in) {
             // These values arrive with neither scale nor clamp, so the plane depths keep their
             // negative sign.
             in.mNearMax = 0.5f;
             in.mFarMax = 0.75f;
             in.mDofVignetteMax = 0.25f;
             in.mDofResolutionFraction = 0.5f;
             in.mNearBlurRadiusPixels = 5.0f;
             in.mInverseNearBlurRadius = 0.2f;
             in.mDepthRange = 99.5f;
             in.mFarRadiusRescale = 1.0f;
             in.mDofDebug = 1.0f;
             in.mNearBlurryPlaneZ = -1.0f;
             in.mNearSharpPlaneZ = -2.0f;
             in.mFarSharpPlaneZ = -30.0f;
             in.mFarBlurryPlaneZ = -40.0f;
             in.mNearScale = 7.0f;
             in.mFarScale = 8.0f;
             in.mFarResolutionFraction = 1.0f;
             in.mDofCoverageBoost = 0.125f;
             in.mNearClip = 0.5f;
         },
         {{48, 0.5f}, {49, 0.75f}, {50, 0.25f}, {51, 0.5f}, {52, 5.0f}, {53, 0.2f}, {54, 99.5f}, {56, 1.0f},
          {57, 1.0f}, {58, -1.0f}, {59, -2.0f}, {60, -30.0f}, {61, -40.0f}, {62, 7.0f}, {63, 8.0f},
          {162, 1.0f}, {163, 0.125f}, {181, 0.5f}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        // Every row starts from a new record with a far clip of 100 and depth 0, so the changes of
        // one row cannot reach the next.
        K3PostEffectInputs inputs = MakeQuadPostEffectInputs(100.0f, 800, 600, 0.0f);
        c.mChange(inputs);
        PostBlock block;
        FillPostParameterBuffer(block.data(), inputs);
        // The margin is one part in a million plus 1e-7. An expected 1e6 may be off by about 1,
        // and an expected 0 still has the small fixed margin.
        for (const auto& [index, value] : c.mExpected)
            EXPECT_NEAR(value, block[size_t(index)], std::fabs(value) * 1e-6f + 1e-7f) << "float " << index;
    }
}

// The blur weights are the normal density of standard deviation 3 at
// 0 .. radius (values of Python's statistics.NormalDist(0, 3).pdf), at most
// eight of them; a negative radius writes none.
TEST(FillPostParameterBuffer, BlurWeightsFollowTheNormalDensity) {
    // Entry i is exp(-i * i / 18) / (3 * sqrt(2 * pi)). For i = 1 that is 0.94596 * 0.13298 =
    // 0.12579.
    const double density[8] = {0.13298076, 0.125794409, 0.106482669, 0.080656908,
                               0.054670025, 0.033159046, 0.017996989, 0.00874063};
    const struct {
        float radius;
        float farRadius;
        // The count is the truncated radius plus one, held between 0 and 8: 5.9 truncates to 5 and
        // gives 6 weights, and 20 would give 21 but stops at 8. A radius that is not a number
        // gives none.
        int32_t weights;
        int32_t farWeights;
    } cases[] = {
        {5.0f, 2.0f, 6, 3},
        {5.9f, 4.0f, 6, 5},
        {-1.0f, -0.5f, 0, 1},   // -0.5 truncates to 0
        {20.0f, 1e9f, 8, 8},
        {std::nanf(""), 7.0f, 0, 8},
    };
    for (const auto& c : cases) {
        K3PostEffectInputs inputs = MakeQuadPostEffectInputs(100.0f, 800, 600, 0.0f);
        inputs.mMaxCocRadiusPixels = c.radius;
        inputs.mFarBlurRadius = c.farRadius;
        PostBlock block;
        block.fill(-7.0f);
        FillPostParameterBuffer(block.data(), inputs);
        for (int32_t i = 0; i < kPostGaussianWeights; ++i) {
            // Past the count the weight must be 0 and not the -7 filled in above, so the unused
            // tail of each group has to be cleared. The near group starts at 164, the far one at
            // 172.
            EXPECT_NEAR(i < c.weights ? density[i] : 0.0, block[size_t(164 + i)], 1e-6) << c.radius << " " << i;
            EXPECT_NEAR(i < c.farWeights ? density[i] : 0.0, block[size_t(172 + i)], 1e-6) << c.farRadius << " " << i;
        }
        // The far radius itself is stored as given, without the truncation or limit applied to its
        // weights, so exact equality holds even for 1e9.
        EXPECT_EQ(block[180], c.farRadius);
    }
}

TEST(FillPostParameterBuffer, MotionBlurScaleFollowsTheFrameStep) {
    const struct {
        // The scale is the inverse of the step counted in sixtieths of a second: 1/30 second is
        // two of them and gives 0.5. The count is held at 1e-6, so a step of 0 gives 1e6 and not
        // infinity.
        float seconds;
        float scale;
    } cases[] = {{1.0f / 60.0f, 1.0f}, {1.0f / 30.0f, 0.5f}, {0.0f, 1e6f}};
    for (const auto& c : cases) {
        // The step lives for one pass of the loop. Its destructor resets the timer before the next
        // row sets its own.
        const FrameStep step(c.seconds);
        PostBlock block;
        FillPostParameterBuffer(block.data(), K3PostEffectInputs());
        EXPECT_FLOAT_EQ(c.scale, block[159]) << c.seconds;
    }
}

// The full-screen passes over a target fill the block from a fresh record:
// every float must stay a number, and its sign flags are red off, green and
// blue on.
TEST(FillPostParameterBuffer, AFreshRecordGivesAFiniteBlock) {
    const FrameStep step(1.0f / 60.0f);
    const K3PostEffectInputs fresh;
    for (const RgbToneCurveSettings* rgb : {&fresh.mRgbToneCurve, &fresh.mFarRgbToneCurve}) {
        EXPECT_FALSE(rgb->mbSign[0]);
        EXPECT_TRUE(rgb->mbSign[1]);
        EXPECT_TRUE(rgb->mbSign[2]);
    }
    PostBlock block;
    // The view size must not be 0 here, because a zero size gives infinite offsets by design of
    // the fill.
    FillPostParameterBuffer(block.data(), MakeQuadPostEffectInputs(100.0f, 800, 600, 0.25f));
    for (size_t i = 0; i < block.size(); ++i)
        EXPECT_TRUE(std::isfinite(block[i])) << "float " << i << " is " << block[i];
}

TEST(FillBrushParameterBuffer, WritesTheBrushSettings) {
    K3BrushInputs inputs;
    inputs.mOutlineSize = 1.5f;
    inputs.mOutlineThreshold = 2.0f;
    inputs.mOutlineColorThreshold = 0.3f;
    inputs.mOutlineFalloff = 0.4f;
    inputs.mNearOutlineScale = 0.6f;
    inputs.mFarPlane = 50.0f;
    inputs.mFarPlaneFalloff = 20.0f;
    inputs.mNearScale = 0.7f;
    inputs.mNearDetail = 0.8f;
    inputs.mFarScale = 0.9f;
    inputs.mFarDetail = 0.25f;
    inputs.mFarPlaneMaxScale = 3.0f;
    inputs.mFarScaleBoost = 0.5f;
    // The far clip of 100 divides the far plane, 50 / 100 = 0.5 in float 2 with its inverse 2 in
    // float 3, and is itself divided by the falloff, 100 / 20 = 5 in float 10.
    inputs.mFarClip = 100.0f;
    inputs.mFocalFactor = 0.5f;
    // The angles set the filter size, 0.4 / (2 * tan(half angle) * far clip): across this is 0.4 /
    // (2 * 1 * 100) = 0.002, and down about 0.00346.
    inputs.mHorizontalFOV = 1.5707964f;   // 90 degrees: tan 45 = 1
    inputs.mVerticalFOV = 1.0471976f;     // 60 degrees: tan 30 = 0.57735
    // The view's shape sets the filter limit: 0.25 across, and 0.25 * 1280 / 720 = 0.4444 down.
    inputs.mViewWidth = 1280;
    inputs.mViewHeight = 720;
    const struct {
        const char* label;
        bool fovAdjust;
        // With a far clip of 0 the divisor is held at 1e-6: 50 / 1e-6 = 5e7, and the inverse is
        // 1e-6 / 50 = 2e-8. The ramp becomes 0 / 20 = 0.
        float farClip;
        std::vector<std::pair<int32_t, float>> expected;
    } cases[] = {
        {"1280 x 720", false, 100.0f,
         {{0, 8.0f}, {1, 2.5f}, {2, 0.5f}, {3, 2.0f}, {4, 0.2f}, {5, 0.3f}, {6, 0.4f}, {7, 0.6f}, {8, 0.7f},
          {9, 0.9f}, {10, 5.0f}, {11, 3.0f}, {12, 0.002f}, {13, 0.4f / (2 * 0.57735027f * 100)},
          {14, 0.25f}, {15, 0.44444445f}, {16, 3.0f}, {17, 2.5f}}},
        {"ramp over the focal factor", true, 100.0f, {{10, 10.0f}}},
        {"no far clip: guarded divisors", false, 0.0f, {{2, 5e7f}, {3, 2e-8f}, {10, 0.0f}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        K3BrushInputs row = inputs;
        row.mbFOVAdjust = c.fovAdjust;
        row.mFarClip = c.farClip;
        std::array<float, kBrushBlockFloats> block;
        block.fill(-7.0f);
        FillBrushParameterBuffer(block.data(), row);
        // This margin is purely relative, so an expected 0, such as the ramp without a far clip,
        // must be met exactly.
        for (const auto& [index, value] : c.expected)
            EXPECT_NEAR(value, block[size_t(index)], std::fabs(value) * 1e-6f) << "float " << index;
        // The last two floats are not written and keep the fill value, so a caller must not count
        // on them being cleared.
        EXPECT_EQ(block[18], -7.0f);
        EXPECT_EQ(block[19], -7.0f);
    }
}

TEST(FillSceneParameterBuffer, WritesFogColourPlaneAndShadow) {
    const struct {
        const char* label;
        // The record gives the fog colour first and the colour plane second, but the block holds
        // the plane in 0 to 3 and the fog in 4 to 7. The shadow's alpha of 0.9 is dropped, and
        // float 11 holds the mip bias of -1 in its place.
        K3SceneInputs inputs;
        // The fog is stored as its start and the inverse of its length: 1 / (50 - 10) = 0.025, or
        // 1 / 1e-6 = 1e6 when the planes meet. Float 14 is 6 with the after effects and 1 without.
        // Float 15 is not written and stays at -7.
        std::array<float, kSceneBlockFloats> expected;
    } cases[] = {
        {"fog 10 to 50 with the after effects",
         {Color(0.1f, 0.2f, 0.3f, 1.0f), Color(0.4f, 0.5f, 0.6f, 0.7f), Color(0.2f, 0.1f, 0.05f, 0.9f), 10.0f,
          50.0f, true},
         {0.4f, 0.5f, 0.6f, 0.7f, 0.1f, 0.2f, 0.3f, 1.0f, 0.2f, 0.1f, 0.05f, -1.0f, 10.0f, 0.025f, 6.0f, -7.0f}},
        {"fog planes that meet, no after effects",
         {Color(), Color(), Color(), 5.0f, 5.0f, false},
         {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, -1.0f, 5.0f, 1e6f, 1.0f, -7.0f}},
    };
    for (const auto& c : cases) {
        std::array<float, kSceneBlockFloats> block;
        block.fill(-7.0f);
        FillSceneParameterBuffer(block.data(), c.inputs);
        for (size_t i = 0; i < block.size(); ++i)
            EXPECT_FLOAT_EQ(c.expected[i], block[i]) << c.label << ": float " << i;
    }
}

} // namespace
