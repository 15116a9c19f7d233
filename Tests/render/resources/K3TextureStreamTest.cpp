// The "d3dtx" stream: files written by d3dtx/make_d3dtx.py from the stored
// layout load with their regions and texels, write back to the same
// sections, and every way a region can disagree with the description is
// refused with a message. Also the made textures' texels and the kinds'
// names and memory kinds.

#include "../../fuzz/SavedFuzzInputs.h"
#include "../../fuzz/TextureFuzzInputs.h"
#include "../../metastream/MetaStreamFixture.h"
#include "TexelWords.h"

#include "GameEngine/handles/HandleObjectInfo.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/render/resources/K3Texture.h"
#include "GameEngine/resources/ResourceAddress.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using namespace MetaStreamTest;

Bytes Fixture(const char* name) {
    std::ifstream file(std::filesystem::path(ENGINE_TEXTURE_FIXTURES) / name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(file), {});
}

// One mip's rows of blocks, unpadded row bytes and stored pitch.
struct MipRows {
    uint32_t mRows;
    uint32_t mRowBytes;
    uint32_t mPitch;
};

// The bytes the script stores for a region (see texel() there).
Bytes ScriptRegion(int32_t region, const MipRows& mip) {
    Bytes bytes;
    for (uint32_t row = 0; row < mip.mRows; ++row) {
        for (uint32_t x = 0; x < mip.mRowBytes; ++x)
            bytes.push_back(uint8_t((region * 37 + int32_t(row * mip.mRowBytes + x) * 11 + 5) & 0xFF));
        bytes.resize(bytes.size() + (mip.mPitch - mip.mRowBytes), 0);
    }
    return bytes;
}

class K3TextureFile : public MetaStreamFixture {};

TEST_F(K3TextureFile, ScriptWrittenFilesLoadWithTheirRegionsAndTexels) {
    struct FileCase {
        const char* mpFile;
        int32_t mFormat;
        uint32_t mWidth;
        uint32_t mHeight;
        int32_t mLayout;
        std::vector<MipRows> mMips;   // by mip index
        int32_t mTotal;
        size_t mAuxiliaryCount;   // the script's records, in its order
    };
    const MipRows block = {1, 8, 8};
    const FileCase cases[] = {
        // Mip 1 is one 8-byte block, mip 0 two rows of two blocks.
        {"dxt1_8x8.d3dtx", eSurface_DXT1, 8, 8, eTextureLayout_2D, {{2, 16, 16}, block}, 40, 2},
        {"argb8_cube_3mips.d3dtx", eSurface_ARGB8, 4, 4, eTextureLayout_Cube,
         {{4, 16, 16}, {2, 8, 8}, {1, 4, 4}}, 6 * (64 + 16 + 4), 0},
        // Rows of 6 bytes stored 8 apart.
        {"rgb565_3x2.d3dtx", eSurface_RGB565, 3, 2, eTextureLayout_2D, {{2, 6, 8}}, 16, 0},
        // Chains down to 1x1: the mips below 4x4 are one block each.
        {"dxt1_256x256_9mips.d3dtx", eSurface_DXT1, 256, 256, eTextureLayout_2D,
         {{64, 512, 512}, {32, 256, 256}, {16, 128, 128}, {8, 64, 64}, {4, 32, 32}, {2, 16, 16}, block, block, block},
         32768 + 8192 + 2048 + 512 + 128 + 32 + 3 * 8, 0},
        {"dxt1_4x4_3mips.d3dtx", eSurface_DXT1, 4, 4, eTextureLayout_2D, {block, block, block}, 24, 1},
        // 6x6 is two rows of two blocks, 3x3 one block.
        {"dxt1_6x6_2mips.d3dtx", eSurface_DXT1, 6, 6, eTextureLayout_2D, {{2, 16, 16}, block}, 40, 0},
    };
    // The records the script stores, each buffer in a block of its own.
    const std::pair<uint64_t, std::string> auxiliary[] = {{0x1122334455667788ull, "mip bias"},
                                                          {0x0102030405060708ull, ""}};
    for (const FileCase& c : cases) {
        SCOPED_TRACE(c.mpFile);
        const Bytes file = Fixture(c.mpFile);
        ASSERT_FALSE(file.empty());
        K3Texture texture;
        ASSERT_EQ(eMetaOp_Succeed, ReadObject(file, texture)) << console.Text();
        EXPECT_EQ(c.mpFile, texture.mName.ToStdString());
        EXPECT_EQ(c.mFormat, texture.mSurfaceFormat);
        EXPECT_EQ(c.mWidth, texture.mWidth);
        EXPECT_EQ(c.mHeight, texture.mHeight);
        EXPECT_EQ(c.mLayout, texture.mTextureLayout);
        EXPECT_EQ(uint32_t(c.mMips.size()), texture.mNumMipLevels);
        EXPECT_EQ(eGFXKind_DiffuseTexture, texture.GetMemoryCategory());
        ASSERT_EQ(c.mAuxiliaryCount, texture.mAuxiliaryData.size());
        for (size_t i = 0; i < c.mAuxiliaryCount; ++i) {
            const BinaryBuffer& data = texture.mAuxiliaryData[i].mData;
            EXPECT_EQ(auxiliary[i].first, texture.mAuxiliaryData[i].mType.GetCRC()) << i;
            EXPECT_EQ(auxiliary[i].second,
                      std::string(static_cast<const char*>(data.GetData()), size_t(data.GetSize()))) << i;
        }

        // Smallest mip first, faces in order within a mip.
        const int32_t faces = c.mLayout == eTextureLayout_Cube ? 6 : 1;
        ASSERT_EQ(size_t(faces) * c.mMips.size(), texture.mRegionHeaders.size());
        int32_t total = 0;
        for (size_t i = 0; i < texture.mRegionHeaders.size(); ++i) {
            const K3Texture::RegionStreamHeader& region = texture.mRegionHeaders[i];
            const int32_t mip = int32_t(c.mMips.size()) - 1 - int32_t(i) / faces;
            const MipRows& rows = c.mMips[size_t(mip)];
            EXPECT_EQ(int32_t(i) % faces, region.mFaceIndex) << i;
            EXPECT_EQ(mip, region.mMipIndex) << i;
            EXPECT_EQ(1, region.mMipCount) << i;
            EXPECT_EQ(int32_t(rows.mPitch), region.mPitch) << i;
            EXPECT_EQ(int32_t(rows.mPitch * rows.mRows), region.mDataSize) << i;
            total += region.mDataSize;
        }
        EXPECT_EQ(c.mTotal, total);

        // Nothing is read until the texels are wanted.
        EXPECT_TRUE(texture.IsStreaming());
        EXPECT_EQ(0u, texture.mNumMipLevelsAllocated);
        EXPECT_TRUE(texture.GetRegionData(0).empty());
        ASSERT_TRUE(texture.LoadPendingRegions()) << console.Text();
        EXPECT_FALSE(texture.IsStreaming());
        EXPECT_EQ(texture.mNumMipLevels, texture.mNumMipLevelsAllocated);
        for (size_t i = 0; i < texture.mRegionHeaders.size(); ++i) {
            const std::span<const uint8_t> held = texture.GetRegionData(int32_t(i));
            const MipRows& rows = c.mMips[size_t(texture.mRegionHeaders[i].mMipIndex)];
            EXPECT_EQ(ScriptRegion(int32_t(i), rows), Bytes(held.begin(), held.end())) << i;
        }

        // Written back, every section is the script's.
        const Bytes written = WriteObject(texture);
        ASSERT_FALSE(written.empty()) << console.Text();
        for (int section = 1; section <= 3; ++section)
            EXPECT_EQ(StoredSection(file, section), StoredSection(written, section)) << section;
    }
}

// Each file but the last two differs from dxt1_8x8.d3dtx in one stored value.
TEST_F(K3TextureFile, RegionsThatDisagreeWithTheDescriptionAreRefused) {
    const std::pair<const char*, const char*> cases[] = {
        {"bad_region_count.d3dtx", "3 regions stored, 2 mips of 1 faces need 2"},
        {"bad_region_order.d3dtx", "region 0 is mip 0 face 0 covering 1 mips, expected mip 1 face 0"},
        {"bad_region_face.d3dtx", "region 0 is mip 1 face 1 covering 1 mips, expected mip 1 face 0"},
        {"bad_mip_count.d3dtx", "region 0 is mip 1 face 0 covering 2 mips"},
        {"bad_pitch.d3dtx", "region 1 has pitch 8, its rows take 16 bytes"},
        {"bad_region_size.d3dtx", "region 1 holds 24 bytes, 2 rows of pitch 16 take 32"},
        // Sizes that agree with a huge pitch still need their bytes in the file.
        {"bad_huge_region.d3dtx", "2147483640 bytes of pixel data, the stream holds 40"},
        {"bad_total.d3dtx", "the regions hold 40 bytes, the header says 44"},
        {"bad_short_pixels.d3dtx", "40 bytes of pixel data, the stream holds 36"},
        {"bad_past_1x1.d3dtx", "4 mips are more than a 4x4 texture has down to 1x1 (3)"},
        {"bad_unknown_format.d3dtx", "surface format 999 has no layout its regions can be checked against"},
    };
    for (const auto& [file, message] : cases) {
        SCOPED_TRACE(file);
        console.Clear();
        const Bytes bytes = Fixture(file);
        ASSERT_FALSE(bytes.empty());
        K3Texture texture;
        EXPECT_NE(eMetaOp_Succeed, ReadObject(bytes, texture));
        EXPECT_NE(std::string::npos, console.Text().find(message)) << console.Text();
        EXPECT_FALSE(texture.IsStreaming());
    }
}

// A region header stored with mip count 0 covers one mip.
TEST_F(K3TextureFile, MipCountZeroReadsAsOne) {
    K3Texture texture;
    ASSERT_EQ(eMetaOp_Succeed, ReadObject(Fixture("zero_mip_count.d3dtx"), texture)) << console.Text();
    ASSERT_EQ(2u, texture.mRegionHeaders.size());
    EXPECT_EQ(1, texture.mRegionHeaders[0].mMipCount);
}

// Pixel data that ends inside a region leaves the whole mips read before
// it; only those count as held.
TEST_F(K3TextureFile, PixelDataEndingEarlyKeepsTheSmallerMips) {
    K3Texture texture;
    ASSERT_EQ(eMetaOp_Succeed, ReadObject(Fixture("dxt1_8x8.d3dtx"), texture)) << console.Text();
    texture.SetPixelData(texture.GetPixelData()->GetSubStream(0, 20));
    EXPECT_FALSE(texture.LoadPendingRegions());
    EXPECT_EQ(1, texture.mRegionsHeld);
    EXPECT_EQ(1u, texture.mNumMipLevelsAllocated);
    EXPECT_EQ(0x2u, texture.GetHeldLevelMask()) << "mip 1 only";
    EXPECT_FALSE(texture.IsStreaming());
    EXPECT_NE(std::string::npos, console.Text().find("the pixel data ends inside region 1")) << console.Text();
    // Not every mip is there: nothing can be written.
    EXPECT_TRUE(WriteObject(texture).empty());
}

// A texture whose mips are not all allocated is not written.
TEST_F(K3TextureFile, WritingNeedsEveryMipAllocated) {
    K3Texture texture;
    texture.mNumMipLevels = 2;
    texture.mNumMipLevelsAllocated = 1;
    MetaStream_Binary stream;
    ASSERT_TRUE(stream.Open(DataStreamMemory::Create(Symbol("t.d3dtx")), MetaStream::eMetaStream_Write));
    EXPECT_EQ(eMetaOp_Invalid, texture.Serialize(&stream, GetMetaClassDescription<K3Texture>(), nullptr));
    EXPECT_EQ(0u, stream.GetPos());
    EXPECT_EQ(K3Texture::kStreamVersion, texture.mVersion);
}

// A made texture stores its texels and reads them back through both
// streams; an empty one stores no pixel data and is not streaming.
TEST_F(K3TextureFile, MadeTexturesRoundTrip) {
    K3Texture toon;
    toon.CreateToonGradient(Color(0.0f, 0.0f, 0.0f, 1.0f), Color(1.0f, 1.0f, 1.0f, 1.0f), 3);
    K3Texture::AuxiliaryData& aux = toon.mAuxiliaryData.emplace_back();
    aux.mType = Symbol("import hints");
    ASSERT_TRUE(aux.mData.SetData(40, nullptr));
    aux.mData.Fill(7);
    for (const StoredForm& form : kStoredForms) {
        SCOPED_TRACE(form.name);
        K3Texture read;
        ASSERT_EQ(eMetaOp_Succeed, WriteAndReadBack(toon, read, form)) << console.Text();
        ASSERT_TRUE(read.LoadPendingRegions());
        EXPECT_EQ(TexelWords(toon), TexelWords(read));
        ASSERT_EQ(1u, read.mAuxiliaryData.size());
        EXPECT_EQ(aux.mType, read.mAuxiliaryData[0].mType);
        const BinaryBuffer& data = read.mAuxiliaryData[0].mData;
        ASSERT_EQ(40, data.GetSize());
        EXPECT_EQ(Bytes(40, 7), Bytes(static_cast<const uint8_t*>(data.GetData()),
                                      static_cast<const uint8_t*>(data.GetData()) + 40));
    }
    K3Texture empty;
    K3Texture read;
    ASSERT_EQ(eMetaOp_Succeed, WriteAndReadBack(empty, read, kStoredForms[0])) << console.Text();
    EXPECT_TRUE(read.mRegionHeaders.empty());
    EXPECT_FALSE(read.IsStreaming());
}

// Copies keep the source's texels mip by mip, largest first, up to the mips
// asked for; A8 and L8 copy as they are.
TEST_F(K3TextureFile, CopiesTakeTheSourceTexels) {
    K3Texture dxt1;
    ASSERT_EQ(eMetaOp_Succeed, ReadObject(Fixture("dxt1_8x8.d3dtx"), dxt1)) << console.Text();
    ASSERT_TRUE(dxt1.LoadPendingRegions());
    K3Texture alpha;
    K3Texture::CreateParams params;
    params.mSurfaceFormat = eSurface_A8;
    params.mWidth = 4;
    params.mHeight = 1;
    params.mMipCount = 1;
    ASSERT_TRUE(alpha.Create(params));
    const uint8_t ramp[] = {1, 2, 3, 4};
    std::memcpy(alpha.GetRegionData(0).data(), ramp, 4);

    struct CopyCase {
        const char* mpName;
        const K3Texture* mpSource;
        int32_t mFormat;
        int32_t mMaxMips;
        uint32_t mMips;
        std::vector<std::pair<int32_t, int32_t>> mRegions;   // copy's region, source's region
    };
    const CopyCase cases[] = {
        {"whole", &dxt1, -1, -1, 2, {{0, 0}, {1, 1}}},
        {"largest mip only", &dxt1, -1, 1, 1, {{0, 1}}},
        {"A8 as L8", &alpha, eSurface_L8, -1, 1, {{0, 0}}},
    };
    for (const CopyCase& c : cases) {
        SCOPED_TRACE(c.mpName);
        K3Texture copy;
        ASSERT_TRUE(copy.CopyFrom(*c.mpSource, c.mFormat, c.mMaxMips));
        EXPECT_EQ(c.mMips, copy.mNumMipLevels);
        EXPECT_EQ(c.mFormat == -1 ? c.mpSource->mSurfaceFormat : c.mFormat, copy.mSurfaceFormat);
        EXPECT_EQ(c.mpSource->mName, copy.mName);
        EXPECT_EQ(c.mpSource->mType, copy.mType);
        EXPECT_EQ(c.mpSource->mAlphaMode, copy.mAlphaMode);
        for (const auto& [to, from] : c.mRegions) {
            const std::span<const uint8_t> a = copy.GetRegionData(to);
            const std::span<const uint8_t> b = c.mpSource->GetRegionData(from);
            EXPECT_EQ(Bytes(b.begin(), b.end()), Bytes(a.begin(), a.end())) << to;
        }
    }
    // A source still streaming holds none of its regions: the copy's stay
    // zero.
    K3Texture streaming;
    ASSERT_EQ(eMetaOp_Succeed, ReadObject(Fixture("dxt1_8x8.d3dtx"), streaming)) << console.Text();
    K3Texture copy;
    ASSERT_TRUE(copy.CopyFrom(streaming));
    EXPECT_EQ(2u, copy.mNumMipLevels);
    EXPECT_EQ(Bytes(copy.mSurfaceData.size(), 0), copy.mSurfaceData);
    // The same format changes nothing.
    const Bytes before(dxt1.mSurfaceData);
    EXPECT_TRUE(dxt1.SetSurfaceFormat(eSurface_DXT1));
    EXPECT_EQ(before, dxt1.mSurfaceData);
    EXPECT_TRUE(alpha.SetSurfaceFormat(eSurface_L8));
    EXPECT_EQ(eSurface_L8, alpha.mSurfaceFormat);
    EXPECT_EQ((std::vector<uint32_t>{0x04030201u}), TexelWords(alpha));
}

// The fuzzer's seeds, written from the stored layout, all load; they and
// the saved inputs replay through the fuzzer's own code.
TEST_F(K3TextureFile, SeedsAndSavedFuzzInputsReadConsistently) {
    for (const Bytes& seed : TextureFuzz::MakeSeeds()) {
        K3Texture texture;
        EXPECT_EQ(eMetaOp_Succeed, ReadObject(seed, texture)) << console.Text();
        EXPECT_TRUE(TextureFuzz::ReadTextureInput(seed.data(), seed.size()));
    }
    const std::vector<FuzzInputs::SavedInput> inputs = FuzzInputs::Load(ENGINE_FUZZ_INPUTS, "d3dtx");
    EXPECT_FALSE(inputs.empty());
    for (const FuzzInputs::SavedInput& input : inputs)
        EXPECT_TRUE(TextureFuzz::ReadTextureInput(input.bytes.data(), input.bytes.size())) << input.name;
}

TEST(K3TextureMade, SolidColoursAndToonRuns) {
    K3Texture solid;
    solid.CreateSolidColor(Color(1.0f, 0.5f, 0.0f, 0.5f));
    EXPECT_EQ(std::vector<uint32_t>{0x7FFF7F00u}, TexelWords(solid)) << "alpha 0.5 stores 127";
    EXPECT_EQ(eTxNoAlpha, solid.mAlphaMode);
    EXPECT_EQ(eTxColorFull, solid.mColorMode);
    EXPECT_EQ(eSurface_ARGB8, solid.mSurfaceFormat);
    EXPECT_EQ(eSurfaceGamma_Linear, solid.mSurfaceGamma);

    // Runs of ceil(64 / steps) texels.
    const std::pair<int32_t, std::vector<uint32_t>> runs[] = {{1, {64}}, {3, {22, 22, 20}}, {4, {16, 16, 16, 16}}};
    for (const auto& [steps, expected] : runs) {
        SCOPED_TRACE(steps);
        K3Texture toon;
        toon.CreateToonGradient(Color(0.0f, 0.0f, 0.0f, 1.0f), Color(1.0f, 1.0f, 1.0f, 1.0f), steps);
        std::vector<uint32_t> lengths;
        const std::vector<uint32_t> texels = TexelWords(toon);
        for (size_t x = 0; x < texels.size(); ++x) {
            if (x == 0 || texels[x] != texels[x - 1])
                lengths.push_back(0);
            ++lengths.back();
        }
        EXPECT_EQ(expected, lengths);
        EXPECT_EQ(0xFF000000u, texels.front());
        EXPECT_EQ(steps == 1 ? 0xFF000000u : 0xFFFFFFFFu, texels.back());
        EXPECT_EQ(eTxToonLookup, toon.mType);
    }
}

// The type's own operations: no play length, the name set, the accounted
// bytes reported, and the object's size in the record it is attached to.
TEST(K3TextureOperations, LengthNameBytesAndAttachedSize) {
    MetaClassDescription* const type = GetMetaClassDescription<K3Texture>();
    K3Texture texture;
    texture.SetAccountedBytes(96);
    float length = 0.0f;
    EXPECT_EQ(eMetaOp_Succeed, PerformMetaOperation(&texture, type, nullptr, eMetaOpChoreFloatQuery, nullptr, &length));
    EXPECT_EQ(-1.0f, length);
    String name("wall.d3dtx");
    EXPECT_EQ(eMetaOp_Succeed, PerformMetaOperation(&texture, type, nullptr, eMetaOpSetObjectName, nullptr, &name));
    EXPECT_EQ(name, texture.mName);
    int32_t bytes = 0;
    EXPECT_EQ(eMetaOp_Succeed,
              PerformMetaOperation(&texture, type, nullptr, eMetaOpRenderIntegerQuery, nullptr, &bytes));
    EXPECT_EQ(96, bytes);
    texture.SetAccountedBytes(0);
    HandleObjectInfo info(ResourceAddress::ConstructFromSymbol(Symbol("wall.d3dtx")), type, &texture);
    EXPECT_EQ(eMetaOp_Succeed, PerformMetaOperation(&texture, type, nullptr, eMetaOpAttachToHandle, nullptr, &info));
    EXPECT_EQ((sizeof(K3Texture) + 1023) / 1024, info.mObjectSizeKB);
}

TEST(K3TextureTypes, NamesAndMemoryKinds) {
    struct TypeCase {
        int32_t mType;
        const char* mpName;
        int32_t mKind;
    };
    const TypeCase cases[] = {
        {0, "Unknown", eGFXKind_MiscTexture},     {1, "LightMapV0", 4},        {3, "NormalMap", 3},
        {5, "UNUSED1", eGFXKind_MiscTexture},     {8, "DetailMap", 5},         {11, "SharpDetailMap", 5},
        {15, "DiffuseColorMap", eGFXKind_DiffuseTexture},                      {19, "ParticleProperties", 8},
        {20, "BrushNormalMap", 3},                {24, "AmbientOcclusionMap", 6},
        {28, "NormalDxDyMap", eGFXKind_MiscTexture}, {29, "InvalidMap", eGFXKind_MiscTexture},
        {-1, "InvalidMap", eGFXKind_MiscTexture},
    };
    for (const TypeCase& c : cases) {
        SCOPED_TRACE(c.mType);
        EXPECT_STREQ(c.mpName, GetTextureTypeName(c.mType));
        EXPECT_EQ(c.mKind, GetTextureTypeMemoryKind(c.mType));
    }
    // The kinds' names as the device statistics show them.
    EXPECT_STREQ("Normalmap Texture", GetGFXResourceKindName(3));
    EXPECT_STREQ("Lightmap Texture", GetGFXResourceKindName(4));
    EXPECT_STREQ("Detail Texture", GetGFXResourceKindName(5));
    EXPECT_STREQ("AO Texture", GetGFXResourceKindName(6));
    EXPECT_STREQ("Particle Texture", GetGFXResourceKindName(8));
}

} // namespace
