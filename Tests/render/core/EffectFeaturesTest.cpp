/*
 * Checks the effect catalogue and the functions that turn a requested feature set into a shader
 * variant. A request is reduced to what the effect type and technique allow, static features first
 * and dynamic ones with their implications and exclusions; the static part then gives the
 * variant's name, and the CRC of that name is its hash. The tests follow the same path from the
 * catalogue's masks through feature resolution and naming to the hash. They all read the
 * catalogue, which has to be initialized before the first of them runs.
 */
#include "GameEngine/render/core/EffectFeatures.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Shorthands for the tables. The first two give a bit in the separate 32-bit static and dynamic
// masks, the third a bit in the combined 64-bit set; the two forms are not interchangeable,
// because dynamic features sit at other positions in the set than in their own mask.
constexpr uint32_t S(int32_t feature) { return StaticFeatureBit(feature); }
constexpr uint32_t D(int32_t feature) { return DynamicFeatureBit(feature); }
constexpr uint64_t F(int32_t feature) { return EffectFeatureBit(feature); }

class EffectFeaturesTest : public testing::Test {
protected:
    // Once for the whole suite is enough, as the tests only read the catalogue.
    static void SetUpTestSuite() { InitEffectCatalog(); }
};

// What each technique allows, derived from the base set and the low
// technique's extra (MESH_BRUSH for "Mesh" only).
struct AllowedCase {
    int32_t mType;
    uint32_t mStaticHigh, mDynamicHigh, mStaticLow, mDynamicLow;
    uint32_t mNameLength;
};

TEST_F(EffectFeaturesTest, CatalogDerivesEachTechniquesMasks) {
    // Mesh is the row where the techniques differ: the low one adds 0x800, turning 0x200FF into
    // 0x208FF. The two particle types both have a name length of 8 because they share the name
    // "Particle", though their masks differ.
    const AllowedCase cases[] = {
        {eEffectKind_Mesh, 0x1F, 0x200FF, 0x1F, 0x208FF, 4},
        {eEffectKind_Particle, 0x1FC0, 0x342C1, 0x1FC0, 0x342C1, 8},
        {eEffectKind_ParticleNoFog, 0x1F80, 0x34201, 0x1F80, 0x34201, 8},
        {eEffectKind_SceneSimple, 0x26, 0x500, 0x26, 0x500, 11},
        {eEffectKind_SceneGBuffer, 0x6, 0x4E00, 0x6, 0x4E00, 12},
        {eEffectKind_FX_PostColor, 0x1FFE001, 0, 0x1FFE001, 0, 12},
        {eEffectKind_FX_BrushOffsetApply, 0x60000000, 0, 0x60000000, 0, 19},
        {eEffectKind_FX_OcclusionFilter, 0, 0x2000, 0, 0x2000, 18},
        {eEffectKind_DirectionalLightShadow_High, 0, 0x1B000, 0, 0x1B000, 27},
        {eEffectKind_FX_Null, 0, 0, 0, 0, 7},
        {eEffectKind_FX_NewDepthOfFieldPrepareAndMerge, 0, 0, 0, 0, 33},
    };
    for (const AllowedCase& c : cases) {
        SCOPED_TRACE(c.mType);
        const K3EffectDescription* const description = GetEffectDescription(c.mType);
        ASSERT_NE(description, nullptr);
        EXPECT_EQ(c.mStaticHigh, description->mAllowedStatic[eEffectQuality_High]);
        EXPECT_EQ(c.mDynamicHigh, description->mAllowedDynamic[eEffectQuality_High]);
        EXPECT_EQ(c.mStaticLow, description->mAllowedStatic[eEffectQuality_Low]);
        EXPECT_EQ(c.mDynamicLow, description->mAllowedDynamic[eEffectQuality_Low]);
        EXPECT_EQ(c.mNameLength, description->mNameLength);
    }
    // One past the last entry is the nearest invalid index, and -1 is what a failed name search
    // returns, so passing that on unchecked yields null and not a stray entry.
    EXPECT_EQ(nullptr, GetEffectDescription(kEffectKindCount));
    EXPECT_EQ(nullptr, GetEffectDescription(-1));
    EXPECT_EQ(nullptr, GetEffectName(kEffectKindCount));
    EXPECT_EQ(nullptr, GetEffectFeatureDescription(kEffectFeatureCount));
    EXPECT_EQ(nullptr, GetEffectQualityDescription(2));
}

TEST_F(EffectFeaturesTest, FeatureSetsSplitIntoStaticAndDynamicMasks) {
    // The set holds 31 static and 18 dynamic features, 49 in all, so bits 49 and 63 name nothing
    // and must vanish from both masks.
    const uint64_t set = F(eEffectFeature_Tool) | F(eEffectFeature_BrushQuality1) | F(eEffectFeature_DiffuseLight) |
                         F(eEffectFeature_LinearDepthFetchBlend) | (1ull << 49) | (1ull << 63);
    EXPECT_EQ(0x40000001u, ToStaticFeatureBits(set));
    EXPECT_EQ(0x20001u, ToDynamicFeatureBits(set));
    EXPECT_EQ(0x40000001ull, FromStaticFeatureBits(0xC0000001u)) << "bit 31 is no static feature";
    // 0xFFFE0001 has bits 17 to 31 and bit 0 set. Bits 18 to 31 are no dynamic features and are
    // dropped, which leaves the two named here.
    EXPECT_EQ(F(eEffectFeature_DiffuseLight) | F(eEffectFeature_LinearDepthFetchBlend),
              FromDynamicFeatureBits(0xFFFE0001u));
    EXPECT_EQ(kAllDynamicFeatureSet, FromDynamicFeatureBits(kAllDynamicFeatureBits));
    EXPECT_EQ(kAllStaticFeatureSet, FromStaticFeatureBits(kAllStaticFeatureBits));
}

TEST_F(EffectFeaturesTest, FindsTheTypeWhoseNameIsTheLongestPrefix) {
    // "SceneSimple_Texture_AlphaOnly_QHI" begins with three type names and must give the longest.
    // "FX_GaussianBlur_Gl" is too short for the Glow type and falls back to the plain blur. Case
    // is ignored, and between equally long names the first in the catalogue wins. Null and empty
    // text give -1.
    const struct {
        const char* mpText;
        int32_t mType;
    } cases[] = {
        {"Mesh", eEffectKind_Mesh},
        {"mesh_SKN_QLO", eEffectKind_Mesh},
        {"Particle_FACE", eEffectKind_Particle},  // the first of the two "Particle"s
        {"SceneSimple", eEffectKind_SceneSimple},
        {"SCENESIMPLE_TEXTURE_x", eEffectKind_SceneSimple_Texture},
        {"SceneSimple_Texture_AlphaOnly_QHI", eEffectKind_SceneSimple_Texture_AlphaOnly},
        {"FX_GaussianBlur_Glow", eEffectKind_FX_GaussianBlur_Glow},
        {"FX_GaussianBlur_Gl", eEffectKind_FX_GaussianBlur},
        {"FX_DepthOfFieldBlurV2x4_QHI", eEffectKind_FX_DepthOfFieldBlurV2x4},
        {"SceneSimpl", -1},
        {"_Mesh", -1},
        {"", -1},
        {nullptr, -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.mType, FindEffectKindByName(c.mpText)) << (c.mpText ? c.mpText : "(null)");
}

// mTechnique is 0 for high and 1 for low, here and in the tables below; other values are there to
// test the range check.
struct StaticCase {
    const char* mpWhat;
    int32_t mType;
    uint32_t mRequested;
    int32_t mTechnique;
    uint32_t mExpected;
};

TEST_F(EffectFeaturesTest, StaticFeaturesAreReducedToWhatTheTypeAllows) {
    const uint32_t r3dtx = S(eEffectFeature_ParticleRotation3DTexture);
    const uint32_t r3d = S(eEffectFeature_ParticleRotation3D);
    const uint32_t vtex = S(eEffectFeature_ParticleVertexTexture);
    const uint32_t skin = S(eEffectFeature_SkinningOn);
    const uint32_t single = S(eEffectFeature_SkinningSingle);
    // Two features depend on others and are dropped without them: the rotation texture needs both
    // rotation and vertex texture, and single-bone skinning needs skinning. The missing feature is
    // not added. In the first row r3dtx | r3d therefore leaves r3d. What remains is cut to the
    // type's allowed mask, and an invalid type or technique gives 0.
    const StaticCase cases[] = {
        {"rotation texture without vertex texture", eEffectKind_Particle, r3dtx | r3d, 0, r3d},
        {"rotation texture without rotation", eEffectKind_Particle, r3dtx | vtex, 1, vtex},
        {"rotation texture with both", eEffectKind_Particle, r3dtx | r3d | vtex, 0, r3dtx | r3d | vtex},
        {"single-bone skinning without skinning", eEffectKind_Mesh, single, 1, 0},
        {"single-bone skinning with skinning", eEffectKind_Mesh, single | skin, 0, single | skin},
        {"a feature the type lacks", eEffectKind_Mesh, S(eEffectFeature_VertexColor) | S(eEffectFeature_Tool), 0,
         S(eEffectFeature_Tool)},
        {"soft depth on the fogless particle", eEffectKind_ParticleNoFog,
         S(eEffectFeature_SoftDepthTest) | S(eEffectFeature_ParticleFacing), 0, S(eEffectFeature_ParticleFacing)},
        {"every feature on the post colour", eEffectKind_FX_PostColor, kAllStaticFeatureBits, 1, 0x1FFE001},
        {"bit 31 is no feature", eEffectKind_Mesh, 0x80000000u | skin, 0, skin},
        {"a type without static features", eEffectKind_FX_Glow, kAllStaticFeatureBits, 0, 0},
        {"type out of range", kEffectKindCount, skin, 0, 0},
        {"technique -1", eEffectKind_Mesh, skin, -1, 0},
        {"technique 2", eEffectKind_Mesh, skin, 2, 0},
    };
    for (const StaticCase& c : cases)
        EXPECT_EQ(c.mExpected, ResolveStaticFeatures(c.mType, c.mRequested, c.mTechnique)) << c.mpWhat;
}

// mStatic is an input that can imply dynamic features; it does not appear in the result, which
// holds dynamic bits only.
struct DynamicCase {
    const char* mpWhat;
    int32_t mType;
    uint32_t mStatic;
    uint32_t mRequested;
    int32_t mTechnique;
    int32_t mPlatform;
    uint32_t mExpected;
};

TEST_F(EffectFeaturesTest, DynamicFeaturesGainWhatIsImpliedAndLoseWhatIsExcluded) {
    const uint32_t diffuse = D(eEffectFeature_DiffuseLight);
    const uint32_t specular = D(eEffectFeature_SpecularLight);
    const uint32_t brush = D(eEffectFeature_MeshBrush);
    const uint32_t shadow = D(eEffectFeature_Shadow);
    const uint32_t fog = D(eEffectFeature_Fog);
    const uint32_t alpha = D(eEffectFeature_Alpha);
    const uint32_t alphaTest = D(eEffectFeature_AlphaTest);
    const uint32_t blend = D(eEffectFeature_LinearDepthFetchBlend);
    const int32_t pc = kEffectPlatformPC;
    const int32_t vita = kEffectPlatformVita;
    // Implied features are added before the type's mask is applied. The depth fetch blend asks for
    // alpha test, which Particle keeps and Mesh loses because it does not allow it. Exclusions by
    // technique and platform come on top: Shadow goes under the low technique, and the mesh brush
    // goes on Vita even where the type allows it.
    const DynamicCase cases[] = {
        {"rim light implies diffuse and specular", eEffectKind_Mesh, 0, D(eEffectFeature_RimLight), 0, pc,
         diffuse | specular | D(eEffectFeature_RimLight)},
        {"specular environment with specular", eEffectKind_Mesh, 0, specular | D(eEffectFeature_SpecularEnvironment),
         1, pc, diffuse | specular | D(eEffectFeature_SpecularEnvironment)},
        {"shadow under the high technique", eEffectKind_Mesh, 0, shadow, 0, pc, shadow},
        {"shadow under the low technique", eEffectKind_Mesh, 0, shadow | fog, 1, pc, fog},
        {"shadow under the low technique, outline", eEffectKind_SceneToonOutline2, 0, shadow | fog, 1, pc, fog},
        {"mesh brush under the high technique", eEffectKind_Mesh, 0, brush, 0, pc, 0},
        {"mesh brush under the low technique", eEffectKind_Mesh, 0, brush, 1, pc, brush},
        {"mesh brush on Vita", eEffectKind_Mesh, 0, brush, 1, vita, 0},
        {"mesh brush in the G-buffer pass", eEffectKind_SceneGBuffer, 0, brush, 0, pc, brush},
        {"mesh brush in the G-buffer pass on Vita", eEffectKind_SceneGBuffer, 0, brush, 0, vita, 0},
        {"a platform outside the table excludes nothing", eEffectKind_SceneGBuffer, 0, brush, 0, 40, brush},
        {"implied features the type lacks", eEffectKind_Mesh, 0, blend, 0, pc, blend},
        {"implied features the type has", eEffectKind_Particle, 0, blend, 0, pc, blend | alphaTest},
        {"a static feature implies", eEffectKind_SceneSimple, S(eEffectFeature_SoftDepthTest), 0, 0, pc, alpha},
        {"a static implication the type lacks", eEffectKind_Particle, S(eEffectFeature_SoftDepthTest), 0, 0, pc, 0},
        {"bits above the 18 dynamic ones", eEffectKind_Mesh, 0, 0xFFFC0000u | diffuse, 0, pc, diffuse},
        {"a type without dynamic features", eEffectKind_FX_Copy, 0, kAllDynamicFeatureBits, 0, pc, 0},
        {"type out of range", -1, 0, diffuse, 0, pc, 0},
        {"technique out of range", eEffectKind_Mesh, 0, diffuse, 3, pc, 0},
    };
    for (const DynamicCase& c : cases)
        EXPECT_EQ(c.mExpected, ResolveDynamicFeatures(c.mType, c.mStatic, c.mRequested, c.mTechnique, c.mPlatform))
            << c.mpWhat;
}

// mFeatures is the combined 64-bit set, so a name can carry static and dynamic suffixes together.
// mExtraLow and mExtraHigh are the two halves of one 64-bit key.
struct NameCase {
    int32_t mType;
    uint64_t mFeatures;
    int32_t mTechnique;
    uint32_t mExtraLow, mExtraHigh;
    bool mbDebug;
    const char* mpExtra;
    const char* mpExpected;
};

TEST_F(EffectFeaturesTest, VariantNamesJoinTheirPiecesInOrder) {
    // The pieces are type name, feature suffixes, extra key, technique, debug mark and extra text.
    // Suffixes come in a fixed order, however the set was put together. The key is written in hex
    // without leading zeros and left out when zero: high 0xFF with low 0xABCDEF gives ff00abcdef,
    // the low half padded to eight digits. A technique other than 0 or 1 adds no suffix, and an
    // unknown type gives an empty name.
    const NameCase cases[] = {
        {eEffectKind_Mesh, F(eEffectFeature_SkinningOn) | F(eEffectFeature_DiffuseLight) | F(eEffectFeature_Fog), 1, 0,
         0, false, nullptr, "Mesh_SKN_DIFF_FOG_QLO"},
        {eEffectKind_Mesh, 0, -1, 0, 0, false, nullptr, "Mesh"},
        {eEffectKind_Mesh, 0, 0, 0x1234, 0, false, nullptr, "Mesh_M1234_QHI"},
        {eEffectKind_Mesh, 0, -1, 0, 1, false, nullptr, "Mesh_M100000000"},
        {eEffectKind_Mesh, 0, -1, 0xABCDEF, 0xFF, false, nullptr, "Mesh_Mff00abcdef"},
        {eEffectKind_Particle, F(eEffectFeature_ParticleVertexTexture) | F(eEffectFeature_ParticleFacing), 0, 0, 0, true,
         "_X", "Particle_FACE_VTEX_QHI_DEBUG_X"},
        {eEffectKind_DirectionalLightShadow_High,
         F(eEffectFeature_LinearDepthFetchBlend) | F(eEffectFeature_PCFSample) | F(eEffectFeature_SharpShadows), 0, 0,
         0, false, nullptr, "DirectionalLightShadow_High_PCF_SHARP_LDFETCHB_QHI"},
        // Suffixes are written whether or not the type allows the feature.
        {eEffectKind_FX_Null, F(eEffectFeature_BrushQuality0) | F(eEffectFeature_Alpha), -1, 0, 0, false, nullptr,
         "FX_Null_BQ0_A"},
        {eEffectKind_FX_Copy, 1ull << 49 | 1ull << 63, -1, 0, 0, false, "", "FX_Copy"},
        {eEffectKind_Mesh, 0, 2, 0, 0, false, nullptr, "Mesh"},
        {kEffectKindCount, F(eEffectFeature_SkinningOn), 0, 0, 0, false, nullptr, ""},
    };
    for (const NameCase& c : cases) {
        char buffer[kEffectVariantNameSize];
        const uint32_t length = BuildEffectVariantName(buffer, sizeof(buffer), c.mType, c.mFeatures, c.mTechnique,
                                                       c.mExtraLow, c.mExtraHigh, c.mbDebug, c.mpExtra);
        EXPECT_STREQ(c.mpExpected, buffer);
        // The returned length leaves out the terminator.
        EXPECT_EQ(std::strlen(c.mpExpected), length) << c.mpExpected;
    }
}

// Every piece is cut to the room left; the text stays terminated and nothing
// beyond the size is touched.
TEST_F(EffectFeaturesTest, NamesAreCutToTheBuffer) {
    // The size includes the terminator, so size 21 leaves 20 characters and cuts "_QLO" to "_QL",
    // while 22 holds that name in full. The cut can fall inside a piece, and nothing is appended
    // after it.
    const struct {
        uint32_t mSize;
        const char* mpExpected;
    } cases[] = {
        {1, ""},
        {2, "M"},
        {4, "Mes"},
        {5, "Mesh"},
        {6, "Mesh_"},
        {9, "Mesh_SKN"},
        {10, "Mesh_SKN_"},
        {21, "Mesh_SKN_DIFF_FOG_QL"},
        {22, "Mesh_SKN_DIFF_FOG_QLO"},
        {25, "Mesh_SKN_DIFF_FOG_QLO_DE"},
        {30, "Mesh_SKN_DIFF_FOG_QLO_DEBUG_n"},
        {64, "Mesh_SKN_DIFF_FOG_QLO_DEBUG_note"},
    };
    const uint64_t features = F(eEffectFeature_SkinningOn) | F(eEffectFeature_DiffuseLight) | F(eEffectFeature_Fog);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mSize);
        // Larger than the largest size in the table, so that even the last case has marked bytes
        // behind its limit.
        char buffer[80];
        // The marker appears in none of the expected names, so any byte changed beyond the size
        // can be told apart.
        std::memset(buffer, '#', sizeof(buffer));
        const uint32_t length =
            BuildEffectVariantName(buffer, c.mSize, eEffectKind_Mesh, features, 1, 0, 0, true, "_note");
        EXPECT_STREQ(c.mpExpected, buffer);
        EXPECT_EQ(std::strlen(c.mpExpected), length);
        EXPECT_LE(length, c.mSize - 1);
        for (uint32_t i = c.mSize; i < sizeof(buffer); ++i)
            ASSERT_EQ('#', buffer[i]) << "written past the size at " << i;
    }
    // With size 0 there is no room even for the terminator, so the single byte must stay as it is.
    // A null buffer is accepted too and gives length 0.
    char untouched = '#';
    EXPECT_EQ(0u, BuildEffectVariantName(&untouched, 0, eEffectKind_Mesh, features, 1, 0, 0, false, nullptr));
    EXPECT_EQ('#', untouched);
    EXPECT_EQ(0u, BuildEffectVariantName(nullptr, 16, eEffectKind_Mesh, features, 1, 0, 0, false, nullptr));
}

// The key's values are static features, technique, then the low and high half of the extra key.
// Dynamic features have no place in it, so variants that differ only in those share a hash.
struct HashCase {
    int32_t mType;
    K3EffectVariantKey mKey;
    const char* mpName;
    uint64_t mCrc;
};

// The CRCs come from effect_variant_crc.py, a bit-by-bit CRC-64 written
// apart from the engine's.
TEST_F(EffectFeaturesTest, VariantHashIsTheCrcOfTheStaticName) {
    // Equal names give equal hashes: the two particle types collide, so the hash alone does not
    // identify the type. The extra key 0xABCDEF01 over 0x2 appears as abcdef0100000002, high half
    // first.
    const HashCase cases[] = {
        {eEffectKind_Mesh, {S(eEffectFeature_SkinningOn), 1, 0, 0}, "Mesh_SKN_QLO", 0xEC858C51E6840C0Cull},
        // Bit 31 belongs to no static feature and does not enter the name.
        {eEffectKind_Mesh, {0x80000000u | S(eEffectFeature_SkinningOn), 1, 0, 0}, "Mesh_SKN_QLO",
         0xEC858C51E6840C0Cull},
        {eEffectKind_Particle,
         {S(eEffectFeature_ParticleFacing) | S(eEffectFeature_ParticleVertexTexture), 0, 0, 0},
         "Particle_FACE_VTEX_QHI", 0x9AEB253EB66797D4ull},
        // The second "Particle" shares the first one's buckets.
        {eEffectKind_ParticleNoFog,
         {S(eEffectFeature_ParticleFacing) | S(eEffectFeature_ParticleVertexTexture), 0, 0, 0},
         "Particle_FACE_VTEX_QHI", 0x9AEB253EB66797D4ull},
        {eEffectKind_Mesh, {0, 0, 0x1234, 0}, "Mesh_M1234_QHI", 0xA6623097C7D87F83ull},
        {eEffectKind_FX_PostColor,
         {S(eEffectFeature_PostTonemap) | S(eEffectFeature_PostDepthOfField1x), 1, 0x2, 0xABCDEF01},
         "FX_PostColor_TONE_DOF1_Mabcdef0100000002_QLO", 0xDA163E922A8854B2ull},
        {eEffectKind_FX_DepthOfFieldBlurV2x4, {0, 0, 0, 0}, "FX_DepthOfFieldBlurV2x4_QHI", 0xB3ADA1B4BC7EAD5Dull},
        {eEffectKind_SceneShadowMap, {S(eEffectFeature_SkinningOn) | S(eEffectFeature_SkinningSingle), 1, 0, 0},
         "SceneShadowMap_SKN_1SKN_QLO", 0x20F892A93199B629ull},
    };
    for (const HashCase& c : cases) {
        SCOPED_TRACE(c.mpName);
        char name[kEffectVariantNameSize];
        // Rebuilds the name from the same key, without debug mark or extra text, as neither
        // belongs to the hashed name. Checking it beside the CRC shows whether a failure lies in
        // the naming or in the hashing.
        BuildEffectVariantName(name, sizeof(name), c.mType, FromStaticFeatureBits(c.mKey.mStaticFeatures),
                               int32_t(c.mKey.mTechnique), c.mKey.mExtraKeyLow, c.mKey.mExtraKeyHigh, false, nullptr);
        EXPECT_STREQ(c.mpName, name);
        EXPECT_EQ(c.mCrc, ComputeEffectVariantHash(c.mType, c.mKey));
    }
}

} // namespace
