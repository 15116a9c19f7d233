/*
 * Turns plain input records into the flat float blocks that the full-screen passes read. The post
 * block starts as a copy of the parameter table's defaults, and the fill then overwrites members
 * by offset, handing tone curves, white points and blur weights to small helpers that write into
 * the same block. The brush block gets no such copy, so its last two floats keep what the caller
 * left there. Many divisors are held at or above a small minimum so that zero settings give large
 * but finite values. Apart from the inputs, the post fill reads the parameter table and the frame
 * timer.
 */
#include "GameEngine/render/core/PostParameterBuffer.h"

#include "GameEngine/core/FrameTimer.h"
#include "GameEngine/render/core/EffectParameters.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

namespace {

// Index of the post block in the effect parameter table. The default copy reads kPostBlockFloats
// floats from that entry, so the two must stay in step.
constexpr int32_t kPostBuffer = 11;
// Held against this, a divisor of 0 gives 1 / 1e-6 = 1,000,000 instead of infinity.
constexpr float kMinDivisor = 1e-6f;
constexpr float kMinFocalFactor = 0.001f;
constexpr float kMinLevelsIntensity = 0.01f;
// At or below this intensity the linear form is used, because the curved form needs 1 / intensity,
// which grows without limit toward 0.
constexpr float kLinearTonemapIntensity = 0.01f;
// The normal density of standard deviation 3: its peak and 1 / (2 x 3^2).
constexpr float kGaussianPeak = 0.13298075f;
// Weight 3, for example, is the peak times exp(-9 x 0.0556) = exp(-0.5), about 0.0807.
constexpr float kGaussianExponent = 0.055555556f;
// The brush filter's base: 320 pixels, scaled by 0.00125 for its size.
constexpr float kBrushFilterBase = 320.0f;
// 320 x 0.00125 = 0.4, the value divided by the view's extent at the far clip further down.
constexpr float kBrushFilterSize = kBrushFilterBase * 0.00125f;

void Put4(float* at, float x, float y, float z, float w) {
    at[0] = x;
    at[1] = y;
    at[2] = z;
    at[3] = w;
}

// Points that meet would divide by zero; they are held apart, keeping the
// direction of points given the wrong way round.
float GuardedSpan(float from, float to) {
    const float span = to - from;
    if (std::fabs(span) >= kMinDivisor)
        return span;
    // A span of exactly 0 counts as positive, so equal points give +1e-6.
    return span < 0.0f ? -kMinDivisor : kMinDivisor;
}

// Packs the black and white points in one of two forms, and the last float differs between them:
// the slope in the linear form, 1 / intensity in the curved one.
void PutTonemapParams(float* block, const K3PostEffectInputs& inputs) {
    const float b = inputs.mToneCurve.mBlackPoint;
    const float w = inputs.mToneCurve.mWhitePoint;
    const float i = inputs.mTonemapIntensity;
    if (i <= kLinearTonemapIntensity) {
        // Slope and offset of the line m * x - m * b, which is 0 at black and 1 at white. Black
        // 0.1 and white 0.6 give m = 2 and an offset of -0.2.
        const float m = 1.0f / GuardedSpan(b, w);
        Put4(block + ePost_TonemapParams, -m * b, -m * b, -m * b, m);
        return;
    }
    // The line a * x + (k - a * w) is 0 at black and k at white. As k = w + 1 / i, dividing it by
    // x + 1 / i gives 1 at white. Intensity 0.5, black 0 and white 1 give k = 3, a = 3, an offset
    // of 0 and a last float of 2.
    const float k = 1.0f / i + w;
    const float a = k / GuardedSpan(b, w);
    Put4(block + ePost_TonemapParams, a, k - a * w, 0.0f, 1.0f / i);
}

// A curve's toe, its shoulder less its toe, and its split point.
void PutToneCurve(float* block, uint32_t toe, uint32_t shoulder, uint32_t cutoff, const ToneCurveSettings& settings) {
    ToneCurve curve;
    BuildToneCurve(curve, settings);
    for (int k = 0; k < 4; ++k) {
        block[toe + k] = curve.mSegments[0][k];
        // Kept as a difference, so adding it to the toe gives the shoulder back: toe 0.2 and
        // shoulder 0.5 store 0.2 and 0.3.
        block[shoulder + k] = curve.mSegments[1][k] - curve.mSegments[0][k];
    }
    block[cutoff] = curve.mSplit;
}

// Row k of the toe and shoulder tables holds coefficient k of the red, green
// and blue curves; the fourth float of each row is left alone.
void PutRgbToneCurve(float* block, uint32_t toe, uint32_t shoulder, uint32_t cutoffs,
                     const RgbToneCurveSettings& settings) {
    RgbToneCurve curves;
    BuildRgbToneCurve(curves, settings);
    for (int channel = 0; channel < 3; ++channel) {
        const ToneCurve& curve = curves.mChannels[channel];
        for (int k = 0; k < 4; ++k) {
            // The tables are turned on their side: the channel picks the column and the
            // coefficient the row. Coefficient 2 of green lands at toe + 4 x 2 + 1 = toe + 9.
            block[toe + 4 * k + channel] = curve.mSegments[0][k];
            block[shoulder + 4 * k + channel] = curve.mSegments[1][k] - curve.mSegments[0][k];
        }
        // Three split points in a row; the float after them keeps the table's default.
        block[cutoffs + channel] = curve.mSplit;
    }
}

// The single value's offset directly follows the three colour ones (148 to 150, then 151), so the
// four floats end up equal.
void PutWhitePoint(float* block, uint32_t rgb, uint32_t single, float white) {
    block[rgb] = white;
    block[rgb + 1] = white;
    block[rgb + 2] = white;
    block[single] = white;
}

// Weights 0 .. radius (truncated toward zero) of the density; none when
// that is below 0 (or the radius is not a number), at most the block's room.
void PutGaussianWeights(float* block, uint32_t at, float radius) {
    // Written as a negated test so that a NaN radius returns here too. A radius of -0.5 passes and
    // truncates to 0, which writes one weight.
    if (!(radius > -1.0f))
        return;
    // The limit is applied while the radius is still a float, so a huge one can't overflow the
    // conversion. Radius 2.7 writes weights 0 to 2 and radius 50 writes 0 to 7; weights past the
    // last keep the block's defaults.
    const int32_t last = int32_t(std::min(radius, float(kPostGaussianWeights - 1)));
    for (int32_t i = 0; i <= last; ++i)
        block[at + uint32_t(i)] = kGaussianPeak * std::exp(-float(i * i) * kGaussianExponent);
}

} // namespace

// Gives the near and far curves the same start, so a pass that sets no tone mapping of its own
// gets matching curves. Curve fields not set here keep the initial values of their own types.
K3PostEffectInputs::K3PostEffectInputs() {
    for (ToneCurveSettings* curve : {&mToneCurve, &mFarToneCurve}) {
        curve->mPivot = 0.1f;
        curve->mToeIntensity = 1.0f;
    }
    for (RgbToneCurveSettings* curve : {&mRgbToneCurve, &mFarRgbToneCurve}) {
        std::fill(std::begin(curve->mPivot), std::end(curve->mPivot), 0.1f);
        // The sign flags are set one by one because the first channel starts differently from the
        // other two.
        curve->mbSign[0] = false;
        curve->mbSign[1] = true;
        curve->mbSign[2] = true;
    }
}

void FillPostParameterBuffer(float* block, const K3PostEffectInputs& inputs) {
    // This has to come first, as it covers the whole block. Floats that nothing below writes, such
    // as the last two, the fourth column of the colour curve tables and the unused blur weights,
    // then hold table defaults and not leftovers. The block must have room for 184 floats.
    std::memcpy(block, GetEffectParameterInfo(kPostBuffer).mpDefault, kPostBlockFloats * sizeof(float));

    // Converted before dividing: a zero size then gives an infinity, where an integer division
    // would be undefined.
    const float width = static_cast<float>(inputs.mViewWidth);
    const float height = static_cast<float>(inputs.mViewHeight);
    // Offsets of half a pixel either way, as fractions of the view: a width of 1920 gives about
    // -0.00026 and +0.00026.
    Put4(block + ePost_FxaaRcpFrameOpt, -0.5f / width, -0.5f / height, 0.5f / width, 0.5f / height);
    Put4(block + ePost_FxaaRcpFrameOpt2, -2.0f / width, -2.0f / height, 2.0f / width, 2.0f / height);
    Put4(block + ePost_Fxaa360RcpFrameOpt2, 8.0f / width, 8.0f / height, -4.0f / width, -4.0f / height);
    Put4(block + ePost_Fxaa360ConstDir, 1.0f, -1.0f, 0.25f, -0.25f);

    PutTonemapParams(block, inputs);
    PutToneCurve(block, ePost_TonemapToeCoeff, ePost_TonemapShoulderCoeff, ePost_TonemapCutoff, inputs.mToneCurve);
    PutToneCurve(block, ePost_TonemapFarToeCoeff, ePost_TonemapFarShoulderCoeff, ePost_TonemapFarCutoff,
                 inputs.mFarToneCurve);
    PutWhitePoint(block, ePost_TonemapRGBWhitePoint, ePost_TonemapWhitePoint, inputs.mToneCurve.mWhitePoint);
    PutWhitePoint(block, ePost_TonemapRGBFarWhitePoint, ePost_TonemapFarWhitePoint, inputs.mFarToneCurve.mWhitePoint);
    PutRgbToneCurve(block, ePost_TonemapRGBToeCoeffs, ePost_TonemapRGBShoulderCoeffs, ePost_TonemapRGBCutoffs,
                    inputs.mRgbToneCurve);
    PutRgbToneCurve(block, ePost_TonemapRGBFarToeCoeffs, ePost_TonemapRGBFarShoulderCoeffs,
                    ePost_TonemapRGBFarCutoffs, inputs.mFarRgbToneCurve);

    // The scalar and adder form a line that is 0 at the black point and 1 at the white: black 0.2
    // and white 0.7 give 2 and -0.4. A fresh record has both points at 0, which gives a scalar of
    // 1,000,000.
    const float levelScalar = 1.0f / GuardedSpan(inputs.mLevelsBlackPoint, inputs.mLevelsWhitePoint);
    block[ePost_LevelScalar] = levelScalar;
    block[ePost_LevelAdder] = -inputs.mLevelsBlackPoint * levelScalar;
    // Stored inverted: intensity 2 gives 0.5, and anything at or below 0.01 gives 100.
    block[ePost_LevelIntensity] = 1.0f / std::max(inputs.mLevelsIntensity, kMinLevelsIntensity);
    block[ePost_BloomThreshold] = inputs.mBloomThreshold;
    block[ePost_BloomIntensity] = inputs.mBloomIntensity;

    block[ePost_ScreenSpaceDepthScale] = inputs.mScreenSpaceDepthScale;
    block[ePost_ScreenSpaceDepthOffset] = inputs.mScreenSpaceDepthOffset;

    const float farClip = inputs.mFarClip;
    // Focus distances are stored as fractions of the far clip: an autofocus distance of 5 plus an
    // offset of 15 with a far clip of 1000 gives 0.02.
    const float inverseFar = 1.0f / std::max(farClip, kMinDivisor);
    block[ePost_DepthOfFieldNear] = (inputs.mAutoFocusNear + inputs.mDepthOfFieldNear) * inverseFar;
    block[ePost_DepthOfFieldFar] = (inputs.mAutoFocusFar + inputs.mDepthOfFieldFar) * inverseFar;
    // Scaled by the far clip because depths are fractions of it. A ramp length of 50 with a far
    // clip of 1000 gives 20, so a depth difference of 0.05, which is 50 units, times 20 reaches 1.
    float nearRamp = farClip / std::max(inputs.mNearRamp, kMinDivisor);
    float farRamp = farClip / std::max(inputs.mFarRamp, kMinDivisor);
    if (inputs.mbFOVAdjust) {
        // A 90 degree horizontal view has a focal factor of 0.5 and doubles both ramps. The lower
        // limit caps the scale at 1000.
        const float fovScale = 1.0f / std::max(inputs.mFocalFactor, kMinFocalFactor);
        nearRamp *= fovScale;
        farRamp *= fovScale;
    }
    block[ePost_DepthOfFieldNearRamp] = nearRamp;
    block[ePost_DepthOfFieldFarRamp] = farRamp;
    block[ePost_DepthOfFieldNearMax] = inputs.mNearMax;
    block[ePost_DepthOfFieldFarMax] = inputs.mFarMax;
    block[ePost_DepthOfFieldVignetteMax] = inputs.mDofVignetteMax;
    block[ePost_DofResolutionFraction] = inputs.mDofResolutionFraction;
    block[ePost_DofNearBlurRadiusPixels] = inputs.mNearBlurRadiusPixels;
    block[ePost_DofInvNearBlurRadiusPixels] = inputs.mInverseNearBlurRadius;
    block[ePost_ZRange] = inputs.mDepthRange;
    block[ePost_DofMaxCocRadiusPixels] = inputs.mMaxCocRadiusPixels;
    block[ePost_DofFarRadiusRescale] = inputs.mFarRadiusRescale;
    block[ePost_DofDebug] = inputs.mDofDebug;
    block[ePost_DofNearBlurryPlaneZ] = inputs.mNearBlurryPlaneZ;
    block[ePost_DofNearSharpPlaneZ] = inputs.mNearSharpPlaneZ;
    block[ePost_DofFarSharpPlaneZ] = inputs.mFarSharpPlaneZ;
    block[ePost_DofFarBlurryPlaneZ] = inputs.mFarBlurryPlaneZ;
    block[ePost_DofNearScale] = inputs.mNearScale;
    block[ePost_DofFarScale] = inputs.mFarScale;
    block[ePost_DofFarResolutionFraction] = inputs.mFarResolutionFraction;
    block[ePost_DofCoverageBoost] = inputs.mDofCoverageBoost;
    block[ePost_DofFarBlurRadius] = inputs.mFarBlurRadius;
    block[ePost_ZNearClip] = inputs.mNearClip;
    // The two tables lie back to back, eight floats each, with the far blur radius right after the
    // second. The limit on the weight count keeps them from running into what follows.
    PutGaussianWeights(block, ePost_GaussianWeights, inputs.mMaxCocRadiusPixels);
    PutGaussianWeights(block, ePost_DofFarGaussianWeights, inputs.mFarBlurRadius);

    const Color& vignette = inputs.mVignetteTint;
    Put4(block + ePost_VignetteTint, vignette.r, vignette.g, vignette.b, vignette.a);
    block[ePost_VignetteStart] = inputs.mVignetteCenter;
    // Corners set inside the centre value give a range of 0, not a negative one.
    block[ePost_VignetteRange] = std::max(inputs.mVignetteCorners - inputs.mVignetteCenter, 0.0f);
    block[ePost_VignetteFalloff] = inputs.mVignetteFalloff;

    const Color& radial = inputs.mRadialBlurTint;
    Put4(block + ePost_RadialBlurTint, radial.r, radial.g, radial.b, radial.a);
    block[ePost_RadialBlurInRadius] = inputs.mRadialBlurInnerRadius;
    // Radii of 0.25 and 0.75 give 2. An outer radius at or inside the inner one gives 1,000,000,
    // in effect a hard edge.
    block[ePost_RadialBlurInvDeltaRadius] =
        1.0f / std::max(inputs.mRadialBlurOuterRadius - inputs.mRadialBlurInnerRadius, kMinDivisor);
    block[ePost_RadialBlurIntensity] = inputs.mRadialBlurIntensity;
    block[ePost_RadialBlurScale] = inputs.mRadialBlurScale;

    // One at 60 frames a second.
    block[ePost_MotionBlurScale] = 1.0f / std::max(FrameTimer::GetFrameTime() * 60.0f, kMinDivisor);
    block[ePost_MotionBlurIntensity] = inputs.mMotionBlurIntensity;
}

// Starts from a fresh record, so effects that aren't named here keep their start values.
K3PostEffectInputs MakeQuadPostEffectInputs(float farClip, int32_t width, int32_t height, float quadDepth) {
    K3PostEffectInputs inputs;
    inputs.mFarClip = farClip;
    inputs.mViewWidth = width;
    inputs.mViewHeight = height;
    // With scale 0 and the offset set to the quad depth, depth x scale + offset is that depth for
    // any input. Zero or less keeps scale 1 and offset 0, which leaves depth as it was.
    if (quadDepth > 0.0f) {
        inputs.mScreenSpaceDepthScale = 0.0f;
        inputs.mScreenSpaceDepthOffset = quadDepth;
    }
    return inputs;
}

void FillBrushParameterBuffer(float* block, const K3BrushInputs& inputs) {
    const float farClip = inputs.mFarClip;
    // The far plane as a fraction of the far clip: 200 of 1000 gives 0.2, and its inverse below is
    // 5.
    const float brushFar = inputs.mFarPlane / std::max(farClip, kMinDivisor);
    block[eBrush_NearDetail] = inputs.mNearDetail * 10.0f;
    block[eBrush_FarDetail] = inputs.mFarDetail * 10.0f;
    block[eBrush_Far] = brushFar;
    block[eBrush_InvFar] = 1.0f / std::max(brushFar, kMinDivisor);
    block[eBrush_OutlineThreshold] = inputs.mOutlineThreshold * 0.1f;
    block[eBrush_OutlineColorThreshold] = inputs.mOutlineColorThreshold;
    block[eBrush_OutlineFalloff] = inputs.mOutlineFalloff;
    block[eBrush_OutlineScale] = inputs.mNearOutlineScale;
    block[eBrush_NearScale] = inputs.mNearScale;
    block[eBrush_FarScale] = inputs.mFarScale;
    // Same scaling as the depth-of-field ramps, including the optional field-of-view adjustment.
    float farRamp = farClip / std::max(inputs.mFarPlaneFalloff, kMinDivisor);
    if (inputs.mbFOVAdjust)
        farRamp *= 1.0f / std::max(inputs.mFocalFactor, kMinFocalFactor);
    block[eBrush_FarRamp] = farRamp;
    block[eBrush_FarMaxScale] = inputs.mFarPlaneMaxScale;
    // The divisor is the width of the view at the far clip: 90 degrees and a far clip of 1000 give
    // 2000, so the result is 0.0002. It has no minimum, so the field of view and far clip must be
    // above 0.
    block[eBrush_FilterSize] = kBrushFilterSize / (2.0f * std::tan(inputs.mHorizontalFOV * 0.5f) * farClip);
    block[eBrush_FilterSize + 1] = kBrushFilterSize / (2.0f * std::tan(inputs.mVerticalFOV * 0.5f) * farClip);
    // The upper limit is 320 pixels as a fraction of the view: 0.25 at a width of 1280.
    block[eBrush_FilterMax] = kBrushFilterBase / static_cast<float>(inputs.mViewWidth);
    block[eBrush_FilterMax + 1] = kBrushFilterBase / static_cast<float>(inputs.mViewHeight);
    block[eBrush_OutlineSize] = inputs.mOutlineSize * 2.0f;
    block[eBrush_FarScaleBoost] = inputs.mFarScaleBoost * 5.0f;
}
