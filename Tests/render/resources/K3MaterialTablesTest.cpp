/*
 * Checks the lookup tables behind materials and the small functions that translate between their
 * codes. Expected rows and results are spelled out here, so a table edited by accident disagrees
 * with a second copy. The tests share no changing state and can run in any order; a swizzle
 * builder and short component names keep the case lists readable. Size codes run through several
 * tests: a code is the component count less one, so 0 is a scalar, 3 has four components, and -1
 * means no valid answer.
 */
#include "GameEngine/render/resources/K3MaterialTables.h"

#include "GameEngine/core/Color.h"
#include "GameEngine/core/String.h"
#include "GameEngine/core/Vector.h"
#include "GameEngine/meta/MetaMathTypes.h"
#include "GameEngine/render/core/K3RenderStateBlock.h"
#include "GameEngine/render/resources/UVTransform.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Components left out become 0, which the functions under test read as the end of the swizzle, so
// Swizzle(Z, Y) has two components.
K3MaterialSwizzle Swizzle(int x, int y = 0, int z = 0, int w = 0) {
    K3MaterialSwizzle s;
    s.mComponents[0] = int8_t(x);
    s.mComponents[1] = int8_t(y);
    s.mComponents[2] = int8_t(z);
    s.mComponents[3] = int8_t(w);
    return s;
}

// N ends a swizzle, while Zero and One are constants that take up a place without reading an input
// component.
constexpr int N = eMaterialSwizzle_None, X = eMaterialSwizzle_X, Y = eMaterialSwizzle_Y, Z = eMaterialSwizzle_Z,
              W = eMaterialSwizzle_W, Zero = eMaterialSwizzle_Zero, One = eMaterialSwizzle_One;

// Rows that the compiled data indexes: a name out of place breaks every
// stored material, so each table's names are pinned in order.
TEST(MaterialTables, RowsKeepTheirStoredOrder) {
    const char* const passes[] = {"Main",     "PreZ",    "GBuffer",  "GBufferOutline", "ShadowMap",
                                  "Glow",     "Outline", "Velocity", "LinearDepth",    "MayaShader"};
    // The enum's count sets the length of the loop, not the array, so a row added to the enum
    // needs its name added here at the same time. The same holds for the other count-bound loops
    // in this test.
    for (int i = 0; i < eMaterialPass_Count; ++i)
        EXPECT_STREQ(GetMaterialPass(i).mpName, passes[i]) << i;
    const char* const channels[] = {"SurfaceNormal", "DiffuseColor", "SpecularColor", "EmissiveColor", "VertexNormal",
                                    "ToonDetail",    "Alpha",        "Gloss",         "AmbientOcclusion",
                                    "Glow",          "OutlineSize",  "VertexOffset",  "VertexColor0",
                                    "VertexColor1",  "TexCoord0",    "TexCoord1",     "TexCoord2",
                                    "TexCoord3"};
    for (int i = 0; i < eMaterialChannel_Count; ++i)
        EXPECT_STREQ(GetMaterialChannel(i).mpName, channels[i]) << i;
    const char* const inputs[] = {"VertexColor0", "VertexColor1",  "TexCoord0",      "TexCoord1",     "TexCoord2",
                                  "TexCoord3",    "Position",      "LinearDepth",    "SmoothNormal",  "VertexNormal",
                                  "VertexTangent", "VertexBinormal", "Camera",       "SurfaceNormal", "Reflection",
                                  "SharpFilter",  "DstLinearDepth", "Time",          "CameraFar",     "ObjectToWorld0",
                                  "ObjectToWorld1", "ObjectToWorld2", "ObjectPosition"};
    for (int i = 0; i < eMaterialInput_Count; ++i)
        EXPECT_STREQ(GetMaterialInput(i).mpName, inputs[i]) << i;
    const char* const properties[] = {"GlossExponent", "GlowIntensity",      "SpecularPower",     "OutlineColor",
                                      "OutlineInvertColor", "OutlineZRange", "ToonGradientCutoff"};
    for (int i = 0; i < eMaterialProperty_Count; ++i)
        EXPECT_STREQ(GetMaterialProperty(i).mpName, properties[i]) << i;
    const char* const lightModels[] = {"Unlit", "VertexLit", "Diffuse", "Phong", "PhongGloss", "Toon"};
    for (int i = 0; i <= eMaterialLightModel_Toon; ++i)
        EXPECT_STREQ(GetMaterialLightModel(i).mpName, lightModels[i]) << i;
    const char* const blendModes[] = {"Opaque", "AlphaTest", "AlphaBlend", "AlphaTestBlend"};
    for (int i = 0; i < eMaterialBlendMode_Count; ++i)
        EXPECT_STREQ(GetMaterialBlendMode(i).mpName, blendModes[i]) << i;
    const char* const textureKinds[] = {"PrimaryColor", "Color", "DetailColor", "SharpDetail",
                                        "Normal",       "Misc",  "Vector2D",    "NormalDxDy"};
    for (int i = 0; i < eMaterialTextureKind_Count; ++i)
        EXPECT_STREQ(GetMaterialTextureKind(i), textureKinds[i]) << i;
    // These names also go into parameter names and keys: a prefix, a space and the display name
    // give "Water Move U". Rewording one changes what is built from it.
    const char* const transformNames[] = {"Move U",          "Move V",         "Scale U",         "Scale V",
                                          "Scale Origin U",  "Scale Origin V", "Shear U",         "Shear V",
                                          "Shear Origin U",  "Shear Origin V", "Rotate Origin U", "Rotate Origin V",
                                          "Rotate"};
    for (int i = 0; i < eMaterialTransform2D_Count; ++i)
        EXPECT_STREQ(GetMaterialTransform2DParam(i).mpDisplayName, transformNames[i]) << i;
}

// The light models' channel masks are one common set adjusted per model.
TEST(MaterialTables, LightModelChannelMasksFollowTheCommonSet) {
    constexpr uint32_t kCommon = (1u << eMaterialChannel_SurfaceNormal) | (1u << eMaterialChannel_EmissiveColor) |
                                 (1u << eMaterialChannel_ToonDetail) | (1u << eMaterialChannel_Alpha) |
                                 (1u << eMaterialChannel_Glow) | (1u << eMaterialChannel_OutlineSize) |
                                 (1u << eMaterialChannel_VertexOffset) | (1u << eMaterialChannel_VertexColor0) |
                                 (1u << eMaterialChannel_VertexColor1);
    // The expected masks are built from the enum and would shift along with it, so the common set
    // is also compared with a fixed number: bits 0, 3, 5 and 6 give 0x69, bits 9 to 13 give
    // 0x3E00.
    ASSERT_EQ(kCommon, 0x3E69u);
    constexpr uint32_t kNormal = 1u << eMaterialChannel_SurfaceNormal, kDiffuse = 1u << eMaterialChannel_DiffuseColor,
                       kSpecular = 1u << eMaterialChannel_SpecularColor, kAO = 1u << eMaterialChannel_AmbientOcclusion,
                       kGloss = 1u << eMaterialChannel_Gloss, kVertexNormal = 1u << eMaterialChannel_VertexNormal;
    // In light model order. Unlit drops bit 0 for 0x3E68; VertexLit adds bits 1 and 4 to that for
    // 0x3E7A; Diffuse is 0x3F6B, Phong 0x3F6F and PhongGloss 0x3FEF. Toon has specular but no
    // ambient occlusion, 0x3E6F.
    const uint32_t expected[] = {
        kCommon & ~kNormal,
        (kCommon & ~kNormal) | kDiffuse | kVertexNormal,
        kCommon | kDiffuse | kAO,
        kCommon | kDiffuse | kSpecular | kAO,
        kCommon | kDiffuse | kSpecular | kAO | kGloss,
        kCommon | kDiffuse | kSpecular,
    };
    for (int i = 0; i <= eMaterialLightModel_Toon; ++i)
        EXPECT_EQ(GetMaterialLightModel(i).mChannelMask, expected[i]) << GetMaterialLightModel(i).mpName;
}

TEST(MaterialTables, RowsCarryTheirValues) {
    EXPECT_EQ(GetMaterialShaderStage(eMaterialShaderStage_Vertex).mBufferParameter, 14);
    EXPECT_EQ(GetMaterialShaderStage(eMaterialShaderStage_Pixel).mBufferParameter, 15);
    EXPECT_EQ(GetMaterialPass(eMaterialPass_Outline).mEffectType, 11);
    EXPECT_EQ(GetMaterialPass(eMaterialPass_Main).mPropertyMask, 0x45u);
    EXPECT_TRUE(GetMaterialBlendMode(eMaterialBlendMode_AlphaTestBlend).mbAlphaBlend);
    EXPECT_TRUE(GetMaterialBlendMode(eMaterialBlendMode_AlphaTestBlend).mbAlphaTest);

    const K3MaterialChannelInfo& color1 = GetMaterialChannel(eMaterialChannel_VertexColor1);
    EXPECT_EQ(color1.mInput, eMaterialInput_VertexColor1);
    EXPECT_EQ(color1.mDefault[3], 1.0f);
    EXPECT_EQ(GetMaterialChannel(eMaterialChannel_VertexNormal).mDefault[0], 1.0f);

    const K3MaterialPropertyInfo& specular = GetMaterialProperty(eMaterialProperty_SpecularPower);
    EXPECT_EQ(specular.mKey, Symbol("Material - Specular Power"));
    EXPECT_EQ(specular.mDefault[0], 20.0f);
    const K3MaterialPropertyInfo& zRange = GetMaterialProperty(eMaterialProperty_OutlineZRange);
    EXPECT_EQ(zRange.mValueType, eMaterialParameter_Float2);
    EXPECT_EQ(zRange.mDefault[1], 1000.0f);
    EXPECT_TRUE(GetMaterialProperty(eMaterialProperty_ToonGradientCutoff).mKey.IsEmpty());
    EXPECT_EQ(GetMaterialProperty(eMaterialProperty_OutlineColor).mFlag, 1);
    EXPECT_EQ(GetMaterialProperty(eMaterialProperty_OutlineInvertColor).mFlag, 0);
    EXPECT_EQ(GetMaterialTextureProperty(0).mKey, Symbol("Material - Toon Texture"));
    EXPECT_EQ(GetMaterialIntProperty(0).mKey, Symbol("Material - Toon Shades"));
    EXPECT_EQ(GetMaterialIntProperty(0).mDefault, 3);

    const K3MaterialInputInfo& depth = GetMaterialInput(eMaterialInput_DstLinearDepth);
    EXPECT_EQ(depth.mSource, eMaterialInputSource_TextureParameter);
    EXPECT_EQ(depth.mSourceIndex, 62);
    EXPECT_EQ(depth.mDefault, 1.0f);
    // mSourceRow gives the row inside source 51. This input has no define, so code that searches
    // the table by define has to allow for a null pointer.
    const K3MaterialInputInfo& row2 = GetMaterialInput(eMaterialInput_ObjectToWorld2);
    EXPECT_EQ(row2.mSourceIndex, 51);
    EXPECT_EQ(row2.mSourceRow, 2);
    EXPECT_EQ(row2.mpMaterialDefine, nullptr);
    EXPECT_EQ(GetMaterialInput(eMaterialInput_Time).mSourceIndex, 93);

    const int32_t sizes[] = {1, 2, 3, 4, 4, 0, 0};
    const int32_t types[] = {0, 1, 2, 3, 4, 5, -1};
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(GetMaterialParameterTypeSize(types[i]), sizes[i]) << types[i];
}

TEST(MaterialTables, BlendModeMapsToMaterialBlendMode) {
    // Several modes fold into one result, so the mapping cannot be reversed: 1, 8 and 9 give
    // AlphaBlend, 2 and 10 AlphaTestBlend, 3, 4 and 11 to 14 AlphaTest. Negative numbers and 15
    // fall back to Opaque, like 0, 5, 6 and 7.
    const struct {
        int32_t mode;
        int32_t expected;
    } cases[] = {
        {-1, eMaterialBlendMode_Opaque},    {0, eMaterialBlendMode_Opaque},           {1, eMaterialBlendMode_AlphaBlend},
        {2, eMaterialBlendMode_AlphaTestBlend}, {3, eMaterialBlendMode_AlphaTest},    {4, eMaterialBlendMode_AlphaTest},
        {5, eMaterialBlendMode_Opaque},     {6, eMaterialBlendMode_Opaque},           {7, eMaterialBlendMode_Opaque},
        {8, eMaterialBlendMode_AlphaBlend}, {9, eMaterialBlendMode_AlphaBlend},       {10, eMaterialBlendMode_AlphaTestBlend},
        {11, eMaterialBlendMode_AlphaTest}, {12, eMaterialBlendMode_AlphaTest},       {13, eMaterialBlendMode_AlphaTest},
        {14, eMaterialBlendMode_AlphaTest}, {15, eMaterialBlendMode_Opaque},          {-7, eMaterialBlendMode_Opaque},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GetMaterialBlendModeForBlendMode(c.mode), c.expected) << c.mode;
}

TEST(MaterialTables, ComponentTypeNamesAndSizeCodes) {
    // The size is a size code, so {1, 2} is float2 and {2, 1} is half3. Size 4 names the whole
    // channel structure and takes no notice of the precision, even 7. Other numbers out of range
    // give an empty string, not null, which EXPECT_STREQ would tell apart.
    const struct {
        int32_t size, precision;
        const char* expected;
    } cases[] = {
        {0, 2, "float"}, {0, 1, "half"},   {0, 0, "fixed"}, {1, 2, "float2"}, {2, 1, "half3"},
        {3, 0, "fixed4"}, {4, 0, "K3MaterialChannels"}, {4, 7, "K3MaterialChannels"},
        {5, 1, ""},      {-1, 1, ""},      {1, 3, ""},      {1, -1, ""},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(GetMaterialComponentTypeName(c.size, c.precision), c.expected) << c.size << "/" << c.precision;
    // The code is the count less one, so 0 is a real code and callers have to compare with -1 to
    // see a failure.
    const int32_t counts[] = {0, 1, 2, 3, 4, 5, -1};
    const int32_t codes[] = {-1, 0, 1, 2, 3, -1, -1};
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(GetMaterialSizeCode(counts[i]), codes[i]) << counts[i];
}

TEST(MaterialTables, SwizzleQueries) {
    // The size code counts up to the first None, so the two W in {X, None, W, W} are neither
    // counted nor read. The highest component considers x to w alone: {One, Zero, One} has size
    // code 2 but highest -1, while {One, W} gives 1 and 3.
    const struct {
        const char* name;
        K3MaterialSwizzle swizzle;
        int32_t sizeCode, highest;
    } cases[] = {
        {"empty", Swizzle(N), -1, -1},
        {".x", Swizzle(X), 0, 0},
        {".zy", Swizzle(Z, Y), 1, 2},
        {".xyzw", Swizzle(X, Y, Z, W), 3, 3},
        {"None ends it", Swizzle(X, N, W, W), 0, 0},
        {"constants read nothing", Swizzle(One, Zero, One), 2, -1},
        {"constant and w", Swizzle(One, W), 1, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(GetSwizzleSizeCode(c.swizzle), c.sizeCode);
        EXPECT_EQ(GetSwizzleHighestComponent(c.swizzle), c.highest);
    }

    // A component is valid if its index is no greater than the size code: y is index 1, so it
    // fails on a scalar (0) and passes on two components (1). Constants read nothing and pass even
    // on a scalar. None and the unknown 7 fail even with four components.
    const struct {
        int32_t component, sizeCode;
        bool valid;
    } validity[] = {
        {X, 0, true},  {Y, 0, false}, {Y, 1, true},    {Z, 1, false},   {Z, 2, true},   {W, 2, false},
        {W, 3, true},  {One, 0, true}, {Zero, 3, true}, {N, 3, false},  {7, 3, false},
    };
    for (const auto& c : validity)
        EXPECT_EQ(IsSwizzleComponentValid(c.component, c.sizeCode), c.valid) << c.component << "/" << c.sizeCode;
}

TEST(MaterialTables, PresetAndIdentitySwizzles) {
    // Presets 0 to 3 pick one component, 4 to 6 the leading two, three or four. 7 and -1 give the
    // empty swizzle. The comparison takes in all four bytes, so the places after the last
    // component must match too.
    const struct {
        int32_t preset;
        K3MaterialSwizzle expected;
    } presets[] = {
        {0, Swizzle(X)}, {1, Swizzle(Y)}, {2, Swizzle(Z)}, {3, Swizzle(W)}, {4, Swizzle(X, Y)},
        {5, Swizzle(X, Y, Z)}, {6, Swizzle(X, Y, Z, W)}, {7, Swizzle(N)}, {-1, Swizzle(N)},
    };
    for (const auto& c : presets)
        EXPECT_EQ(std::memcmp(SwizzleFromPreset(c.preset).mComponents, c.expected.mComponents, 4), 0) << c.preset;
    // Size code s gives the first s + 1 components in order, so 2 gives x, y, z. 4 and -1 are no
    // size codes and give the empty swizzle.
    const struct {
        int32_t sizeCode;
        K3MaterialSwizzle expected;
    } identities[] = {
        {0, Swizzle(X)}, {1, Swizzle(X, Y)}, {2, Swizzle(X, Y, Z)}, {3, Swizzle(X, Y, Z, W)}, {4, Swizzle(N)},
        {-1, Swizzle(N)},
    };
    for (const auto& c : identities)
        EXPECT_EQ(std::memcmp(IdentitySwizzle(c.sizeCode).mComponents, c.expected.mComponents, 4), 0) << c.sizeCode;
}

TEST(MaterialTables, ConstantFromSwizzle) {
    // The outputs start at 9, so an expected 9 marks a place that must be left alone. Components
    // are stored as they are read: {One, Y} has already written 1 when it meets y and returns -1,
    // so a caller must not use the output after -1. The empty swizzle is no failure; it gives the
    // scalar 0.
    const struct {
        const char* name;
        K3MaterialSwizzle swizzle;
        int32_t result;
        float values[4];
    } cases[] = {
        {"one zero one", Swizzle(One, Zero, One), 2, {1, 0, 1, 9}},
        {"empty gives a zero scalar", Swizzle(N), 0, {0, 9, 9, 9}},
        {"four constants", Swizzle(Zero, One, One, Zero), 3, {0, 1, 1, 0}},
        {"a real component", Swizzle(X), -1, {9, 9, 9, 9}},
        {"a real component after constants", Swizzle(One, Y), -1, {1, 9, 9, 9}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        float out[4] = {9, 9, 9, 9};
        EXPECT_EQ(ConstantFromSwizzle(c.swizzle, out), c.result);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(out[i], c.values[i]) << i;
    }
}

TEST(MaterialTables, NormalSpaceModes) {
    // Each flag acts on one space: 0x4 turns 0 into 2 and 0x8 turns 1 into 3, while the other flag
    // changes nothing. Spaces 2 and -1 come back as they are, even with both flags set (0xC).
    const struct {
        int32_t space;
        uint32_t flags;
        int32_t expected;
    } cases[] = {
        {0, 0, 0}, {0, 0x4, 2}, {0, 0x8, 0}, {1, 0, 1}, {1, 0x8, 3}, {1, 0x4, 1}, {2, 0xC, 2}, {-1, 0xC, -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GetNormalSpaceMode(c.space, c.flags), c.expected) << c.space << "/" << c.flags;
}

TEST(MaterialTables, LookupsByNameAndDefine) {
    // Names and defines are separate keys, so a define passed to the name lookup finds nothing.
    // Case is ignored, as "alpha" and "k3_material_glow" show. A define need not resemble the
    // row's name: K3_MATERIAL_SHARPDETAIL leads to SharpFilter. Null and empty text give -1 in the
    // two lookups tried with them.
    const struct {
        int32_t (*find)(const char*);
        const char* text;
        int32_t expected;
    } cases[] = {
        {&FindMaterialChannelByName, "alpha", eMaterialChannel_Alpha},
        {&FindMaterialChannelByName, "TexCoord3", eMaterialChannel_TexCoord3},
        {&FindMaterialChannelByName, "K3_MATERIAL_ALPHA", -1},
        {&FindMaterialChannelByName, nullptr, -1},
        {&FindMaterialChannelByName, "", -1},
        {&FindMaterialChannelByDefine, "K3_MATERIAL_AO", eMaterialChannel_AmbientOcclusion},
        {&FindMaterialChannelByDefine, "k3_material_glow", eMaterialChannel_Glow},
        {&FindMaterialChannelByDefine, "MATERIAL_CHANNEL_GLOW", -1},
        {&FindMaterialInputByDefine, "K3_MATERIAL_TIME", eMaterialInput_Time},
        {&FindMaterialInputByDefine, "K3_MATERIAL_SHARPDETAIL", eMaterialInput_SharpFilter},
        {&FindMaterialInputByDefine, "K3_MATERIAL_VERTEXNORMAL", eMaterialInput_VertexNormal},
        {&FindMaterialInputByDefine, "K3_MATERIAL_TEXCOORD1", eMaterialInput_TexCoord1},
        {&FindMaterialInputByDefine, "", -1},
        {&FindMaterialInputByDefine, nullptr, -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.find(c.text), c.expected) << (c.text ? c.text : "(null)");
}

TEST(MaterialTables, Transform2DParamsReachTheTextureTransform) {
    // Starting from the table's defaults and changing six entries tests the defaults too: the
    // parameters left alone, the shears among them, have to amount to the same as the initial
    // values of UVTransformParams.
    float params[eMaterialTransform2D_Count];
    for (int i = 0; i < eMaterialTransform2D_Count; ++i)
        params[i] = GetMaterialTransform2DParam(i).mDefault;
    params[eMaterialTransform2D_ScaleU] = 2.0f;
    params[eMaterialTransform2D_ScaleOriginU] = 0.5f;
    params[eMaterialTransform2D_MoveV] = 0.25f;
    params[eMaterialTransform2D_Rotate] = 90.0f;
    params[eMaterialTransform2D_RotateOriginU] = 0.5f;
    params[eMaterialTransform2D_RotateOriginV] = 0.5f;

    UVTransformParams reference;
    reference.mScaleU = 2.0f;
    reference.mScaleOriginU = 0.5f;
    reference.mMoveV = 0.25f;
    reference.mRotate = 90.0f;
    reference.mRotateOriginU = 0.5f;
    reference.mRotateOriginV = 0.5f;
    UVTransform expected;
    ComputeUVTransform(expected, reference);

    UVTransform got{9, 9, 9, 9, 9, 9};
    BuildMaterialTransform2D(got, params);
    EXPECT_FLOAT_EQ(got.m00, expected.m00);
    EXPECT_FLOAT_EQ(got.m01, expected.m01);
    EXPECT_FLOAT_EQ(got.m10, expected.m10);
    EXPECT_FLOAT_EQ(got.m11, expected.m11);
    EXPECT_FLOAT_EQ(got.tx, expected.tx);
    EXPECT_FLOAT_EQ(got.ty, expected.ty);
}

TEST(MaterialTables, TransformParamNamesAndKeys) {
    // The starting text is replaced, not added to, and so is the first result when the string is
    // used again. The parameter's name is appended to the prefix, and the key is the Symbol of
    // that same full text.
    String name("ignored");
    AppendTransform2DParamName(name, String("Water"), eMaterialTransform2D_MoveU);
    EXPECT_EQ(name, String("Water Move U"));
    AppendTransform2DParamName(name, String("Water"), eMaterialTransform2D_RotateOriginV);
    EXPECT_EQ(name, String("Water Rotate Origin V"));
    EXPECT_EQ(MakeTransform2DParamKey(Symbol("Water"), eMaterialTransform2D_ShearOriginU),
              Symbol("Water Shear Origin U"));
}

TEST(MaterialTables, ValueTypeIndices) {
    // Color shares index 3 with Vector4, so an index does not identify the type. An unsupported
    // type and a null description both give -1, so callers need no null test beforehand.
    EXPECT_EQ(GetMaterialValueTypeIndex(GetMetaClassDescription<float>()), 0);
    EXPECT_EQ(GetMaterialValueTypeIndex(GetMetaClassDescription<Vector2>()), 1);
    EXPECT_EQ(GetMaterialValueTypeIndex(GetMetaClassDescription<Vector3>()), 2);
    EXPECT_EQ(GetMaterialValueTypeIndex(GetMetaClassDescription<Vector4>()), 3);
    EXPECT_EQ(GetMaterialValueTypeIndex(GetMetaClassDescription<Color>()), 3);
    EXPECT_EQ(GetMaterialValueTypeIndex(GetMetaClassDescription<int32_t>()), -1);
    EXPECT_EQ(GetMaterialValueTypeIndex(nullptr), -1);
}

TEST(MaterialTables, Vector4IsASixteenByteValue) {
    // Four floats without padding: offsets 0, 4, 8 and 12 in 16 bytes. The members form a linked
    // list, so their number is found by walking it.
    MetaClassDescription* const type = GetMetaClassDescription<Vector4>();
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(type->mClassSize, 16u);
    const char* const names[] = {"x", "y", "z", "w"};
    int i = 0;
    for (MetaMemberDescription* member = type->mpFirstMember; member; member = member->mpNextMember, ++i) {
        // Stops before names[4] would be read if a fifth member appears; the check after the loop
        // catches too few.
        ASSERT_LT(i, 4);
        EXPECT_STREQ(member->mpName, names[i]);
        EXPECT_EQ(member->mOffset, uint32_t(4 * i));
    }
    EXPECT_EQ(i, 4);
}

} // namespace
