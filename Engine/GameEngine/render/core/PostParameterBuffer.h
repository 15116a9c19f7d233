#pragma once

// The constant blocks of the full-screen passes: "BufferPost" (184 floats:
// anti-aliasing offsets, tone mapping, levels, bloom, depth of field,
// vignette, radial and motion blur, the blur weights) and "BufferBrush" (20
// floats: the painterly brush effect). Built from plain input records; the
// builders keep no state and never allocate. Main thread, while a frame is
// built. The member offsets are those of the parameter table
// (EffectParameters.cpp); the enums below name the ones written here.

#include "GameEngine/core/Color.h"
#include "GameEngine/render/core/ToneCurve.h"

#include <cstdint>

constexpr uint32_t kPostBlockFloats = 184;
constexpr uint32_t kBrushBlockFloats = 20;
// Blur weights each block holds room for.
constexpr int32_t kPostGaussianWeights = 8;

enum PostParameterOffset : uint32_t {
    ePost_FxaaRcpFrameOpt = 0,
    ePost_FxaaRcpFrameOpt2 = 4,
    ePost_Fxaa360RcpFrameOpt2 = 8,
    ePost_Fxaa360ConstDir = 12,
    ePost_TonemapParams = 16,
    ePost_TonemapToeCoeff = 20,
    ePost_TonemapShoulderCoeff = 24,
    ePost_TonemapFarToeCoeff = 28,
    ePost_TonemapFarShoulderCoeff = 32,
    ePost_TonemapCutoff = 36,
    ePost_TonemapFarCutoff = 37,
    ePost_BloomThreshold = 38,
    ePost_BloomIntensity = 39,
    ePost_LevelScalar = 40,
    ePost_LevelAdder = 41,
    ePost_LevelIntensity = 42,
    ePost_ScreenSpaceDepthOffset = 43,
    ePost_DepthOfFieldNear = 44,
    ePost_DepthOfFieldFar = 45,
    ePost_DepthOfFieldNearRamp = 46,
    ePost_DepthOfFieldFarRamp = 47,
    ePost_DepthOfFieldNearMax = 48,
    ePost_DepthOfFieldFarMax = 49,
    ePost_DepthOfFieldVignetteMax = 50,
    ePost_DofResolutionFraction = 51,
    ePost_DofNearBlurRadiusPixels = 52,
    ePost_DofInvNearBlurRadiusPixels = 53,
    ePost_ZRange = 54,
    ePost_DofMaxCocRadiusPixels = 55,
    ePost_DofFarRadiusRescale = 56,
    ePost_DofDebug = 57,
    ePost_DofNearBlurryPlaneZ = 58,
    ePost_DofNearSharpPlaneZ = 59,
    ePost_DofFarSharpPlaneZ = 60,
    ePost_DofFarBlurryPlaneZ = 61,
    ePost_DofNearScale = 62,
    ePost_DofFarScale = 63,
    ePost_VignetteTint = 64,
    ePost_RadialBlurTint = 68,
    ePost_RadialBlurInRadius = 72,
    ePost_RadialBlurInvDeltaRadius = 73,
    ePost_RadialBlurIntensity = 74,
    ePost_RadialBlurScale = 75,
    ePost_TonemapRGBToeCoeffs = 76,
    ePost_TonemapRGBShoulderCoeffs = 92,
    ePost_TonemapRGBCutoffs = 108,
    ePost_TonemapRGBFarCutoffs = 112,
    ePost_TonemapRGBFarToeCoeffs = 116,
    ePost_TonemapRGBFarShoulderCoeffs = 132,
    ePost_TonemapRGBWhitePoint = 148,
    ePost_TonemapWhitePoint = 151,
    ePost_TonemapRGBFarWhitePoint = 152,
    ePost_TonemapFarWhitePoint = 155,
    ePost_VignetteStart = 156,
    ePost_VignetteRange = 157,
    ePost_VignetteFalloff = 158,
    ePost_MotionBlurScale = 159,
    ePost_MotionBlurIntensity = 160,
    ePost_ScreenSpaceDepthScale = 161,
    ePost_DofFarResolutionFraction = 162,
    ePost_DofCoverageBoost = 163,
    ePost_GaussianWeights = 164,
    ePost_DofFarGaussianWeights = 172,
    ePost_DofFarBlurRadius = 180,
    ePost_ZNearClip = 181,
};

enum BrushParameterOffset : uint32_t {
    eBrush_NearDetail = 0,
    eBrush_FarDetail = 1,
    eBrush_Far = 2,
    eBrush_InvFar = 3,
    eBrush_OutlineThreshold = 4,
    eBrush_OutlineColorThreshold = 5,
    eBrush_OutlineFalloff = 6,
    eBrush_OutlineScale = 7,
    eBrush_NearScale = 8,
    eBrush_FarScale = 9,
    eBrush_FarRamp = 10,
    eBrush_FarMaxScale = 11,
    eBrush_FilterSize = 12,
    eBrush_FilterMax = 14,
    eBrush_OutlineSize = 16,
    eBrush_FarScaleBoost = 17,
};

// What the view set-up gathers for the post block from the scene's and the
// camera's settings. A fresh record, as the full-screen passes over a
// target use it, gives a finite block.
struct K3PostEffectInputs {
    K3PostEffectInputs();

    float mScreenSpaceDepthScale = 1.0f;
    float mScreenSpaceDepthOffset = 0.0f;
    float mLevelsWhitePoint = 0.0f;
    float mLevelsBlackPoint = 0.0f;
    float mLevelsIntensity = 0.0f;
    float mTonemapIntensity = 0.0f;
    ToneCurveSettings mToneCurve;
    ToneCurveSettings mFarToneCurve;
    RgbToneCurveSettings mRgbToneCurve;
    RgbToneCurveSettings mFarRgbToneCurve;
    float mBloomThreshold = 0.0f;
    float mBloomIntensity = 0.0f;
    float mDepthOfFieldNear = 0.0f;
    float mDepthOfFieldFar = 0.0f;
    float mAutoFocusNear = 0.0f;
    float mAutoFocusFar = 0.0f;
    float mNearRamp = 0.0f;
    float mFarRamp = 0.0f;
    float mNearMax = 0.0f;
    float mFarMax = 0.0f;
    float mNearBlurRadiusPixels = 0.0f;
    float mInverseNearBlurRadius = 0.0f;
    float mMaxCocRadiusPixels = 0.0f;
    float mFarRadiusRescale = 0.0f;
    float mDofDebug = 0.0f;
    float mDepthRange = 0.0f;
    float mNearClip = 0.0f;
    float mNearBlurryPlaneZ = 0.0f;
    float mNearSharpPlaneZ = 0.0f;
    float mFarSharpPlaneZ = 0.0f;
    float mFarBlurryPlaneZ = 0.0f;
    float mNearScale = 0.0f;
    float mFarScale = 0.0f;
    float mDofVignetteMax = 0.0f;
    float mDofResolutionFraction = 0.0f;
    Color mVignetteTint = Color(0.0f, 0.0f, 0.0f, 1.0f);
    float mVignetteFalloff = 0.0f;
    float mVignetteCenter = 0.0f;
    float mVignetteCorners = 0.0f;
    Color mRadialBlurTint = Color(0.0f, 0.0f, 0.0f, 1.0f);   // alpha: the tint's intensity
    float mRadialBlurInnerRadius = 0.0f;
    float mRadialBlurOuterRadius = 0.0f;
    float mRadialBlurIntensity = 0.0f;
    float mRadialBlurScale = 0.0f;
    float mFarClip = 0.0f;
    float mFocalFactor = 0.0f;   // 1 / (2 tan(horizontal fov / 2))
    int32_t mViewWidth = 0;
    int32_t mViewHeight = 0;
    bool mbFOVAdjust = false;    // the ramps follow the field of view
    float mMotionBlurIntensity = 0.0f;
    float mFarResolutionFraction = 0.0f;
    float mDofCoverageBoost = 0.0f;
    float mFarBlurRadius = 0.0f;
};

// Writes the whole block. A zero view size gives infinite anti-aliasing
// offsets, stored as they are; levels and tone-map points that meet are
// held 1e-6 apart. The motion-blur scale follows the frame timer's step.
void FillPostParameterBuffer(float* block, const K3PostEffectInputs& inputs);

// The inputs of a full-screen pass over a target: far clip and size; a
// positive quad depth puts every pixel at that device depth (scale 0).
K3PostEffectInputs MakeQuadPostEffectInputs(float farClip, int32_t width, int32_t height, float quadDepth);

// What the view set-up gathers for the brush block: the scene's "FX Brush"
// settings, the camera's far clip, focal factor and fields of view
// (radians), and the view's size.
struct K3BrushInputs {
    float mOutlineSize = 0.0f;
    float mOutlineThreshold = 0.0f;
    float mOutlineColorThreshold = 0.0f;
    float mOutlineFalloff = 0.0f;
    float mNearOutlineScale = 0.0f;
    float mFarPlane = 0.0f;
    float mFarPlaneFalloff = 0.0f;
    float mNearScale = 0.0f;
    float mNearDetail = 0.0f;
    float mFarScale = 0.0f;
    float mFarDetail = 0.0f;
    float mFarPlaneMaxScale = 0.0f;
    float mFarScaleBoost = 0.0f;
    float mFarClip = 0.0f;
    float mFocalFactor = 0.0f;
    float mHorizontalFOV = 0.0f;
    float mVerticalFOV = 0.0f;
    int32_t mViewWidth = 0;
    int32_t mViewHeight = 0;
    bool mbFOVAdjust = false;
};

// Writes the 18 floats the brush members cover.
void FillBrushParameterBuffer(float* block, const K3BrushInputs& inputs);
