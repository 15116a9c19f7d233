// The texture's type description and the value types it uses: member order,
// flags and types, the named values of the enumerated members, defaults, the
// platform enumeration's text forms and the stored form through both meta
// streams.

#include "../../metastream/MetaStreamFixture.h"
#include "../../support/MetaExpect.h"

#include "GameEngine/meta/MetaMathTypes.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/render/resources/K3Texture.h"
#include "../../support/JoinedText.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using namespace MetaStreamTest;
using MetaExpect::Member;
using NamedValues = std::vector<std::pair<std::string, int32_t>>;

// Walks the linked member chain from its head and compares names by content, so two equal strings
// at different addresses still match. The result points into the description itself and is not a
// copy. An unknown name gives null, which ListedValues does not accept.
const MetaMemberDescription* FindMember(const MetaClassDescription* description, const char* name) {
    for (const MetaMemberDescription* m = description->mpFirstMember; m; m = m->mpNextMember)
        if (std::string(m->mpName) == name)
            return m;
    return nullptr;
}

// The named values in the order the builder listed them (the chain holds
// the last listed first).
NamedValues ListedValues(const MetaMemberDescription* member) {
    // Inserting each entry at the front turns the chain round. For mTextureLayout the chain runs
    // Cube, 2D, Unknown, and the result is Unknown, 2D, Cube, as the expected tables below are
    // written. A member without named values gives an empty list.
    NamedValues values;
    for (const MetaEnumDescription* e = member->GetEnumDescriptions(); e; e = e->mpNext)
        values.insert(values.begin(), {e->mpEnumName, e->mEnumIntValue});
    return values;
}

TEST(K3TextureDescription, MembersInStoredOrderWithTheirFlags) {
    MetaClassDescription* const texture = GetMetaClassDescription<K3Texture>();
    EXPECT_STREQ(texture->mpTypeInfoName, "class K3Texture");
    EXPECT_STREQ(texture->mpExt, "d3dtx");
    EXPECT_NE(texture->mFlags & 0x200000u, 0u);
    // The operations table can create a texture but has no entry for copy construction, so code
    // that works through the description must not expect to duplicate one that way.
    EXPECT_EQ(texture->mpObjectOperations->mpCopyConstruct, nullptr);
    EXPECT_NE(texture->mpObjectOperations->mpNew, nullptr);
    // These descriptions are fetched once because several rows of the table below share them.
    // Types that occur in a single row are looked up in place.
    MetaClassDescription* const int32 = GetMetaClassDescription<int32_t>();
    MetaClassDescription* const uint32 = GetMetaClassDescription<uint32_t>();
    MetaClassDescription* const floating = GetMetaClassDescription<float>();
    MetaClassDescription* const string = GetMetaClassDescription<String>();
    MetaClassDescription* const vector2 = GetMetaClassDescription<Vector2>();
    // Each row gives name, flags and type, and the rows follow the member chain. The seven rows
    // with 0x40 are the int32 members whose named values the next test lists. The four rows with
    // 0x1 are the counts that the stream tests expect to be left out of the stored form, so a
    // change to that flag here must agree with those tests.
    MetaExpect::ExpectMembers(texture, {
        {"mVersion", 0x20, int32},
        {"mSamplerState", 0, GetMetaClassDescription<K3SamplerStateBlock>()},
        {"mPlatform", 0, GetMetaClassDescription<EnumPlatformType>()},
        {"mName", 0, string},
        {"mImportName", 0, string},
        {"mImportScale", 0, floating},
        {"mToolProps", 0x20, GetMetaClassDescription<ToolProps>()},
        {"mNumMipLevels", 0, uint32},
        {"mWidth", 0, uint32},
        {"mHeight", 0, uint32},
        {"mSurfaceFormat", 0x40, int32},
        {"mTextureLayout", 0x40, int32},
        {"mSurfaceGamma", 0x40, int32},
        {"mResourceUsage", 0x40, int32},
        {"mType", 0x40, int32},
        {"mSwizzle", 0, GetMetaClassDescription<RenderSwizzleParams>()},
        {"mSpecularGlossExponent", 0, floating},
        {"mHDRLightmapScale", 0, floating},
        {"mToonGradientCutoff", 0, floating},
        {"mAlphaMode", 0x40, int32},
        {"mColorMode", 0x40, int32},
        {"mUVOffset", 0, vector2},
        {"mUVScale", 0, vector2},
        {"mNumMipLevelsAllocated", 0x1, uint32},
        {"mNumSurfacesRequested", 0x1, uint32},
        {"mNumSurfacesRequired", 0x1, uint32},
        {"mNumSurfacesLoaded", 0x1, uint32},
        {"mToonRegions", 0x20, GetMetaClassDescription<DCArray<K3ToonGradientRegion>>()},
    });

    MetaExpect::ExpectRecord(GetMetaClassDescription<K3SamplerStateBlock>(), "struct K3SamplerStateBlock", nullptr,
                             {"mData"});
    // The fixed array is described as four separate members, each with its index in the name,
    // rather than as one array member.
    MetaExpect::ExpectRecord(GetMetaClassDescription<RenderSwizzleParams>(), "struct RenderSwizzleParams", nullptr,
                             {"mSwizzle[0]", "mSwizzle[1]", "mSwizzle[2]", "mSwizzle[3]"});
    MetaExpect::ExpectRecord(GetMetaClassDescription<K3ToonGradientRegion>(), "struct K3ToonGradientRegion", nullptr,
                             {"mColor", "mSize", "mGradientSize"});
    // The platform type lists its own value ahead of its base part, although the base comes first
    // in a C++ object. The order in the description is what counts here.
    MetaExpect::ExpectRecord(GetMetaClassDescription<EnumPlatformType>(), "class EnumPlatformType", nullptr,
                             {"mVal", "Baseclass_EnumBase"});
    // Comparing the masked flags with the whole mask requires both bits, 0x8000 and 0x8. A test
    // for non-zero would pass with just one of them. The check on EnumBase below does the same
    // with 0x20 and 0x1.
    EXPECT_EQ(GetMetaClassDescription<EnumPlatformType>()->mFlags & 0x8008u, 0x8008u);
    // The base part is neither stored nor named in the version record: the
    // record holds only the blocked type and "mVal" (zlib.crc32 of ~0u,
    // "mVal", Symbol("int32"), 0).
    EXPECT_EQ(GetMetaVersionCrc(GetMetaClassDescription<EnumPlatformType>()), 0xA4AC7DAFu);
    EXPECT_EQ(GetMetaClassDescription<EnumBase>()->mFlags & 0x21u, 0x21u);
    // The element's own "struct" keyword is part of the array's type name, so the spelling must
    // match inside the angle brackets as well.
    EXPECT_STREQ(GetMetaClassDescription<DCArray<K3ToonGradientRegion>>()->mpTypeInfoName,
                 "class DCArray<struct K3ToonGradientRegion>");
}

// Every enumerated member with its named values, in the builder's order.
TEST(K3TextureDescription, EnumeratedMembersCarryTheirNamedValues) {
    // The lists follow the builder and are not sorted by number: eSurface_R16 with 6 comes after
    // eSurface_L16 with 19, and eTxStandard with 15 comes second among the texture kinds. Sorting
    // them would make the comparison fail.
    const std::pair<const char*, NamedValues> cases[] = {
        {"mSurfaceFormat",
         {{"eSurface_Unknown", -1},       {"eSurface_ARGB8", 0},       {"eSurface_ARGB16", 1},
          {"eSurface_RGB565", 2},         {"eSurface_ARGB1555", 3},    {"eSurface_ARGB4", 4},
          {"eSurface_ARGB2101010", 5},    {"eSurface_A8", 16},         {"eSurface_L8", 17},
          {"eSurface_AL8", 18},           {"eSurface_L16", 19},        {"eSurface_R16", 6},
          {"eSurface_RG16", 7},           {"eSurface_RGBA16", 8},      {"eSurface_R16F", 32},
          {"eSurface_RG16F", 33},         {"eSurface_RGBA16F", 34},    {"eSurface_R32F", 35},
          {"eSurface_RG32F", 36},         {"eSurface_RGBA32F", 37},    {"eSurface_DepthPCF16", 48},
          {"eSurface_DepthPCF24", 49},    {"eSurface_Depth16", 50},    {"eSurface_Depth24", 51},
          {"eSurface_DepthStencil32", 52}, {"eSurface_DXT1", 64},      {"eSurface_DXT3", 65},
          {"eSurface_DXT5", 66},          {"eSurface_DXT5A", 67},      {"eSurface_DXN", 68},
          {"eSurface_CTX1", 69},          {"eSurface_BC6", 70},        {"eSurface_BC7", 71},
          {"eSurface_PVRTC2", 80},        {"eSurface_PVRTC4", 81},     {"eSurface_PVRTC2a", 82},
          {"eSurface_PVRTC4a", 83}}},
        {"mTextureLayout", {{"eTextureLayout_Unknown", -1}, {"eTextureLayout_2D", 0}, {"eTextureLayout_Cube", 1}}},
        {"mSurfaceGamma", {{"eSurfaceGamma_Unknown", -1}, {"eSurfaceGamma_Linear", 0}, {"eSurfaceGamma_sRGB", 1}}},
        {"mResourceUsage",
         {{"eResourceUsage_Static", 0}, {"eResourceUsage_Dynamic", 1}, {"eResourceUsage_System", 2}}},
        {"mType",
         {{"eTxUnknown", 0},           {"eTxStandard", 15},          {"eTxLightmap_V0", 1},
          {"eTxBumpmap", 2},           {"eTxNormalMap", 3},          {"eTxSubsurfaceScatteringMap_V0", 6},
          {"eTxSubsurfaceScatteringMap", 7}, {"eTxDetailMap", 8},    {"eTxStaticShadowMap", 9},
          {"eTxLightmapHDR", 10},      {"eTxLightmapHDRScaled", 17}, {"eTxSDFDetailMap", 11},
          {"eTxEnvMap", 12},           {"eTxSpecularColor", 13},     {"eTxToonLookup", 14},
          {"eTxOutlineDiscontinuity", 16}, {"eTxEmissiveMap", 18},   {"eTxParticleProperties", 19},
          {"eTxNormalGlossMap", 22},   {"eTxLookup", 23},            {"eTxAmbientOcclusion", 24},
          {"eTxPrefilteredEnvCubeMap", 25}, {"eTxBrushLookupMap", 26}, {"eTxVector2Map", 27},
          {"eTxNormalDxDyMap", 28}}},
        {"mAlphaMode", {{"eTxAlphaUnkown", -1}, {"eTxNoAlpha", 0}, {"eTxAlphaTest", 1}, {"eTxAlphaBlend", 2}}},
        {"mColorMode",
         {{"eTxColorUnknown", -1}, {"eTxColorFull", 0}, {"eTxColorBlack", 1}, {"eTxColorGrayscale", 2},
          {"eTxColorGrayscaleAlpha", 3}}},
    };
    MetaClassDescription* const texture = GetMetaClassDescription<K3Texture>();
    for (const auto& [name, values] : cases) {
        SCOPED_TRACE(name);
        const MetaMemberDescription* const member = FindMember(texture, name);
        // A missing member must end the test here, because ListedValues dereferences the pointer
        // it is given.
        ASSERT_NE(member, nullptr);
        // Comparing whole vectors checks names, numbers, order and length at once, so an extra
        // entry in the description fails just as a missing one does.
        EXPECT_EQ(values, ListedValues(member));
    }
    // Surface format 9 and texture kinds 4, 5, 20 and 21 have no name.
    for (const auto& [name, value] : {std::pair{"mSurfaceFormat", 9}, std::pair{"mType", 4}, std::pair{"mType", 5},
                                      std::pair{"mType", 20}, std::pair{"mType", 21}}) {
        // The lookup needs no null check, since the loop above has already asserted that
        // mSurfaceFormat and mType exist. The list is returned by value and lives until the range
        // loop over it ends.
        for (const auto& [listed, listedValue] : ListedValues(FindMember(texture, name)))
            EXPECT_NE(value, listedValue) << name << " " << listed;
    }
}

// To text walks the list for the stored value; an unnamed value fails and
// leaves the text as it was. From text takes the exact name.
TEST(EnumPlatformTypeText, NamesAndFailures) {
    MetaClassDescription* const platform = GetMetaClassDescription<EnumPlatformType>();
    // A null name marks a value that must fail to convert. The closing entry ePlatform_Count
    // converts like the others, so 15 succeeds, while 16 just above it and -1 below the range
    // fail.
    const std::pair<int32_t, const char*> toText[] = {
        {0, "ePlatform_None"}, {2, "ePlatform_PC"}, {10, "ePlatform_Linux"}, {14, "ePlatform_Win10"},
        {15, "ePlatform_Count"}, {16, nullptr}, {-1, nullptr},
    };
    for (const auto& [value, name] : toText) {
        SCOPED_TRACE(value);
        EnumPlatformType wrapper(value);
        // The text starts with a known content so that a failed conversion can be told from one
        // that clears or overwrites it. For 16 the result must be eMetaOp_Fail and the text still
        // "unchanged"; for 10 it must become "ePlatform_Linux".
        String text = "unchanged";
        const int32_t result = PerformMetaOperationDefault(&wrapper, platform, nullptr, eMetaOpToString, &text);
        EXPECT_EQ(name ? eMetaOp_Succeed : eMetaOp_Fail, result);
        EXPECT_EQ(name ? std::string(name) : std::string("unchanged"), text.ToStdString());
    }
    // In the other direction the wrapper is the target and the string is the input, passed through
    // the same last argument that received the text above.
    EnumPlatformType parsed;
    String name = "ePlatform_Android";
    EXPECT_EQ(eMetaOp_Succeed, PerformMetaOperationDefault(&parsed, platform, nullptr, eMetaOpFromString, &name));
    EXPECT_EQ(8, parsed.mVal);
}

TEST(K3TextureDescription, Defaults) {
    // A const object without an initializer compiles only if its type sets up its own members, so
    // the values checked here come from the type and not from this test. The same goes for the
    // three value types further down.
    const K3Texture texture;
    EXPECT_EQ(0, texture.mVersion);
    EXPECT_EQ(K3SamplerStateBlock::kDefault, texture.mSamplerState.mData);
    EXPECT_EQ(EnumPlatformType::ePlatform_PC, texture.mPlatform.mVal);
    EXPECT_EQ(1.0f, texture.mImportScale);
    // Format and gamma start out as unknown, which is -1, whereas the layout already starts as 2D,
    // which is 0.
    EXPECT_EQ(K3Texture::eSurface_Unknown, texture.mSurfaceFormat);
    EXPECT_EQ(K3Texture::eTextureLayout_2D, texture.mTextureLayout);
    EXPECT_EQ(K3Texture::eSurfaceGamma_Unknown, texture.mSurfaceGamma);
    EXPECT_EQ(K3Texture::eTxStandard, texture.mType);
    // The number is checked next to the enumerator because mType is stored as a plain integer.
    // Renumbering eTxStandard would pass the line above but change what a default texture writes.
    EXPECT_EQ(15, texture.mType);
    EXPECT_EQ(8.0f, texture.mSpecularGlossExponent);
    EXPECT_EQ(6.0f, texture.mHDRLightmapScale);
    EXPECT_EQ(-1.0f, texture.mToonGradientCutoff);
    EXPECT_EQ(-1, texture.mAlphaMode);
    EXPECT_EQ(-1, texture.mColorMode);
    EXPECT_EQ(Vector2(1.0f, 1.0f), texture.mUVScale);

    // The default swizzle is the identity: each of the four positions holds its own index.
    const RenderSwizzleParams swizzle;
    EXPECT_EQ((std::vector<int>{0, 1, 2, 3}),
              (std::vector<int>{swizzle.mSwizzle[0], swizzle.mSwizzle[1], swizzle.mSwizzle[2], swizzle.mSwizzle[3]}));
    const K3ToonGradientRegion region;
    EXPECT_EQ(Color(0.0f, 0.0f, 0.0f, 1.0f), region.mColor);
    EXPECT_EQ(0.0f, region.mSize);
    EXPECT_EQ(0.0f, region.mGradientSize);
    const TRect<float> rect;
    EXPECT_EQ((std::vector<float>{0, 0, 0, 0}), (std::vector<float>{rect.left, rect.right, rect.top, rect.bottom}));
}

// Adds nothing to the fixture; it gives the stream tests a suite name of their own.
class K3TextureStream : public MetaStreamFixture {};

K3Texture FilledTexture() {
    K3Texture texture;
    texture.mVersion = 7;
    texture.mSamplerState.SetValue(eSamplerState_AddressU, 0);
    texture.mPlatform.mVal = 10;   // ePlatform_Linux
    texture.mName = "rock.d3dtx";
    texture.mImportName = "rock.png";
    texture.mImportScale = 0.5f;
    // A DXT5 cube of 16 x 8 with its two mips.
    K3Texture::CreateParams params;
    params.mLayout = K3Texture::eTextureLayout_Cube;
    // 66 is the listed value of eSurface_DXT5.
    params.mSurfaceFormat = 66;
    params.mSurfaceGamma = K3Texture::eSurfaceGamma_sRGB;
    params.mResourceUsage = K3Texture::eResourceUsage_Dynamic;
    params.mWidth = 16;
    params.mHeight = 8;
    // This is EXPECT and not ASSERT because a fatal assertion returns without a value, which a
    // function returning a texture cannot do. The members assigned after this call keep the values
    // given here, whatever Create has set.
    EXPECT_TRUE(texture.Create(params));
    // 3 is the listed value of eTxNormalMap.
    texture.mType = 3;
    texture.mSwizzle = {{2, 1, 0, 3}};
    texture.mSpecularGlossExponent = 16.0f;
    texture.mHDRLightmapScale = 2.5f;
    texture.mToonGradientCutoff = 0.25f;
    texture.mAlphaMode = K3Texture::eTxAlphaBlend;
    texture.mColorMode = K3Texture::eTxColorGrayscale;
    texture.mUVOffset = {0.25f, -0.5f};
    texture.mUVScale = {2.0f, 3.0f};
    // The four counts are non-zero and all different, so the zeros found after reading show that
    // they were not stored. Left at zero, they would prove nothing.
    texture.mNumMipLevelsAllocated = 3;
    texture.mNumSurfacesRequested = 4;
    texture.mNumSurfacesRequired = 5;
    texture.mNumSurfacesLoaded = 6;
    // The region is filled in place through the returned pointer, before anything else touches the
    // array.
    K3ToonGradientRegion* const region = texture.mToonRegions.AddElement();
    region->mColor = Color(0.5f, 0.25f, 1.0f, 1.0f);
    region->mSize = 4.0f;
    region->mGradientSize = 1.5f;
    return texture;
}

// Every stored member comes back; the four streaming counts are not stored.
TEST_F(K3TextureStream, ReadsBackThroughBothStreams) {
    K3Texture written = FilledTexture();
    for (const StoredForm& form : kStoredForms) {
        SCOPED_TRACE(form.name);
        // A fresh target for each stored form keeps values read in the first pass from hiding a
        // member that the second form loses.
        K3Texture read;
        ASSERT_EQ(WriteAndReadBack(written, read, form), eMetaOp_Succeed) << console.Text();
        EXPECT_EQ(written.mVersion, read.mVersion);
        EXPECT_EQ(written.mSamplerState.mData, read.mSamplerState.mData);
        EXPECT_EQ(written.mPlatform.mVal, read.mPlatform.mVal);
        EXPECT_EQ(written.mName, read.mName);
        EXPECT_EQ(written.mImportName, read.mImportName);
        // Exact comparison suits the floats here, because values such as 0.5, 2.5 and -0.5 have an
        // exact binary form and need no tolerance.
        EXPECT_EQ(written.mImportScale, read.mImportScale);
        EXPECT_EQ(written.mNumMipLevels, read.mNumMipLevels);
        EXPECT_EQ(written.mWidth, read.mWidth);
        EXPECT_EQ(written.mHeight, read.mHeight);
        EXPECT_EQ(written.mSurfaceFormat, read.mSurfaceFormat);
        EXPECT_EQ(written.mTextureLayout, read.mTextureLayout);
        EXPECT_EQ(written.mSurfaceGamma, read.mSurfaceGamma);
        EXPECT_EQ(written.mResourceUsage, read.mResourceUsage);
        EXPECT_EQ(written.mType, read.mType);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(written.mSwizzle.mSwizzle[i], read.mSwizzle.mSwizzle[i]) << i;
        EXPECT_EQ(written.mSpecularGlossExponent, read.mSpecularGlossExponent);
        EXPECT_EQ(written.mHDRLightmapScale, read.mHDRLightmapScale);
        EXPECT_EQ(written.mToonGradientCutoff, read.mToonGradientCutoff);
        EXPECT_EQ(written.mAlphaMode, read.mAlphaMode);
        EXPECT_EQ(written.mColorMode, read.mColorMode);
        EXPECT_EQ(written.mUVOffset, read.mUVOffset);
        EXPECT_EQ(written.mUVScale, read.mUVScale);
        // The source holds 3, 4, 5 and 6 in these counts, so they are compared with zero and not
        // with the written object.
        EXPECT_EQ(0u, read.mNumMipLevelsAllocated);
        EXPECT_EQ(0u, read.mNumSurfacesRequested);
        EXPECT_EQ(0u, read.mNumSurfacesRequired);
        EXPECT_EQ(0u, read.mNumSurfacesLoaded);
        // The size is asserted first so that index 0 below is never used on an empty array.
        ASSERT_EQ(1, read.mToonRegions.GetSize());
        EXPECT_EQ(written.mToonRegions[0].mColor, read.mToonRegions[0].mColor);
        EXPECT_EQ(written.mToonRegions[0].mSize, read.mToonRegions[0].mSize);
        EXPECT_EQ(written.mToonRegions[0].mGradientSize, read.mToonRegions[0].mGradientSize);
    }
}

// The plain text form keys members by their names' symbols: the stored
// members in order, led by the version, and none of the streaming counts.
TEST_F(K3TextureStream, TextFormWritesStoredMembersInOrder) {
    K3Texture written = FilledTexture();
    const std::string text = WriteJSON(written, MetaStream_JSON::eVariant_Plain);
    ASSERT_FALSE(text.empty()) << console.Text();
    // Builds the key as it stands in the text: the decimal CRC of the name in quotes, followed by
    // a colon. The quotes and colon keep the digits from matching part of a longer number or a
    // plain value.
    const auto key = [](const char* name) {
        return TestText::Joined("\"", std::to_string(Symbol(name).GetCRC()), "\":");
    };
    // Position 1 leaves room for a single character before the first key. The comma after the 7
    // rules out a longer number such as 70 and shows that another entry follows.
    EXPECT_EQ(1u, text.find(key("mVersion") + "7,")) << text;
    size_t previous = 0;
    for (const char* member : {"mVersion", "mSamplerState", "mPlatform", "mName", "mImportName", "mImportScale",
                               "mToolProps", "mNumMipLevels", "mWidth", "mHeight", "mSurfaceFormat",
                               "mTextureLayout", "mSurfaceGamma", "mResourceUsage", "mType", "mSwizzle",
                               "mSpecularGlossExponent", "mHDRLightmapScale", "mToonGradientCutoff", "mAlphaMode",
                               "mColorMode", "mUVOffset", "mUVScale", "mToonRegions"}) {
        // Each search starts where the previous key was found. With mVersion at 1, mSamplerState
        // must turn up after it; a key that occurs only earlier gives npos, and the assertion
        // stops with that member's name.
        const size_t at = text.find(key(member), previous);
        ASSERT_NE(std::string::npos, at) << member;
        previous = at;
    }
    // These searches cover the whole text, so a count written anywhere fails, not just one written
    // after the last stored member.
    for (const char* skipped : {"mNumMipLevelsAllocated", "mNumSurfacesRequested", "mNumSurfacesRequired",
                                "mNumSurfacesLoaded"})
        EXPECT_EQ(std::string::npos, text.find(key(skipped))) << skipped;
}

// Tool properties are stored as their absence.
TEST_F(K3TextureStream, ToolPropertiesAreWrittenAsAbsent) {
    K3Texture written = FilledTexture();
    // The flag is raised on the source so that the false read back shows it was dropped in
    // writing, not that there was nothing to write. Only the first stored form is used here.
    written.mToolProps.mbHasProps = true;
    K3Texture read;
    ASSERT_EQ(WriteAndReadBack(written, read, kStoredForms[0]), eMetaOp_Succeed) << console.Text();
    EXPECT_FALSE(read.mToolProps.mbHasProps);
}

} // namespace
