#pragma once

// What selects a shader variant: one of 64 effect types, a set of effect
// features (compile-time switches), one of two quality techniques and an
// optional 64-bit extra key; and the render feature settings (the eleven
// user-facing features, the two quality levels that switch them, the
// features the user turned off and the render scale).
//
// A feature set is 64 bits, bit i meaning feature i. Features 0 to 30 are
// static (chosen where a draw is made, part of the variant key); 31 to 48
// are dynamic (chosen per program within a variant). A static mask is bits
// 0 to 30 of a set; a dynamic mask is bits 31 to 48 shifted down to 0 to 17.
//
// The effect tables are filled once by InitEffectCatalog at renderer start
// and only read afterwards, from any thread. The render feature settings
// live from InitRenderFeatures to DestroyRenderFeatures and belong to the
// main thread; without them every query answers its neutral value.

#include "GameEngine/meta/Symbol.h"

#include <cstdint>

constexpr int32_t kEffectKindCount = 64;
constexpr int32_t kEffectFeatureCount = 49;
constexpr int32_t kStaticEffectFeatureCount = 31;
constexpr int32_t kDynamicEffectFeatureCount = 18;
constexpr int32_t kEffectQualityCount = 2;
constexpr int32_t kRenderFeatureCount = 11;
constexpr int32_t kRenderQualityLevelCount = 2;
// Platform ids of the engine's platform table; this build runs as "PC".
constexpr int32_t kEffectPlatformPC = 2;
constexpr int32_t kEffectPlatformVita = 9;
constexpr int32_t kEffectPlatformCount = 15;
// Room for any variant name the effect cache files.
constexpr uint32_t kEffectVariantNameSize = 1024;

using K3EffectFeatureSet = uint64_t;

constexpr K3EffectFeatureSet kAllStaticFeatureSet = 0x7FFFFFFFull;
constexpr K3EffectFeatureSet kAllDynamicFeatureSet = 0x1FFFF80000000ull;
constexpr uint32_t kAllStaticFeatureBits = 0x7FFFFFFFu;
constexpr uint32_t kAllDynamicFeatureBits = 0x3FFFFu;

enum K3EffectKind : int32_t {
    eEffectKind_Mesh = 0,
    eEffectKind_Particle = 1,
    // Also named "Particle": without fog and colour correction.
    eEffectKind_ParticleNoFog = 2,
    eEffectKind_SceneSimple = 3,
    eEffectKind_SceneSimple_Texture = 4,
    eEffectKind_ScenePreZ = 5,
    eEffectKind_SceneForceLinearDepth = 6,
    eEffectKind_SceneGlow = 7,
    eEffectKind_SceneShadowMap = 8,
    eEffectKind_SceneGBuffer = 9,
    eEffectKind_SceneToonOutline = 10,
    eEffectKind_SceneToonOutline2 = 11,
    eEffectKind_SceneToonOutline2_GBuffer = 12,
    eEffectKind_SceneVelocity = 13,
    eEffectKind_FX_GlowPrepare = 14,
    eEffectKind_FX_Glow = 15,
    eEffectKind_FX_DepthOfFieldPrepare = 16,
    eEffectKind_FX_GaussianBlur = 17,
    eEffectKind_FX_GaussianBlur_Glow = 18,
    eEffectKind_FX_GaussianBlur_Outline = 19,
    eEffectKind_FX_BlurUp = 20,
    eEffectKind_FX_MotionBlur = 21,
    eEffectKind_FX_PostColor = 22,
    eEffectKind_DynamicLightMap = 23,
    eEffectKind_FX_RadialBlur = 24,
    eEffectKind_FX_FXAA = 25,
    eEffectKind_FX_SMAA_EdgeDetect = 26,
    eEffectKind_FX_SMAA_BlendWeight = 27,
    eEffectKind_FX_SMAA_Final = 28,
    eEffectKind_FX_CreateBufferRGBM = 29,
    eEffectKind_FX_CreateLinearDepth = 30,
    eEffectKind_FX_LinearDownSampleDepth = 31,
    eEffectKind_FX_DownSampleDepth = 32,
    eEffectKind_FX_OcclusionFilter = 33,
    eEffectKind_FX_Null = 34,
    eEffectKind_FX_Copy = 35,
    eEffectKind_FX_CompositeAlpha = 36,
    eEffectKind_FX_CompositeQuarter = 37,
    eEffectKind_FX_CreateOutlineSrc = 38,
    eEffectKind_FX_CreateOutline = 39,
    eEffectKind_FX_BrushOutline = 40,
    eEffectKind_FX_BrushOutline_Simple = 41,
    eEffectKind_FX_BrushOffsetApply = 42,
    eEffectKind_FX_BrushOutlineBlurPrepare = 43,
    eEffectKind_FX_BrushOutlineBlur = 44,
    eEffectKind_SceneText = 45,
    eEffectKind_SceneSimple_Texture_AlphaOnly = 46,
    eEffectKind_DirectionalLightShadow = 47,
    eEffectKind_DirectionalLightShadow_High = 48,
    eEffectKind_ProjectedTextureShadow = 49,
    eEffectKind_ProjectedTextureColor = 50,
    eEffectKind_FX_CreateOutlineSrcQuarter = 51,
    eEffectKind_DebugMipUsage_Tool = 52,
    eEffectKind_BakeObjectNormals_Tool = 53,
    eEffectKind_BakeTangentNormals_Tool = 54,
    eEffectKind_FX_NewDepthOfFieldPrepare = 55,
    eEffectKind_FX_NewDepthOfFieldPrepareHalf = 56,
    eEffectKind_FX_NewDepthOfFieldPrepareAndMerge = 57,
    eEffectKind_FX_DepthOfFieldBlurH1x = 58,
    eEffectKind_FX_DepthOfFieldBlurV1x = 59,
    eEffectKind_FX_DepthOfFieldBlurH2x2 = 60,
    eEffectKind_FX_DepthOfFieldBlurV2x2 = 61,
    eEffectKind_FX_DepthOfFieldBlurH2x4 = 62,
    eEffectKind_FX_DepthOfFieldBlurV2x4 = 63,
};

// Feature indexes; the comment of each is its shader define where the name
// differs from it.
enum K3EffectFeature : int32_t {
    eEffectFeature_Tool = 0,  // QUOBRINE_TOOL
    eEffectFeature_SkinningOn = 1,
    eEffectFeature_SkinningSingle = 2,
    eEffectFeature_LightTexture = 3,  // LGT_TEXTURE
    eEffectFeature_StaticShadowTexture = 4,
    eEffectFeature_VertexColor = 5,
    eEffectFeature_SoftDepthTest = 6,
    eEffectFeature_ParticleFacing = 7,
    eEffectFeature_ParticleFacing3D = 8,
    eEffectFeature_ParticleSmoothAnimation = 9,
    eEffectFeature_ParticleVertexTexture = 10,
    eEffectFeature_ParticleRotation3D = 11,
    eEffectFeature_ParticleRotation3DTexture = 12,
    eEffectFeature_PostLevels = 13,
    eEffectFeature_PostRadialBlur = 14,
    eEffectFeature_PostTonemap = 15,
    eEffectFeature_PostTonemapIntensity = 16,
    eEffectFeature_PostTonemapFilmic = 17,
    eEffectFeature_PostTonemapRGB = 18,
    eEffectFeature_PostTonemapDOF = 19,
    eEffectFeature_PostVignetteTint = 20,
    eEffectFeature_PostDepthOfField1x = 21,
    eEffectFeature_PostDepthOfField2x = 22,
    eEffectFeature_PostDepthOfField3x = 23,
    eEffectFeature_PostNewDepthOfField = 24,
    eEffectFeature_PostNewDepthOfFieldDebug = 25,
    eEffectFeature_DOFVignette = 26,
    eEffectFeature_BrushOutline = 27,
    eEffectFeature_BrushDepthOfField = 28,
    eEffectFeature_BrushQuality0 = 29,
    eEffectFeature_BrushQuality1 = 30,
    // Dynamic: dynamic bit k is feature 31 + k.
    eEffectFeature_DiffuseLight = 31,      // VAR_DIFFUSE_LIGHT
    eEffectFeature_SpecularLight = 32,     // VAR_SPECULAR_LIGHT
    eEffectFeature_SH = 33,                // VAR_SH
    eEffectFeature_RimLight = 34,          // VAR_RIM_LIGHT
    eEffectFeature_SpecularEnvironment = 35,  // MESH_SPECULAR_ENVIRONMENT
    eEffectFeature_Shadow = 36,            // VAR_SHADOW
    eEffectFeature_Fog = 37,               // VAR_FOG
    eEffectFeature_ColorCorrection = 38,   // VAR_COLOR_CORRECTION
    eEffectFeature_ClipPlane = 39,         // VAR_CLIP_PLANE
    eEffectFeature_AlphaTest = 40,         // ALPHA_TEST
    eEffectFeature_Alpha = 41,             // VAR_ALPHA
    eEffectFeature_MeshBrush = 42,         // MESH_BRUSH
    eEffectFeature_PCFSample = 43,         // VAR_PCF_SAMPLE
    eEffectFeature_SharpShadows = 44,      // VAR_SHARP_SHADOWS
    eEffectFeature_OutputDepth = 45,       // VAR_OUTPUT_DEPTH
    eEffectFeature_LinearDepthFetch = 46,  // VAR_LINEAR_DEPTH_FETCH
    eEffectFeature_FramebufferFetch = 47,  // VAR_FRAMEBUFFER_FETCH
    eEffectFeature_LinearDepthFetchBlend = 48,  // VAR_LINEAR_DEPTHFETCH_BLEND
};

enum K3EffectQuality : int32_t {
    eEffectQuality_High = 0,  // K3_TECH_HIGH
    eEffectQuality_Low = 1,   // K3_TECH_LOW
};

enum RenderFeature : int32_t {
    eRenderFeature_NormalMap = 0,
    eRenderFeature_Shadows = 1,
    eRenderFeature_ShadowsHQ = 2,
    eRenderFeature_DOF = 3,
    eRenderFeature_Glow = 4,
    eRenderFeature_MotionBlur = 5,
    eRenderFeature_Brush = 6,
    eRenderFeature_LowResAlpha = 7,
    eRenderFeature_LinearDepth = 8,
    eRenderFeature_ShadowLinearDepth = 9,
    eRenderFeature_ParticleLinearDepth = 10,
};

// A feature's bit in a feature set, in a static mask, in a dynamic mask.
constexpr K3EffectFeatureSet EffectFeatureBit(int32_t feature) { return 1ull << feature; }
constexpr uint32_t StaticFeatureBit(int32_t feature) { return 1u << feature; }
constexpr uint32_t DynamicFeatureBit(int32_t feature) { return 1u << (feature - kStaticEffectFeatureCount); }

constexpr uint32_t ToStaticFeatureBits(K3EffectFeatureSet set) { return uint32_t(set & kAllStaticFeatureSet); }
constexpr uint32_t ToDynamicFeatureBits(K3EffectFeatureSet set) {
    return uint32_t((set & kAllDynamicFeatureSet) >> kStaticEffectFeatureCount);
}
constexpr K3EffectFeatureSet FromStaticFeatureBits(uint32_t mask) { return mask & kAllStaticFeatureSet; }
constexpr K3EffectFeatureSet FromDynamicFeatureBits(uint32_t mask) {
    return K3EffectFeatureSet(mask & kAllDynamicFeatureBits) << kStaticEffectFeatureCount;
}

// The dynamic features a material blend mode (0 to 14; -1 none) asks for:
// alpha-tested modes add ALPHA_TEST, blended ones VAR_ALPHA, mode 2 both.
// Other values add nothing.
constexpr uint32_t AddBlendModeFlags(int32_t blendMode, uint32_t dynamicMask) {
    constexpr uint32_t kTested = DynamicFeatureBit(eEffectFeature_AlphaTest);
    constexpr uint32_t kBlended = DynamicFeatureBit(eEffectFeature_Alpha);
    switch (blendMode) {
    case 1: case 8: case 9: case 10: return dynamicMask | kBlended;
    case 2: return dynamicMask | kTested | kBlended;
    case 3: case 4: case 11: case 12: case 13: case 14: return dynamicMask | kTested;
    default: return dynamicMask;
    }
}

struct K3EffectFeatureDescription {
    const char* mpDefine;
    // Appended to variant names.
    const char* mpSuffix;
    // Static features that must all be present, else this one is dropped.
    uint32_t mRequiredStatic;
    // Dynamic features added whenever this one is requested.
    uint32_t mImpliedDynamic;
    // Bit t: dropped under technique t; bit p: dropped on platform p.
    uint32_t mExcludedTechniques;
    uint32_t mExcludedPlatforms;
    bool mbDynamic;
};

struct K3EffectQualityDescription {
    const char* mpDefine;
    const char* mpSuffix;
};

struct K3EffectDescription {
    const char* mpName;
    // The effect source and pass its variants are compiled from into packs.
    const char* mpSourceFile;
    const char* mpPassDefine;  // null: none
    uint32_t mNameLength;
    K3EffectFeatureSet mFeatures;
    K3EffectFeatureSet mTechniqueFeatures[kEffectQualityCount];
    // Derived at start: what each technique allows.
    uint32_t mAllowedStatic[kEffectQualityCount];
    uint32_t mAllowedDynamic[kEffectQualityCount];
};

// The key of an effect-cache bucket. Programs within a bucket are told
// apart by their dynamic mask.
struct K3EffectVariantKey {
    uint32_t mStaticFeatures;
    uint32_t mTechnique;
    uint32_t mExtraKeyLow;
    uint32_t mExtraKeyHigh;
};

// ---- Effect tables ----

// Derives each type's allowed masks, then builds the effect parameter table.
// Runs at renderer start-up before InitRenderFeatures; calling it again
// derives the same.
void InitEffectCatalog();
// Null for a type or index out of range.
const char* GetEffectName(int32_t type);
const K3EffectDescription* GetEffectDescription(int32_t type);
const K3EffectFeatureDescription* GetEffectFeatureDescription(int32_t feature);
const K3EffectQualityDescription* GetEffectQualityDescription(int32_t technique);
// The type whose name is the longest prefix of the text, ignoring case
// (the first of equal names); -1 when none is.
int32_t FindEffectKindByName(const char* text);

// The requested static mask reduced to what the type allows under the
// technique, dropping features whose required features are gone until the
// result is stable. 0 for a type or technique out of range.
uint32_t ResolveStaticFeatures(int32_t type, uint32_t requested, int32_t technique);
// The requested dynamic mask with what the static and requested features
// imply (one level deep), reduced to what the type allows under the
// technique, without the features excluded under the technique or on the
// platform or missing a required static feature. 0 for a type or technique
// out of range.
uint32_t ResolveDynamicFeatures(int32_t type, uint32_t staticMask, uint32_t requested, int32_t technique,
                                int32_t platform);

// Writes the variant's name: the type's name, the suffix of each feature in
// the set, "_M<hex>" for a non-zero extra key, the technique's suffix
// (none for -1), "_DEBUG" with bDebug, then `extra` when given. Never writes
// past `size`: each piece is cut to the room left and the text is always
// terminated (nothing is written when size is 0). Answers the length
// written, at most size - 1.
uint32_t BuildEffectVariantName(char* buffer, uint32_t size, int32_t type, uint64_t features, int32_t technique,
                                uint32_t extraLow, uint32_t extraHigh, bool bDebug, const char* extra);
// CRC-64 (from 0) of the name of the key's static features, technique and
// extra key: types with equal names share buckets.
uint64_t ComputeEffectVariantHash(int32_t type, const K3EffectVariantKey& key);

// ---- Render feature settings ----

// Creates the settings once (a later call does nothing), reading device
// capabilities 2, 18 and 19, and selects the first level the running
// platform allows.
void InitRenderFeatures();
void DestroyRenderFeatures();

// -1 without settings.
int32_t GetRenderQualityLevel();
// A different level is stored and the post effects are rebuilt for it.
// Values are not range-checked.
void SetRenderQualityLevel(int32_t level);
// 0 at level 0, else 1 (also without settings): the technique of a caller
// that passes -1.
int32_t GetRenderTechnique();
// On at the current level and not turned off; false without settings.
bool IsRenderFeatureEnabled(int32_t feature);
// A change turns the feature off or on again and refreshes every render
// object of every open scene; a request that matches does nothing.
void SetRenderFeatureEnabled(int32_t feature, bool bEnabled);
// The feature of that name, or -1.
int32_t FindRenderFeature(Symbol name);
// 1.0 without settings.
float GetRenderScale();
// Not range-checked (the script front end clamps).
void SetRenderScale(float scale);
// True while the scale is below 1.0.
bool IsRenderScaled();
// Bit L: level L may be used on the platform. 0 without settings.
uint32_t GetPlatformQualityLevels(int32_t platform);
uint32_t GetRunningPlatformQualityLevels();
