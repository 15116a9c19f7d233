/*
 * Holds the catalogue of effects and shader features and turns feature requests into valid program
 * variants. InitEffectCatalog copies the constant rows into gEffects and splits each row's feature
 * set into allowed static and dynamic masks per technique; it must run before the resolve
 * functions, which read those masks. A request goes first through ResolveStaticFeatures, then its
 * result goes into ResolveDynamicFeatures, where static features can imply dynamic ones.
 * BuildEffectVariantName spells a variant out as text, and ComputeEffectVariantHash makes its
 * number from that text. The strings and their order in the tables are therefore part of a
 * variant's identity.
 */
#include "GameEngine/render/core/EffectFeatures.h"

#include "GameEngine/core/Crc.h"
#include "GameEngine/render/core/EffectParameters.h"
#include "GameEngine/render/core/K3EffectCache.h"

#include <cstdio>
#include <cstring>

namespace {

// All three helpers take the same combined feature index, static features first and dynamic ones
// after. S gives the bit in a static mask, D the bit in a dynamic mask and F the bit in the 64-bit
// set that covers both, so their results must not be mixed.
constexpr uint32_t S(int32_t feature) { return StaticFeatureBit(feature); }
constexpr uint32_t D(int32_t feature) { return DynamicFeatureBit(feature); }
constexpr K3EffectFeatureSet F(int32_t feature) { return EffectFeatureBit(feature); }

// Exclusion masks have one bit per technique or platform number. The resolve functions shift the
// mask right by that number and test the lowest bit.
constexpr uint32_t kTechniqueLowBit = 1u << eEffectQuality_Low;
constexpr uint32_t kPlatformVitaBit = 1u << kEffectPlatformVita;

// Static entries first, then the 18 dynamic ones, in index order.
constexpr K3EffectFeatureDescription kFeatures[kEffectFeatureCount] = {
    {"QUOBRINE_TOOL", "_TOOL", 0, 0, 0, 0, false},
    {"SKINNING_ON", "_SKN", 0, 0, 0, 0, false},
    {"SKINNING_SINGLE", "_1SKN", S(eEffectFeature_SkinningOn), 0, 0, 0, false},
    {"LGT_TEXTURE", "_LM", 0, 0, 0, 0, false},
    {"STATIC_SHADOW_TEXTURE", "_SSM", 0, 0, 0, 0, false},
    {"VERTEX_COLOR", "_VC", 0, 0, 0, 0, false},
    {"SOFT_DEPTH_TEST", "_SOFTZ", 0, D(eEffectFeature_Alpha), 0, 0, false},
    {"PARTICLE_FACING", "_FACE", 0, 0, 0, 0, false},
    {"PARTICLE_FACING_3D", "_FACE3D", 0, 0, 0, 0, false},
    {"PARTICLE_SMOOTH_ANIMATION", "_SMOOTH", 0, 0, 0, 0, false},
    {"PARTICLE_VERTEX_TEXTURE", "_VTEX", 0, 0, 0, 0, false},
    {"PARTICLE_ROTATION_3D", "_R3D", 0, 0, 0, 0, false},
    {"PARTICLE_ROTATION_3D_TEXTURE", "_R3DTX",
     S(eEffectFeature_ParticleVertexTexture) | S(eEffectFeature_ParticleRotation3D), 0, 0, 0, false},
    {"POST_LEVELS", "_LEVELS", 0, 0, 0, 0, false},
    {"POST_RADIAL_BLUR", "_RADIAL", 0, 0, 0, 0, false},
    {"POST_TONEMAP", "_TONE", 0, 0, 0, 0, false},
    {"POST_TONEMAP_INTENSITY", "_TINT", 0, 0, 0, 0, false},
    {"POST_TONEMAP_FILMIC", "_FILM", 0, 0, 0, 0, false},
    {"POST_TONEMAP_RGB", "_FILMRGB", 0, 0, 0, 0, false},
    {"POST_TONEMAP_DOF", "_TONEDOF", 0, 0, 0, 0, false},
    {"POST_VIGNETTE_TINT", "_VTINT", 0, 0, 0, 0, false},
    {"POST_DEPTH_OF_FIELD_1X", "_DOF1", 0, 0, 0, 0, false},
    {"POST_DEPTH_OF_FIELD_2X", "_DOF2", 0, 0, 0, 0, false},
    {"POST_DEPTH_OF_FIELD_3X", "_DOF3", 0, 0, 0, 0, false},
    {"POST_NEW_DEPTH_OF_FIELD", "_NEWDOF", 0, 0, 0, 0, false},
    {"POST_NEW_DEPTH_OF_FIELD_DEBUG", "_NEWDOFDEBUG", 0, 0, 0, 0, false},
    {"DOF_VIGNETTE", "_VDOF", 0, 0, 0, 0, false},
    {"BRUSH_OUTLINE", "_BOUT", 0, 0, 0, 0, false},
    {"BRUSH_DEPTH_OF_FIELD", "_BDOF", 0, 0, 0, 0, false},
    {"BRUSH_QUALITY_0", "_BQ0", 0, 0, 0, 0, false},
    {"BRUSH_QUALITY_1", "_BQ1", 0, 0, 0, 0, false},
    {"VAR_DIFFUSE_LIGHT", "_DIFF", 0, 0, 0, 0, true},
    {"VAR_SPECULAR_LIGHT", "_SPEC", 0, D(eEffectFeature_DiffuseLight), 0, 0, true},
    {"VAR_SH", "_SH", 0, 0, 0, 0, true},
    {"VAR_RIM_LIGHT", "_RIM", 0, D(eEffectFeature_DiffuseLight) | D(eEffectFeature_SpecularLight), 0, 0, true},
    {"MESH_SPECULAR_ENVIRONMENT", "_SENV", 0, D(eEffectFeature_DiffuseLight) | D(eEffectFeature_SpecularLight), 0,
     0, true},
    {"VAR_SHADOW", "_SHADOW", 0, 0, kTechniqueLowBit, 0, true},
    {"VAR_FOG", "_FOG", 0, 0, 0, 0, true},
    {"VAR_COLOR_CORRECTION", "_CC", 0, 0, 0, 0, true},
    {"VAR_CLIP_PLANE", "_CLIP", 0, 0, 0, 0, true},
    {"ALPHA_TEST", "_ATST", 0, 0, 0, 0, true},
    {"VAR_ALPHA", "_A", 0, 0, 0, 0, true},
    {"MESH_BRUSH", "_BRUSH", 0, 0, 0, kPlatformVitaBit, true},
    {"VAR_PCF_SAMPLE", "_PCF", 0, 0, 0, 0, true},
    {"VAR_SHARP_SHADOWS", "_SHARP", 0, 0, 0, 0, true},
    {"VAR_OUTPUT_DEPTH", "_ODEPTH", 0, 0, 0, 0, true},
    {"VAR_LINEAR_DEPTH_FETCH", "_LINZ", 0, 0, 0, 0, true},
    {"VAR_FRAMEBUFFER_FETCH", "_FBFETCH", 0, 0, 0, 0, true},
    {"VAR_LINEAR_DEPTHFETCH_BLEND", "_LDFETCHB", 0, D(eEffectFeature_AlphaTest) | D(eEffectFeature_Alpha), 0, 0,
     true},
};

// Indexed by technique number. The suffix becomes part of the variant name, so changing it changes
// the hashes of the variants too.
constexpr K3EffectQualityDescription kQualities[kEffectQualityCount] = {
    {"K3_TECH_HIGH", "_QHI"},
    {"K3_TECH_LOW", "_QLO"},
};

// Feature sets shared by several types.
constexpr K3EffectFeatureSet kSkinning = F(eEffectFeature_SkinningOn) | F(eEffectFeature_SkinningSingle);
// Shared by the plain scene effects and the text effect, so a feature added here becomes allowed
// for all of them.
constexpr K3EffectFeatureSet kSimple =
    kSkinning | F(eEffectFeature_VertexColor) | F(eEffectFeature_ClipPlane) | F(eEffectFeature_Alpha);
// The particle features that both "Particle" rows allow. SoftDepthTest is not among them because
// just the first of the two rows has it.
constexpr K3EffectFeatureSet kParticleStatic =
    F(eEffectFeature_ParticleFacing) | F(eEffectFeature_ParticleFacing3D) | F(eEffectFeature_ParticleSmoothAnimation) |
    F(eEffectFeature_ParticleVertexTexture) | F(eEffectFeature_ParticleRotation3D) |
    F(eEffectFeature_ParticleRotation3DTexture);
constexpr K3EffectFeatureSet kAlphaTested = F(eEffectFeature_AlphaTest);
// Adds blending to the tested set. The depth-only, shadow map and velocity passes use
// kAlphaTested, so a request for alpha is masked out there.
constexpr K3EffectFeatureSet kAlphaBlended = F(eEffectFeature_AlphaTest) | F(eEffectFeature_Alpha);
constexpr K3EffectFeatureSet kBrushOutline =
    F(eEffectFeature_DOFVignette) | F(eEffectFeature_BrushOutline) | F(eEffectFeature_BrushDepthOfField);
// For the directional shadow effects. The projected-texture rows spell out their own smaller sets,
// which leave out PCFSample, so a change here does not reach them.
constexpr K3EffectFeatureSet kLightShadow = F(eEffectFeature_PCFSample) | F(eEffectFeature_SharpShadows) |
                                            F(eEffectFeature_LinearDepthFetch) | F(eEffectFeature_FramebufferFetch);

// Both ends are included, and a first above last gives the empty set. The result follows the
// numbering of the features: one inserted between the ends is allowed automatically wherever the
// range is used. FX_PostColor's range ends at PostNewDepthOfField, which keeps the debug feature
// listed right after it out.
constexpr K3EffectFeatureSet FeatureRange(int32_t first, int32_t last) {
    K3EffectFeatureSet set = 0;
    for (int32_t feature = first; feature <= last; ++feature)
        set |= F(feature);
    return set;
}

// Alpha and AlphaTest are missing on purpose of the masks: LinearDepthFetchBlend implies both, and
// ResolveDynamicFeatures strips them again for this effect.
constexpr K3EffectFeatureSet kMeshFeatures =
    F(eEffectFeature_Tool) | kSkinning | F(eEffectFeature_LightTexture) | F(eEffectFeature_StaticShadowTexture) |
    F(eEffectFeature_DiffuseLight) | F(eEffectFeature_SpecularLight) | F(eEffectFeature_SH) |
    F(eEffectFeature_RimLight) | F(eEffectFeature_SpecularEnvironment) | F(eEffectFeature_Shadow) |
    F(eEffectFeature_Fog) | F(eEffectFeature_ColorCorrection) | F(eEffectFeature_LinearDepthFetchBlend);

// A row's position is its effect type number, so rows must stay in the order of the effect kinds.
// Two rows may share a name: both "Particle" rows use the same source file without a pass define
// and differ in their allowed features alone.
struct EffectRow {
    const char* mpName;
    const char* mpSourceFile;
    const char* mpPassDefine;
    K3EffectFeatureSet mFeatures;
    // Added under the low technique only.
    K3EffectFeatureSet mLowFeatures;
};

// Joins two string literals at compile time, so the argument has to be a literal itself:
// "FullScreenGlow.fx" becomes "ScreenSpaceFX/FullScreenGlow.fx".
#define FX_SOURCE(file) "ScreenSpaceFX/" file

constexpr EffectRow kEffectRows[kEffectKindCount] = {
    {"Mesh", "SceneBase.fx", "SCENE_PASS_MAIN", kMeshFeatures, F(eEffectFeature_MeshBrush)},
    {"Particle", "Particle.fx", nullptr,
     F(eEffectFeature_SoftDepthTest) | kParticleStatic | F(eEffectFeature_DiffuseLight) | F(eEffectFeature_Fog) |
         F(eEffectFeature_ColorCorrection) | F(eEffectFeature_AlphaTest) | F(eEffectFeature_OutputDepth) |
         F(eEffectFeature_FramebufferFetch) | F(eEffectFeature_LinearDepthFetchBlend),
     0},
    {"Particle", "Particle.fx", nullptr,
     kParticleStatic | F(eEffectFeature_DiffuseLight) | F(eEffectFeature_AlphaTest) | F(eEffectFeature_OutputDepth) |
         F(eEffectFeature_FramebufferFetch) | F(eEffectFeature_LinearDepthFetchBlend),
     0},
    {"SceneSimple", "SceneSimple.fx", nullptr, kSimple, 0},
    {"SceneSimple_Texture", "SceneSimple.fx", "DIFFUSE_TEXTURE", kSimple, 0},
    {"ScenePreZ", "SceneBase.fx", "SCENE_PASS_PREZ", kSkinning | kAlphaTested, 0},
    {"SceneForceLinearDepth", "SceneBase.fx", "SCENE_PASS_LINEARDEPTH", kSkinning | kAlphaBlended, 0},
    {"SceneGlow", "SceneBase.fx", "SCENE_PASS_GLOW", kSkinning | kAlphaBlended, 0},
    {"SceneShadowMap", "SceneBase.fx", "SCENE_PASS_SHADOWMAP", kSkinning | kAlphaTested, 0},
    {"SceneGBuffer", "SceneBase.fx", "SCENE_PASS_GBUFFER",
     kSkinning | kAlphaBlended | F(eEffectFeature_MeshBrush) | F(eEffectFeature_OutputDepth), 0},
    {"SceneToonOutline", "SceneToonOutline.fx", nullptr,
     kSkinning | F(eEffectFeature_Fog) | F(eEffectFeature_ColorCorrection) | kAlphaBlended, 0},
    {"SceneToonOutline2", "SceneBase.fx", "SCENE_PASS_OUTLINE",
     kSkinning | F(eEffectFeature_Shadow) | F(eEffectFeature_Fog) | F(eEffectFeature_ColorCorrection) | kAlphaBlended,
     0},
    {"SceneToonOutline2_GBuffer", "SceneBase.fx", "SCENE_PASS_GBUFFER_OUTLINE",
     kSkinning | F(eEffectFeature_MeshBrush), 0},
    {"SceneVelocity", "SceneBase.fx", "SCENE_PASS_VELOCITY", kSkinning | kAlphaTested, 0},
    {"FX_GlowPrepare", FX_SOURCE("FullScreenGlowPrepare.fx"), nullptr, 0, 0},
    {"FX_Glow", FX_SOURCE("FullScreenGlow.fx"), nullptr, 0, 0},
    {"FX_DepthOfFieldPrepare", FX_SOURCE("FullScreenDepthOfFieldPrepare.fx"), nullptr, 0, 0},
    {"FX_GaussianBlur", FX_SOURCE("FullScreenGaussianBlur.fx"), nullptr, 0, 0},
    {"FX_GaussianBlur_Glow", FX_SOURCE("FullScreenGaussianBlur.fx"), "BLUR_SCALE_ALPHA", 0, 0},
    {"FX_GaussianBlur_Outline", FX_SOURCE("FullScreenGaussianBlur.fx"), "BLUR_OUTLINE", 0, 0},
    {"FX_BlurUp", FX_SOURCE("FullScreenBlurUp.fx"), nullptr, 0, 0},
    {"FX_MotionBlur", FX_SOURCE("FullScreenMotionBlur.fx"), nullptr, 0, 0},
    {"FX_PostColor", FX_SOURCE("FullScreenPostColor.fx"), nullptr,
     F(eEffectFeature_Tool) | FeatureRange(eEffectFeature_PostLevels, eEffectFeature_PostNewDepthOfField), 0},
    {"DynamicLightMap", "SceneBase.fx", "SCENE_PASS_SSS",
     kSkinning | F(eEffectFeature_VertexColor) | F(eEffectFeature_Shadow), 0},
    {"FX_RadialBlur", FX_SOURCE("FullScreenRadialBlur.fx"), nullptr, 0, 0},
    {"FX_FXAA", FX_SOURCE("FullScreenFXAA.fx"), nullptr, 0, 0},
    {"FX_SMAA_EdgeDetect", FX_SOURCE("FullScreenSMAA.fx"), "SMAA_EDGE_DETECT", 0, 0},
    {"FX_SMAA_BlendWeight", FX_SOURCE("FullScreenSMAA.fx"), "SMAA_BLEND_WEIGHT", 0, 0},
    {"FX_SMAA_Final", FX_SOURCE("FullScreenSMAA.fx"), "SMAA_NEIGHBORHOOD_BLENDING", 0, 0},
    {"FX_CreateBufferRGBM", FX_SOURCE("FullScreenCreateBufferRGBM.fx"), nullptr, 0, 0},
    {"FX_CreateLinearDepth", FX_SOURCE("FullScreenCreateLinearDepth.fx"), nullptr, 0, 0},
    {"FX_LinearDownSampleDepth", FX_SOURCE("FullScreenDownSampleDepth.fx"), "LINEAR_DEPTH", 0, 0},
    {"FX_DownSampleDepth", FX_SOURCE("FullScreenDownSampleDepth.fx"), nullptr, 0, 0},
    {"FX_OcclusionFilter", FX_SOURCE("FullScreenOcclusionFilter.fx"), nullptr, F(eEffectFeature_SharpShadows), 0},
    {"FX_Null", FX_SOURCE("FullScreenNull.fx"), nullptr, 0, 0},
    {"FX_Copy", FX_SOURCE("FullScreenCopy.fx"), nullptr, 0, 0},
    {"FX_CompositeAlpha", FX_SOURCE("FullScreenCompositeAlpha.fx"), nullptr, 0, 0},
    {"FX_CompositeQuarter", FX_SOURCE("FullScreenCompositeQuarter.fx"), nullptr, 0, 0},
    {"FX_CreateOutlineSrc", FX_SOURCE("FullScreenCreateOutlineSrc.fx"), nullptr, 0, 0},
    {"FX_CreateOutline", FX_SOURCE("FullScreenCreateOutline.fx"), nullptr, 0, 0},
    {"FX_BrushOutline", FX_SOURCE("FullScreenBrushOutline.fx"), nullptr, kBrushOutline, 0},
    {"FX_BrushOutline_Simple", FX_SOURCE("FullScreenBrushOutline.fx"), "BRUSH_SIMPLE", kBrushOutline, 0},
    {"FX_BrushOffsetApply", FX_SOURCE("FullScreenBrushOffsetApply.fx"), nullptr,
     F(eEffectFeature_BrushQuality0) | F(eEffectFeature_BrushQuality1), 0},
    {"FX_BrushOutlineBlurPrepare", FX_SOURCE("FullScreenBrushOutlineBlurPrepare.fx"), nullptr, 0, 0},
    {"FX_BrushOutlineBlur", FX_SOURCE("FullScreenBrushOutlineBlur.fx"), nullptr, 0, 0},
    {"SceneText", "SceneText.fx", "DIFFUSE_TEXTURE", kSimple, 0},
    {"SceneSimple_Texture_AlphaOnly", "SceneSimple_Texture_AlphaOnly.fx", "DIFFUSE_TEXTURE", kSimple, 0},
    {"DirectionalLightShadow", "DirectionalLightShadow.fx", nullptr, kLightShadow, 0},
    {"DirectionalLightShadow_High", "DirectionalLightShadow.fx", "SHADOW_QUALITY_HIGH", kLightShadow, 0},
    {"ProjectedTextureShadow", "DirectionalLightShadow.fx", "PROJECTED_TEXTURE_SHADOW",
     F(eEffectFeature_SharpShadows) | F(eEffectFeature_LinearDepthFetch) | F(eEffectFeature_FramebufferFetch), 0},
    {"ProjectedTextureColor", "DirectionalLightShadow.fx", "PROJECTED_TEXTURE_COLOR",
     F(eEffectFeature_LinearDepthFetch) | F(eEffectFeature_FramebufferFetch), 0},
    {"FX_CreateOutlineSrcQuarter", FX_SOURCE("FullScreenCreateOutlineSrcQuarter.fx"), nullptr, 0, 0},
    {"DebugMipUsage_Tool", "DebugMipUsage_Tool.fx", nullptr, kSkinning, 0},
    {"BakeObjectNormals_Tool", "BakeObjectNormals_Tool.fx", nullptr, 0, 0},
    {"BakeTangentNormals_Tool", "BakeTangentNormals_Tool.fx", nullptr, 0, 0},
    {"FX_NewDepthOfFieldPrepare", FX_SOURCE("FullScreenNewDepthOfFieldPrepare.fx"), nullptr, 0, 0},
    {"FX_NewDepthOfFieldPrepareHalf", FX_SOURCE("FullScreenNewDepthOfFieldPrepareHalf.fx"), nullptr, 0, 0},
    {"FX_NewDepthOfFieldPrepareAndMerge", FX_SOURCE("FullScreenNewDepthOfFieldPrepareAndMerge.fx"), nullptr, 0, 0},
    {"FX_DepthOfFieldBlurH1x", FX_SOURCE("FullScreenDepthOfFieldBlurH.fx"), nullptr, 0, 0},
    {"FX_DepthOfFieldBlurV1x", FX_SOURCE("FullScreenDepthOfFieldBlurV.fx"), nullptr, 0, 0},
    {"FX_DepthOfFieldBlurH2x2", FX_SOURCE("FullScreenDepthOfFieldBlurFarH.fx"), "DOF_FAR_BLUR_2x", 0, 0},
    {"FX_DepthOfFieldBlurV2x2", FX_SOURCE("FullScreenDepthOfFieldBlurFarV.fx"), "DOF_FAR_BLUR_2x", 0, 0},
    {"FX_DepthOfFieldBlurH2x4", FX_SOURCE("FullScreenDepthOfFieldBlurFarH.fx"), "DOF_FAR_BLUR_4x", 0, 0},
    {"FX_DepthOfFieldBlurV2x4", FX_SOURCE("FullScreenDepthOfFieldBlurFarV.fx"), "DOF_FAR_BLUR_4x", 0, 0},
};

#undef FX_SOURCE

// Filled from kEffectRows by InitEffectCatalog.
K3EffectDescription gEffects[kEffectKindCount];

bool IsValidType(int32_t type) { return type >= 0 && type < kEffectKindCount; }
bool IsValidTechnique(int32_t technique) { return technique >= 0 && technique < kEffectQualityCount; }

// Copies as much of `piece` as fits before the terminator.
void AppendCut(char* buffer, uint32_t size, uint32_t& written, const char* piece) {
    // Needs written to be at most size - 1, or the unsigned subtraction wraps. With size 8 and 5
    // characters written, 2 more fit: "_SKN" is cut to "_S" and the terminator goes to index 7.
    const uint32_t room = size - 1 - written;
    const size_t length = std::strlen(piece);
    const uint32_t count = length < room ? uint32_t(length) : room;
    std::memcpy(buffer + written, piece, count);
    written += count;
    buffer[written] = '\0';
}

// Whether `text` begins with the `length` characters of `prefix`, ASCII
// letters compared without case.
bool StartsWithNoCase(const char* text, const char* prefix, size_t length) {
    // Testing for the end of the text first makes a text shorter than the prefix fail at its
    // terminator, without reading beyond it.
    for (size_t i = 0; i < length; ++i)
        if (text[i] == '\0' || FoldAscii(uint8_t(text[i])) != FoldAscii(uint8_t(prefix[i])))
            return false;
    return true;
}

} // namespace

void InitEffectCatalog() {
    for (int32_t type = 0; type < kEffectKindCount; ++type) {
        const EffectRow& row = kEffectRows[type];
        K3EffectDescription& description = gEffects[type];
        description.mpName = row.mpName;
        description.mpSourceFile = row.mpSourceFile;
        description.mpPassDefine = row.mpPassDefine;
        description.mNameLength = uint32_t(std::strlen(row.mpName));
        description.mFeatures = row.mFeatures;
        // The high technique gets no additions of its own. Mesh, for example, allows MeshBrush
        // under the low technique but not under the high one.
        description.mTechniqueFeatures[eEffectQuality_High] = 0;
        description.mTechniqueFeatures[eEffectQuality_Low] = row.mLowFeatures;
        for (int32_t technique = 0; technique < kEffectQualityCount; ++technique) {
            // The combined set is split here once, so that the resolve functions can mask a
            // request with a single AND.
            const K3EffectFeatureSet combined = row.mFeatures | description.mTechniqueFeatures[technique];
            description.mAllowedStatic[technique] = ToStaticFeatureBits(combined);
            description.mAllowedDynamic[technique] = ToDynamicFeatureBits(combined);
        }
    }
    InitEffectParameterTables();
    K3EffectCache::Create();
}

// Reads the constant table and not gEffects, so it gives names even before InitEffectCatalog has
// run.
const char* GetEffectName(int32_t type) { return IsValidType(type) ? kEffectRows[type].mpName : nullptr; }

// Points into gEffects, whose contents are filled in by InitEffectCatalog. A type out of range
// gives null.
const K3EffectDescription* GetEffectDescription(int32_t type) {
    return IsValidType(type) ? &gEffects[type] : nullptr;
}

const K3EffectFeatureDescription* GetEffectFeatureDescription(int32_t feature) {
    return feature >= 0 && feature < kEffectFeatureCount ? &kFeatures[feature] : nullptr;
}

const K3EffectQualityDescription* GetEffectQualityDescription(int32_t technique) {
    return IsValidTechnique(technique) ? &kQualities[technique] : nullptr;
}

// Accepts a whole variant name as well as a bare effect name, since the suffixes follow the name.
// The longest effect name the text begins with wins: "FX_GaussianBlur_Glow_QHI" matches
// FX_GaussianBlur with 15 characters and FX_GaussianBlur_Glow with 20, and the second is returned.
// The match need not end at a suffix, so "Meshes" finds Mesh. Null or unmatched text gives -1.
int32_t FindEffectKindByName(const char* text) {
    if (!text)
        return -1;
    int32_t best = -1;
    size_t bestLength = 0;
    for (int32_t type = 0; type < kEffectKindCount; ++type) {
        const char* const name = kEffectRows[type].mpName;
        const size_t length = std::strlen(name);
        // Strictly longer, so of rows with the same name the first is found: "Particle" gives the
        // lower of its two type numbers.
        if (length > bestLength && StartsWithNoCase(text, name, length)) {
            best = type;
            bestLength = length;
        }
    }
    return best;
}

// Reduces a request to the static features that the effect allows and whose requirements are met.
// It drops features but adds none, so a request for SkinningSingle without SkinningOn loses
// SkinningSingle. An unknown type or technique gives 0.
uint32_t ResolveStaticFeatures(int32_t type, uint32_t requested, int32_t technique) {
    if (!IsValidType(type) || !IsValidTechnique(technique))
        return 0;
    uint32_t result = requested & gEffects[type].mAllowedStatic[technique];
    // Dropping a feature may take away another's requirement: start over
    // after each drop until nothing changes.
    for (int32_t feature = 0; feature < kStaticEffectFeatureCount; ++feature) {
        if (!(result & S(feature)))
            continue;
        const K3EffectFeatureDescription& description = kFeatures[feature];
        const bool bExcluded = (description.mExcludedTechniques >> technique & 1u) != 0;
        // All required bits must be present, not just one: ParticleRotation3DTexture goes when
        // either the vertex texture or the 3D rotation feature is missing.
        if (bExcluded || (result & description.mRequiredStatic) != description.mRequiredStatic) {
            result &= ~S(feature);
            // The loop's increment turns this into 0, so the scan begins again from the first
            // feature. It ends because every restart has cleared one bit of the result.
            feature = -1;
        }
    }
    return result;
}

// Adds implied features, cuts the result to what the effect allows, then drops what the technique,
// the platform or a missing static feature rules out. The static mask is taken as given, so it
// should be the result of ResolveStaticFeatures for the same type and technique.
uint32_t ResolveDynamicFeatures(int32_t type, uint32_t staticMask, uint32_t requested, int32_t technique,
                                int32_t platform) {
    if (!IsValidType(type) || !IsValidTechnique(technique))
        return 0;
    uint32_t result = requested;
    // Implications reach one level deep: only what was asked for implies.
    for (int32_t feature = 0; feature < kStaticEffectFeatureCount; ++feature)
        if (staticMask & S(feature))
            result |= kFeatures[feature].mImpliedDynamic;
    // Tests the request and not the growing result, so an implied feature adds nothing further.
    // That is why the table lists both DiffuseLight and SpecularLight for RimLight, although
    // SpecularLight implies DiffuseLight itself.
    for (int32_t feature = kStaticEffectFeatureCount; feature < kEffectFeatureCount; ++feature)
        if (requested & D(feature))
            result |= kFeatures[feature].mImpliedDynamic;
    // Comes after the implications, so a feature that is not allowed can still leave an allowed
    // one behind: SpecularLight asked of a Particle effect is removed, but the DiffuseLight it
    // implied stays. It works the other way too: SoftDepthTest implies Alpha, which Particle does
    // not allow, so Alpha goes.
    result &= gEffects[type].mAllowedDynamic[technique];
    // Shifting a 32-bit value by a negative amount or by 32 and more is undefined. A platform
    // number outside 0 to 31 therefore skips the shift and excludes nothing.
    const bool bKnownPlatform = platform >= 0 && platform < 32;
    // One pass is enough here, unlike for static features: requirements are tested against the
    // static mask, which this loop does not change.
    for (int32_t feature = kStaticEffectFeatureCount; feature < kEffectFeatureCount; ++feature) {
        if (!(result & D(feature)))
            continue;
        const K3EffectFeatureDescription& description = kFeatures[feature];
        const bool bTechnique = (description.mExcludedTechniques >> technique & 1u) != 0;
        const bool bPlatform = bKnownPlatform && (description.mExcludedPlatforms >> platform & 1u) != 0;
        const bool bMissing = (staticMask & description.mRequiredStatic) != description.mRequiredStatic;
        // For Mesh under the low technique, this drops Shadow on every platform and MeshBrush on
        // Vita alone.
        if (bTechnique || bPlatform || bMissing)
            result &= ~D(feature);
    }
    return result;
}

// Writes the effect name, the feature suffixes in index order, the extra key, the technique, the
// debug mark and the caller's own ending, in that order. Mesh with SkinningOn and DiffuseLight
// under the high technique gives "Mesh_SKN_DIFF_QHI". The return value is the length without the
// terminator; a name that does not fit is cut, and the length is then size - 1.
uint32_t BuildEffectVariantName(char* buffer, uint32_t size, int32_t type, uint64_t features, int32_t technique,
                                uint32_t extraLow, uint32_t extraHigh, bool bDebug, const char* extra) {
    if (!buffer || size == 0)
        return 0;
    // Terminated before the type is checked, so the caller has a valid empty string even when 0 is
    // returned for an unknown type.
    buffer[0] = '\0';
    if (!IsValidType(type))
        return 0;
    uint32_t written = 0;
    AppendCut(buffer, size, written, kEffectRows[type].mpName);
    // Stops as soon as the buffer is full. The later appends need no such test, because AppendCut
    // then copies nothing.
    for (int32_t feature = 0; feature < kEffectFeatureCount && written + 1 < size; ++feature)
        if (features & F(feature))
            AppendCut(buffer, size, written, kFeatures[feature].mpSuffix);
    // Both halves are printed as one hexadecimal number: high 2 and low 0x10 give "_M200000010". A
    // key of 0 leaves the token out, so variants without an extra key keep the shorter name. The
    // token takes at most 18 characters and its terminator, which fits the 24 bytes.
    const uint64_t extraKey = uint64_t(extraHigh) << 32 | extraLow;
    if (extraKey != 0) {
        char token[24];
        std::snprintf(token, sizeof(token), "_M%llx", static_cast<unsigned long long>(extraKey));
        AppendCut(buffer, size, written, token);
    }
    // An unknown technique is left out of the name and does not make the call fail.
    if (IsValidTechnique(technique))
        AppendCut(buffer, size, written, kQualities[technique].mpSuffix);
    if (bDebug)
        AppendCut(buffer, size, written, "_DEBUG");
    if (extra)
        AppendCut(buffer, size, written, extra);
    return written;
}

// The type enters the hash through its name alone, so both "Particle" types give the same value
// for equal keys. Renaming an effect, changing a suffix or reordering features changes the hashes,
// and values stored earlier would no longer match.
uint64_t ComputeEffectVariantHash(int32_t type, const K3EffectVariantKey& key) {
    char name[kEffectVariantNameSize];
    // The key's static bits are turned back into the combined set, since the name builder tests
    // features by combined index. Dynamic features, the debug mark and the extra ending are not
    // passed, so they do not influence the hash.
    const uint32_t length =
        BuildEffectVariantName(name, sizeof(name), type, FromStaticFeatureBits(key.mStaticFeatures),
                               int32_t(key.mTechnique), key.mExtraKeyLow, key.mExtraKeyHigh, false, nullptr);
    // Covers the characters without the terminator. An unknown type gives an empty name, so all
    // unknown types share one value.
    return Crc64(0, name, length);
}
