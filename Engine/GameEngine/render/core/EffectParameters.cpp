/*
 * Describes the effect parameters in fixed tables and answers questions about them. One id space
 * covers both classes: ids 0 to 15 are constant buffers and 16 to 68 are samplers, and a row's
 * place in its table decides its id. On first use GetTables joins the name tables with default
 * blocks built from the member layout, and the result stays constant for the rest of the run.
 * Lookups by id index straight into it, while lookups by name search linearly and answer -1 when
 * nothing fits. The remaining helpers work on sets of ids and on packing several buffers into one
 * block.
 */
#include "GameEngine/render/core/EffectParameters.h"

#include "GameEngine/render/core/CameraParameters.h"

#include <bit>
#include <cstring>

namespace {

// One constant buffer. The size counts floats, and the fixed sizes are all multiples of 4, so each
// fills whole registers.
struct BufferEntry {
    const char* mName;
    uint32_t mSizeInFloats;
};

// The row index is the buffer id that kMembers and the parameter sets use, so rows cannot be
// reordered alone. Sizes include padding at the end: the last member of BufferPost sits at float
// 182 and ends at 183, and the size is 184, or 46 registers.
constexpr BufferEntry kBuffers[kEffectBufferCount] = {
    {"BufferCamera", 108},
    {"BufferScene", 16},
    {"BufferScene_Tool", 12},
    {"BufferObject", 36},
    {"BufferBatch", 28},
    {"BufferLights", 156},
    {"BufferSkinning", 768},
    {"BufferSkinning_Low", 336},
    {"BufferShadow", 56},
    {"BufferParticle", 4},
    {"BufferSimple", 16},
    {"BufferPost", 184},
    {"BufferBrush", 20},
    {"BufferMaterial_Tool", 4},
    {"BufferMaterialVertex", 0},   // sized per material
    {"BufferMaterialPixel", 0},
};

// Buffers from this id on have no default block.
constexpr int32_t kFirstBufferWithoutDefault = 14;
// These two ids repeat row positions in kBuffers and have to move with them. The Tables
// constructor uses them to let both buffers share a default block.
constexpr int32_t kSkinningBuffer = 6;
constexpr int32_t kSkinningLowBuffer = 7;
// The width of each default block. It must be at least the largest size in kBuffers, which is that
// of BufferSkinning, since the binder reads a buffer's full listed size from its block.
constexpr uint32_t kLargestFixedBuffer = 768;

struct SamplerEntry {
    const char* mName;
    // Copied unchanged into the parameter's info. It is 1 for the diffuse map and the eight
    // material inputs and 0 for the other samplers.
    int32_t mAnisotropic;
};

// The row index is the parameter id minus 16: the diffuse map is 16, the first material input is
// 47 and the last row is 68. Too few rows would still compile and leave null names, which the
// string comparisons in the lookups cannot take.
constexpr SamplerEntry kSamplers[kEffectParameterCount - kEffectBufferCount] = {
    {"Sampler_sDiffuseMap", 1},
    {"Sampler_sLightMap", 0},
    {"Sampler_sStaticShadowMap", 0},
    {"Sampler_sShadowMap", 0},
    {"Sampler_sProjectedMap", 0},
    {"Sampler_sBrushNearMap", 0},
    {"Sampler_sBrushFarMap", 0},
    {"Sampler_sEnvironmentMap", 0},
    {"Sampler_sRenderTargetMap", 0},
    {"Sampler_sRenderTargetHDRMap", 0},
    {"Sampler_sDepthBufferMap", 0},
    {"Sampler_sLinearDepthMap", 0},
    {"Sampler_sAlphaMeshLinearDepth", 0},
    {"Sampler_sGBuffer0Map", 0},
    {"Sampler_sGBuffer1Map", 0},
    {"Sampler_sOcclusionMap", 0},
    {"Sampler_sDofBlur1xMap", 0},
    {"Sampler_sDofBlur2xMap", 0},
    {"Sampler_sDofBlur3xMap", 0},
    {"Sampler_NewDepthOfField", 0},
    {"Sampler_NewDepthOfFieldHalf", 0},
    {"Sampler_NewDofNearH", 0},
    {"Sampler_NewDofNearV", 0},
    {"Sampler_NewDofFarH1x", 0},
    {"Sampler_NewDofFarV1x", 0},
    {"Sampler_NewDofFarH2x", 0},
    {"Sampler_NewDofFarV2x", 0},
    {"Sampler_sSMAAAreaLookup", 0},
    {"Sampler_sSMAASearchLookup", 0},
    {"Sampler_sRandomLookup", 0},
    {"Sampler_sDebugMipUsageMap", 0},
    {"Sampler_sMaterialInput0", 1},
    {"Sampler_sMaterialInput1", 1},
    {"Sampler_sMaterialInput2", 1},
    {"Sampler_sMaterialInput3", 1},
    {"Sampler_sMaterialInput4", 1},
    {"Sampler_sMaterialInput5", 1},
    {"Sampler_sMaterialInput6", 1},
    {"Sampler_sMaterialInput7", 1},
    {"Sampler_sFxaaConsole360TexExpBiasNegOne", 0},
    {"Sampler_sFxaaConsole360TexExpBiasNegTwo", 0},
    {"Sampler_sPostInput0", 0},
    {"Sampler_sPostInput1", 0},
    {"Sampler_sPostInput2", 0},
    {"Sampler_sPostInput3", 0},
    {"Sampler_sPostInput4", 0},
    {"Sampler_sPostInput5", 0},
    {"Sampler_sPostInput6", 0},
    {"Sampler_sPostInput7", 0},
    {"Sampler_sParticlePositionMap", 0},
    {"Sampler_sParticleOrientationMap", 0},
    {"Sampler_sParticleColorMap", 0},
    {"Sampler_sParticleRotation3DMap", 0},
};

// Indexed by the value type, so the rows have to follow the order of that enumeration. The first
// number is the mSize that FillDefault takes as the count of floats in one element, for example 3
// for a float3 and 16 for a matrix.
constexpr K3EffectParameterTypeInfo kValueTypes[eEffectValue_Count] = {
    {kEffectPointerWords + 1, kEffectPointerWords},   // buffer binding: pointer, then offset or size
    {kEffectPointerWords, kEffectPointerWords},       // object binding: pointer (or one raw value)
    {1, 1},    // float
    {2, 1},    // float2
    {3, 1},    // float3
    {4, 1},    // float4
    {16, 1},   // float4x4
};

// Each row gives name, buffer id, element type, array length and offset in floats. Length 0 means
// a single value. Array elements lie without gaps: sWorldMatrix has 3 elements of 4 floats from
// offset 0, so sPrevWorldMatrix starts at 12. Offsets are written by hand, so a change of one
// member's size means moving those behind it and perhaps the size in kBuffers. Names are not
// unique: sSkinningMatrices stands in buffers 6 and 7, with 192 elements (768 floats) and 84
// elements (336 floats).
constexpr K3EffectBufferMember kMembers[] = {
    {"sViewProjectionMatrix", 0, eEffectValue_Float4x4, 0, 0},
    {"sTransposeViewZ", 0, eEffectValue_Float4, 0, 16},
    {"sTanCameraHFOV", 0, eEffectValue_Float, 0, 20},
    {"sTanCameraVFOV", 0, eEffectValue_Float, 0, 21},
    {"sCameraAspectRatio", 0, eEffectValue_Float, 0, 22},
    {"sCameraFar", 0, eEffectValue_Float, 0, 23},
    {"sCameraPosition", 0, eEffectValue_Float3, 0, 24},
    {"sSharpDetailFilter", 0, eEffectValue_Float, 0, 27},
    {"sViewport", 0, eEffectValue_Float4, 0, 28},
    {"sBackbufferParams", 0, eEffectValue_Float4, 0, 32},
    {"sInvGameSize", 0, eEffectValue_Float2, 0, 36},
    {"sCameraFilterSize", 0, eEffectValue_Float2, 0, 38},
    {"sProjectionMatrix", 0, eEffectValue_Float4x4, 0, 40},
    {"sViewMatrix", 0, eEffectValue_Float4x4, 0, 56},
    {"sInvViewMatrix", 0, eEffectValue_Float4x4, 0, 72},
    {"sPrevViewProjectionMatrix", 0, eEffectValue_Float4x4, 0, 88},
    {"sUnprojectDepthParam", 0, eEffectValue_Float2, 0, 104},
    {"sExposure", 0, eEffectValue_Float, 0, 106},
    {"sInvExposure", 0, eEffectValue_Float, 0, 107},
    {"sColorPlaneColor", 1, eEffectValue_Float4, 0, 0},
    {"sFogColor", 1, eEffectValue_Float4, 0, 4},
    {"sShadowColor", 1, eEffectValue_Float3, 0, 8},
    {"sBrushMipBias", 1, eEffectValue_Float, 0, 11},
    {"sFogParams", 1, eEffectValue_Float2, 0, 12},
    {"sHDRRange", 1, eEffectValue_Float, 0, 14},
    {"sDebugDiffuseMaterialOverride", 2, eEffectValue_Float4, 0, 0},
    {"sDebugSpecularMaterialOverride", 2, eEffectValue_Float4, 0, 4},
    {"sDebugEnable", 2, eEffectValue_Float, 0, 8},
    {"sDebugStaticLightScale", 2, eEffectValue_Float, 0, 9},
    {"sDebugDynamicLightScale", 2, eEffectValue_Float, 0, 10},
    {"sDebugDiffuseLightOverride", 2, eEffectValue_Float, 0, 11},
    {"sWorldMatrix", 3, eEffectValue_Float4, 3, 0},
    {"sPrevWorldMatrix", 3, eEffectValue_Float4, 3, 12},
    {"sObjectAlpha", 3, eEffectValue_Float, 0, 24},
    {"sObjectMaterialTime", 3, eEffectValue_Float, 0, 25},
    {"sRecieveShadowsIntensity", 3, eEffectValue_Float, 0, 26},
    {"sRecieveShadowsDoublesided", 3, eEffectValue_Float, 0, 27},
    {"sObjectBrushNearDetailBias", 3, eEffectValue_Float, 0, 28},
    {"sObjectBrushFarDetailBias", 3, eEffectValue_Float, 0, 29},
    {"sObjectBrushScale", 3, eEffectValue_Float, 0, 30},
    {"sObjectBrushScaleByVertex", 3, eEffectValue_Float, 0, 31},
    {"sObjectRimBumpDepth", 3, eEffectValue_Float, 0, 32},
    {"sLightmapTransform", 4, eEffectValue_Float4, 0, 0},
    {"sShadowmapTransform", 4, eEffectValue_Float4, 0, 4},
    {"sTexCoordTransform0", 4, eEffectValue_Float4, 0, 8},
    {"sTexCoordTransform1", 4, eEffectValue_Float4, 0, 12},
    {"sTexCoordTransform2", 4, eEffectValue_Float4, 0, 16},
    {"sTexCoordTransform3", 4, eEffectValue_Float4, 0, 20},
    {"sBatchLightmapIntensity", 4, eEffectValue_Float, 0, 24},
    {"sBatchLightMapGamma", 4, eEffectValue_Float, 0, 25},
    {"sAlphaRef", 4, eEffectValue_Float, 0, 26},
    {"sLightMinDistance", 5, eEffectValue_Float4, 0, 0},
    {"sLightInvDeltaDistance", 5, eEffectValue_Float4, 0, 4},
    {"sLightPositionX", 5, eEffectValue_Float4, 0, 8},
    {"sLightPositionY", 5, eEffectValue_Float4, 0, 12},
    {"sLightPositionZ", 5, eEffectValue_Float4, 0, 16},
    {"sSHParam0", 5, eEffectValue_Float4, 0, 20},
    {"sSHParam123", 5, eEffectValue_Float4, 3, 24},
    {"sSHParam45678", 5, eEffectValue_Float4, 5, 36},
    {"sSHMin", 5, eEffectValue_Float4, 0, 56},
    {"sLightPrimaryShadowDirection", 5, eEffectValue_Float3, 0, 60},
    {"sLightWrapAroundA", 5, eEffectValue_Float4, 0, 64},
    {"sLightWrapAroundB", 5, eEffectValue_Float4, 0, 68},
    {"sLightToonOpacity", 5, eEffectValue_Float4, 0, 72},
    {"sLightAmbientOcclusion", 5, eEffectValue_Float4, 0, 76},
    {"sLightColorCorrection", 5, eEffectValue_Float4, 0, 80},
    {"sLight0Color", 5, eEffectValue_Float4, 0, 84},
    {"sLight0SpecularColor", 5, eEffectValue_Float4, 0, 88},
    {"sLightPrimaryRimDirection", 5, eEffectValue_Float3, 0, 92},
    {"sLightPrimaryRimWrapAround", 5, eEffectValue_Float, 0, 95},
    {"sLightPrimaryRimColor", 5, eEffectValue_Float3, 0, 96},
    {"sLightPrimaryRimOcclusion", 5, eEffectValue_Float, 0, 99},
    {"sLightColorR", 5, eEffectValue_Float4, 0, 100},
    {"sLightColorG", 5, eEffectValue_Float4, 0, 104},
    {"sLightColorB", 5, eEffectValue_Float4, 0, 108},
    {"sLightSpecularColorR", 5, eEffectValue_Float4, 0, 112},
    {"sLightSpecularColorG", 5, eEffectValue_Float4, 0, 116},
    {"sLightSpecularColorB", 5, eEffectValue_Float4, 0, 120},
    {"sLightRimColorR", 5, eEffectValue_Float4, 0, 124},
    {"sLightRimColorG", 5, eEffectValue_Float4, 0, 128},
    {"sLightRimColorB", 5, eEffectValue_Float4, 0, 132},
    {"sLightRimWrapAround", 5, eEffectValue_Float4, 0, 136},
    {"sLightRimOcclusion", 5, eEffectValue_Float4, 0, 140},
    {"sLightReflectionSHParams", 5, eEffectValue_Float4, 0, 144},
    {"sLightReflectionColor", 5, eEffectValue_Float3, 0, 148},
    {"sLightReflectionMipCount", 5, eEffectValue_Float, 0, 151},
    {"sLightmapSpecularPosition", 5, eEffectValue_Float3, 0, 152},
    {"sLightmapSpecularIntensity", 5, eEffectValue_Float, 0, 155},
    {"sSkinningMatrices", 6, eEffectValue_Float4, 192, 0},
    {"sSkinningMatrices", 7, eEffectValue_Float4, 84, 0},
    {"sShadowDirection", 8, eEffectValue_Float3, 0, 0},
    {"sShadowLightIntensity", 8, eEffectValue_Float, 0, 3},
    {"sShadowLightColor", 8, eEffectValue_Float4, 0, 4},
    {"sShadowGutterColor", 8, eEffectValue_Float4, 0, 8},
    {"sShadowMatrixRow0", 8, eEffectValue_Float4, 0, 12},
    {"sShadowMatrixRow1", 8, eEffectValue_Float4, 0, 16},
    {"sShadowMatrixRow2", 8, eEffectValue_Float4, 0, 20},
    {"sShadowMatrixRow3", 8, eEffectValue_Float4, 0, 24},
    {"sShadowPCFKernel", 8, eEffectValue_Float4, 4, 28},
    {"sShadowTextureMatrix0", 8, eEffectValue_Float4, 0, 44},
    {"sShadowTextureMatrix1", 8, eEffectValue_Float2, 0, 48},
    {"sShadowMapOffset", 8, eEffectValue_Float2, 0, 50},
    {"sShadowMapSize", 8, eEffectValue_Float2, 0, 52},
    {"sTextureSheetParams", 9, eEffectValue_Float2, 0, 0},
    {"sParticlePivotParams", 9, eEffectValue_Float2, 0, 2},
    {"sSimpleColor", 10, eEffectValue_Float4, 0, 0},
    {"sClipPlane", 10, eEffectValue_Float4, 0, 4},
    {"sTextureMatrix0", 10, eEffectValue_Float4, 0, 8},
    {"sTextureMatrix1", 10, eEffectValue_Float2, 0, 12},
    {"sTextSmoothness", 10, eEffectValue_Float, 0, 14},
    {"sMipLevel", 10, eEffectValue_Float, 0, 15},
    {"sFxaaConsoleRcpFrameOpt", 11, eEffectValue_Float4, 0, 0},
    {"sFxaaConsoleRcpFrameOpt2", 11, eEffectValue_Float4, 0, 4},
    {"sFxaaConsole360RcpFrameOpt2", 11, eEffectValue_Float4, 0, 8},
    {"sFxaaConsole360ConstDir", 11, eEffectValue_Float4, 0, 12},
    {"sTonemapParams", 11, eEffectValue_Float4, 0, 16},
    {"sTonemapToeCoeff", 11, eEffectValue_Float4, 0, 20},
    {"sTonemapShoulderCoeff", 11, eEffectValue_Float4, 0, 24},
    {"sTonemapFarToeCoeff", 11, eEffectValue_Float4, 0, 28},
    {"sTonemapFarShoulderCoeff", 11, eEffectValue_Float4, 0, 32},
    {"sTonemapCutoff", 11, eEffectValue_Float, 0, 36},
    {"sTonemapFarCutoff", 11, eEffectValue_Float, 0, 37},
    {"sBloomThreshold", 11, eEffectValue_Float, 0, 38},
    {"sBloomIntensity", 11, eEffectValue_Float, 0, 39},
    {"sLevelScalar", 11, eEffectValue_Float, 0, 40},
    {"sLevelAdder", 11, eEffectValue_Float, 0, 41},
    {"sLevelIntensity", 11, eEffectValue_Float, 0, 42},
    {"sScreenSpaceDepthOffset", 11, eEffectValue_Float, 0, 43},
    {"sDepthOfFieldNear", 11, eEffectValue_Float, 0, 44},
    {"sDepthOfFieldFar", 11, eEffectValue_Float, 0, 45},
    {"sDepthOfFieldNearRamp", 11, eEffectValue_Float, 0, 46},
    {"sDepthOfFieldFarRamp", 11, eEffectValue_Float, 0, 47},
    {"sDepthOfFieldNearMax", 11, eEffectValue_Float, 0, 48},
    {"sDepthOfFieldFarMax", 11, eEffectValue_Float, 0, 49},
    {"sDepthOfFieldVignetteMax", 11, eEffectValue_Float, 0, 50},
    {"sDofResolutionFraction", 11, eEffectValue_Float, 0, 51},
    {"sDofNearBlurRadiusPixels", 11, eEffectValue_Float, 0, 52},
    {"sDofInvNearBlurRadiusPixels", 11, eEffectValue_Float, 0, 53},
    {"sZRange", 11, eEffectValue_Float, 0, 54},
    {"sDofMaxCocRadiusPixels", 11, eEffectValue_Float, 0, 55},
    {"sDofFarRadiusRescale", 11, eEffectValue_Float, 0, 56},
    {"sDofDebug", 11, eEffectValue_Float, 0, 57},
    {"sDofNearBlurryPlaneZ", 11, eEffectValue_Float, 0, 58},
    {"sDofNearSharpPlaneZ", 11, eEffectValue_Float, 0, 59},
    {"sDofFarSharpPlaneZ", 11, eEffectValue_Float, 0, 60},
    {"sDofFarBlurryPlaneZ", 11, eEffectValue_Float, 0, 61},
    {"sDofNearScale", 11, eEffectValue_Float, 0, 62},
    {"sDofFarScale", 11, eEffectValue_Float, 0, 63},
    {"sVignetteTint", 11, eEffectValue_Float4, 0, 64},
    {"sRadialBlurTint", 11, eEffectValue_Float4, 0, 68},
    {"sRadialBlurInRadius", 11, eEffectValue_Float, 0, 72},
    {"sRadialBlurInvDeltaRadius", 11, eEffectValue_Float, 0, 73},
    {"sRadialBlurIntensity", 11, eEffectValue_Float, 0, 74},
    {"sRadialBlurScale", 11, eEffectValue_Float, 0, 75},
    {"sTonemapRGBToeCoeffs", 11, eEffectValue_Float4, 4, 76},
    {"sTonemapRGBShoulderCoeffs", 11, eEffectValue_Float4, 4, 92},
    {"sTonemapRGBCutoffs", 11, eEffectValue_Float4, 0, 108},
    {"sTonemapRGBFarCutoffs", 11, eEffectValue_Float4, 0, 112},
    {"sTonemapRGBFarToeCoeffs", 11, eEffectValue_Float4, 4, 116},
    {"sTonemapRGBFarShoulderCoeffs", 11, eEffectValue_Float4, 4, 132},
    {"sTonemapRGBWhitePoint", 11, eEffectValue_Float3, 0, 148},
    {"sTonemapWhitePoint", 11, eEffectValue_Float, 0, 151},
    {"sTonemapRGBFarWhitePoint", 11, eEffectValue_Float3, 0, 152},
    {"sTonemapFarWhitePoint", 11, eEffectValue_Float, 0, 155},
    {"sVignetteStart", 11, eEffectValue_Float, 0, 156},
    {"sVignetteRange", 11, eEffectValue_Float, 0, 157},
    {"sVignetteFalloff", 11, eEffectValue_Float, 0, 158},
    {"sMotionBlurScale", 11, eEffectValue_Float, 0, 159},
    {"sMotionBlurIntensity", 11, eEffectValue_Float, 0, 160},
    {"sScreenSpaceDepthScale", 11, eEffectValue_Float, 0, 161},
    {"sDofFarResolutionFraction", 11, eEffectValue_Float, 0, 162},
    {"sDofCoverageBoost", 11, eEffectValue_Float, 0, 163},
    {"sGaussianWeights", 11, eEffectValue_Float4, 2, 164},
    {"sDofFarGaussianWeights", 11, eEffectValue_Float4, 2, 172},
    {"sDofFarBlurRadius", 11, eEffectValue_Float, 0, 180},
    {"sZNearClip", 11, eEffectValue_Float, 0, 181},
    {"sDofStrength", 11, eEffectValue_Float, 0, 182},
    {"sBrushNearDetail", 12, eEffectValue_Float, 0, 0},
    {"sBrushFarDetail", 12, eEffectValue_Float, 0, 1},
    {"sBrushFar", 12, eEffectValue_Float, 0, 2},
    {"sBrushInvFar", 12, eEffectValue_Float, 0, 3},
    {"sBrushOutlineThreshold", 12, eEffectValue_Float, 0, 4},
    {"sBrushOutlineColorThreshold", 12, eEffectValue_Float, 0, 5},
    {"sBrushOutlineFalloff", 12, eEffectValue_Float, 0, 6},
    {"sBrushOutlineScale", 12, eEffectValue_Float, 0, 7},
    {"sBrushNearScale", 12, eEffectValue_Float, 0, 8},
    {"sBrushFarScale", 12, eEffectValue_Float, 0, 9},
    {"sBrushFarRamp", 12, eEffectValue_Float, 0, 10},
    {"sBrushFarMaxScale", 12, eEffectValue_Float, 0, 11},
    {"sBrushFilterSize", 12, eEffectValue_Float2, 0, 12},
    {"sBrushFilterMax", 12, eEffectValue_Float2, 0, 14},
    {"sBrushOutlineSize", 12, eEffectValue_Float, 0, 16},
    {"sBrushFarScaleBoost", 12, eEffectValue_Float, 0, 17},
    {"sMaterialSelectedColor_Tool", 13, eEffectValue_Float4, 0, 0},
};
constexpr int32_t kMemberCount = int32_t(sizeof(kMembers) / sizeof(kMembers[0]));

// Members whose default is not zero; every element of an array member.
struct DefaultValue {
    // Has to match a name in kMembers exactly. A row that matches none changes nothing and raises
    // no error.
    const char* mMember;
    // Only as many floats as the member's type holds are used, so a float takes the first and a
    // float3 the first three. A matrix member cannot be listed, because the copy would read 16
    // floats from these four.
    float mValue[4];
};

// Rows take effect for buffers 1 to 13 only. The camera's defaults come from its own block, so a
// camera member listed here would be ignored.
constexpr DefaultValue kNonZeroDefaults[] = {
    {"sColorPlaneColor", {0, 0, 0, 1}},
    {"sFogColor", {0, 0, 0, 1}},
    {"sDebugDiffuseMaterialOverride", {0, 0, 0, 1}},
    {"sDebugSpecularMaterialOverride", {0, 0, 0, 1}},
    {"sSHParam0", {0, 0, 0, 1}},
    {"sSHParam123", {0, 0, 0, 1}},
    {"sSHParam45678", {0, 0, 0, 1}},
    {"sSHMin", {0, 0, 0, 1}},
    {"sLight0Color", {0, 0, 0, 1}},
    {"sLight0SpecularColor", {0, 0, 0, 1}},
    {"sShadowLightColor", {0, 0, 0, 1}},
    {"sShadowGutterColor", {0, 0, 0, 1}},
    {"sSimpleColor", {0, 0, 0, 1}},
    {"sVignetteTint", {0, 0, 0, 1}},
    {"sRadialBlurTint", {0, 0, 0, 1}},
    {"sTonemapRGBWhitePoint", {1, 1, 1, 0}},
    {"sTonemapRGBFarWhitePoint", {1, 1, 1, 0}},
    {"sTonemapWhitePoint", {1, 0, 0, 0}},
    {"sTonemapFarWhitePoint", {1, 0, 0, 0}},
    {"sScreenSpaceDepthScale", {1, 0, 0, 0}},
    {"sMaterialSelectedColor_Tool", {0, 0, 0, 1}},
};

// The constructor below hands out this block as plain floats, and the binder reads as many as
// kBuffers lists for buffer 0. A different size would make it read past the struct or miss its
// end.
static_assert(sizeof(CameraParameterBlock) == 108 * sizeof(float), "the camera block is the whole BufferCamera");

// Holds the joined parameter table and the memory its default pointers refer to. The pointers lead
// into mDefaults of the same object, so a copy would still point at the original's blocks. With 14
// rows of 768 floats it takes about 42 KB, which suits static storage better than a stack.
struct Tables {
    K3EffectParameterInfo mParameters[kEffectParameterCount];
    // Default blocks of buffers 1 to 13 (the camera's is the static camera
    // block); the two skinning buffers share one zero block.
    float mDefaults[kFirstBufferWithoutDefault][kLargestFixedBuffer];

    Tables();
};

// Writes the non-zero defaults of one buffer into a block that must already be zeroed, since
// members without a listed default are not touched. For sSHParam123 in buffer 5, with 3 elements
// of 4 floats from offset 24, it copies (0, 0, 0, 1) to 24, 28 and 32, which puts the ones at 27,
// 31 and 35.
void FillDefault(float* block, int32_t bufferId) {
    for (const DefaultValue& value : kNonZeroDefaults) {
        for (const K3EffectBufferMember& member : kMembers) {
            // The name alone is not enough, because the same name can occur in more than one
            // buffer.
            if (member.mBufferId != bufferId || std::strcmp(member.mName, value.mMember) != 0)
                continue;
            const uint32_t width = kValueTypes[member.mType].mSize;
            // Length 0 marks a member that is no array, which still has one element to fill.
            const uint32_t elements = member.mArrayLength ? member.mArrayLength : 1;
            for (uint32_t e = 0; e < elements; ++e)
                std::memcpy(block + member.mOffset + e * width, value.mValue, width * sizeof(float));
        }
    }
}

// The empty braces zero all default blocks before the body runs. FillDefault relies on that, and
// so do the padding floats between members.
Tables::Tables() : mDefaults{} {
    for (int32_t id = 0; id < kEffectBufferCount; ++id) {
        const float* defaultBlock = nullptr;
        if (id == 0) {
            // The camera's block is a constant defined elsewhere, so its pointer leads out of this
            // object and FillDefault is not called for id 0.
            defaultBlock = reinterpret_cast<const float*>(&kDefaultCameraParameterBlock);
        } else if (id < kFirstBufferWithoutDefault) {
            // Id 7 is sent to row 6 and uses the first 336 of its 768 floats. That row is filled
            // twice, which does no harm because the second pass writes the same values.
            const int32_t owner = id == kSkinningLowBuffer ? kSkinningBuffer : id;
            FillDefault(mDefaults[owner], owner);
            defaultBlock = mDefaults[owner];
        }
        // The anisotropy field is -1 here because it has a meaning only for samplers. Ids 14 and
        // 15 keep a null default and size 0, and the binder uploads no default for them.
        mParameters[id] = {kBuffers[id].mName, eEffectParameterClass_Buffer, -1, kBuffers[id].mSizeInFloats, id, defaultBlock};
    }
    for (int32_t id = kEffectBufferCount; id < kEffectParameterCount; ++id) {
        const SamplerEntry& sampler = kSamplers[id - kEffectBufferCount];
        // Samplers carry no size and no default block; the binder falls back to its built-in
        // texture for them.
        mParameters[id] = {sampler.mName, eEffectParameterClass_Sampler, sampler.mAnisotropic, 0, id, nullptr};
    }
}

// A function-local static is built on the first call, and the language makes other threads wait
// until that one construction is done. After that the tables are only read, so callers need no
// lock.
const Tables& GetTables() {
    static const Tables tables;
    return tables;
}

} // namespace

// Builds the tables ahead of time, so that the cost does not fall on the first lookup. Calling it
// is optional and calling it again does nothing more.
void InitEffectParameterTables() { GetTables(); }

// The id is not checked and must lie between 0 and 68. The reference stays valid until static
// objects are destroyed at exit.
const K3EffectParameterInfo& GetEffectParameterInfo(int32_t id) { return GetTables().mParameters[id]; }

// The type is an unchecked index and must be below eEffectValue_Count.
const K3EffectParameterTypeInfo& GetEffectParameterTypeInfo(int32_t type) { return kValueTypes[type]; }

// Compares with the first sampler id only, so an id past the last sampler also answers the object
// type.
int32_t GetEffectParameterGroupType(int32_t id) {
    return id < kEffectBufferCount ? eEffectValue_BufferBinding : eEffectValue_ObjectBinding;
}

int32_t GetEffectBufferMemberCount() { return kMemberCount; }

// The index is not checked; valid values run from 0 to one less than GetEffectBufferMemberCount.
const K3EffectBufferMember& GetEffectBufferMember(int32_t index) { return kMembers[index]; }

// The first exact match wins, case included, so sSkinningMatrices gives the row of buffer 6 and
// never that of buffer 7. Code that needs a certain buffer has to compare mBufferId while walking
// the members itself.
int32_t FindEffectBufferMember(const char* name) {
    for (int32_t i = 0; i < kMemberCount; ++i)
        if (std::strcmp(kMembers[i].mName, name) == 0)
            return i;
    return -1;
}

// Cuts a shader's sampler name down without copying it. The result points into the caller's string
// and is not terminated at the cut, so it must be used together with the length and no longer than
// the string lives. For "samp_Sampler_sDiffuseMap.x" it points at "Sampler_sDiffuseMap.x" and sets
// the length to 19.
const char* StripSamplerPrefix(const char* name, uint32_t& length) {
    static constexpr char kPrefix[] = "samp_";
    // The size of the array includes the terminator, so one is taken off to compare and skip just
    // the five characters.
    if (std::strncmp(name, kPrefix, sizeof(kPrefix) - 1) == 0)
        name += sizeof(kPrefix) - 1;
    // Searched after the prefix is gone, so that the length counts from the returned pointer. Only
    // the last dot cuts: "a.b.c" keeps "a.b", and a name without a dot is kept whole.
    const char* lastDot = std::strrchr(name, '.');
    length = uint32_t(lastDot ? lastDot - name : std::strlen(name));
    return name;
}

// Finds buffers as well as samplers, since both share the table. The name must not be null.
int32_t FindEffectParameterByShaderName(const char* name) {
    uint32_t length = 0;
    const char* stripped = StripSamplerPrefix(name, length);
    const Tables& tables = GetTables();
    // Whole names only: a shader name that is a mere prefix of a parameter
    // name names no parameter.
    for (int32_t id = 0; id < kEffectParameterCount; ++id) {
        const char* candidate = tables.mParameters[id].mName;
        // Equality over the given length means the candidate has at least that many characters, so
        // reading the one behind them stays inside the string. "Sampler_sPostInput" has 18
        // characters and matches the start of "Sampler_sPostInput0", but character 18 is '0' and
        // not the end, so the search goes on. An empty name matches nothing, as no parameter name
        // is empty.
        if (std::strncmp(candidate, stripped, length) == 0 && candidate[length] == '\0')
            return id;
    }
    return -1;
}

int32_t CountEffectParameters(const EffectParameterSet& set) {
    // Bits above id 68 name nothing.
    constexpr uint32_t kLastWordMask = (1u << (kEffectParameterCount - 64)) - 1;
    // The first two words cover ids 0 to 63. The mask for the third is (1 << 5) - 1 = 31, which
    // keeps ids 64 to 68 so that stray higher bits are not counted.
    return std::popcount(set.mWords[0]) + std::popcount(set.mWords[1]) + std::popcount(set.mWords[2] & kLastWordMask);
}

// Lists the names in ascending id order, separated by commas. An empty set gives an empty string,
// and bits past the last parameter are left out because the loop stops before them.
String DescribeEffectParameterSet(const EffectParameterSet& set) {
    String text;
    for (int32_t id = 0; id < kEffectParameterCount; ++id) {
        if (!set.Contains(id))
            continue;
        if (!text.empty())
            text += ", ";
        text += GetTables().mParameters[id].mName;
    }
    return text;
}

// Recovers the buffer set from offsets written by LayoutCombinedParameterBuffer. Offset 0 is a
// valid place, so only negative values count as absent.
uint32_t BufferIdMaskFromOffsets(const int32_t offsets[kEffectBufferCount]) {
    uint32_t mask = 0;
    for (int32_t id = 0; id < kEffectBufferCount; ++id)
        if (offsets[id] >= 0)
            mask |= 1u << id;
    return mask;
}

// Packs the chosen buffers one after another in id order and returns the end of the last one, in
// floats and counted from 0, not from start. With start 5 and buffers 1 and 3 (set 0b1010), the
// start rounds up to 8, buffer 1 lies at 8, buffer 3 at 8 + 16 = 24, and the result is 24 + 36 =
// 60.
uint32_t LayoutCombinedParameterBuffer(uint32_t start, uint32_t bufferSet, int32_t offsets[kEffectBufferCount]) {
    // Adding 3 and clearing the two low bits rounds up to a multiple of 4, so each buffer begins
    // on a whole register.
    uint32_t offset = (start + 3) & ~3u;
    for (int32_t id = 0; id < kEffectBufferCount; ++id) {
        if (!(bufferSet >> id & 1u)) {
            // Marks the buffer as absent for BufferIdMaskFromOffsets. Every slot is written, so
            // the caller need not prepare the array.
            offsets[id] = -1;
            continue;
        }
        offsets[id] = int32_t(offset);
        // Ids 14 and 15 have size 0 in the table, so they receive an offset but take up no room,
        // and both get the value that is returned as the end.
        offset += (GetTables().mParameters[id].mSizeInFloats + 3) & ~3u;
    }
    return offset;
}
