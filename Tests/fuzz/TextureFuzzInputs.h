#pragma once

// What the texture fuzzer does with one input, shared with the test that
// replays its saved inputs: the bytes are a "d3dtx" file, read into a
// texture. A read either fails, or gives mips x faces regions, smallest mip
// first, of a known format, whose sizes add up to no more than the input
// holds. The pixel data
// is then read; when all of it arrives the texture writes, and the written
// file reads back with the same region headers and texels.

#include "../metastream/MetaStreamTestSupport.h"

#include "GameEngine/render/resources/K3Texture.h"
#include "GameEngine/render/resources/TextureFormats.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace TextureFuzz {

using MetaStreamTest::Bytes;

// The same regions with the same texels; the padding after each row is
// written as zeros whatever was read.
inline bool SameRegions(const K3Texture& a, const K3Texture& b) {
    if (a.mRegionHeaders.size() != b.mRegionHeaders.size())
        return false;
    for (size_t i = 0; i < a.mRegionHeaders.size(); ++i) {
        const K3Texture::RegionStreamHeader& x = a.mRegionHeaders[i];
        const K3Texture::RegionStreamHeader& y = b.mRegionHeaders[i];
        if (x.mFaceIndex != y.mFaceIndex || x.mMipIndex != y.mMipIndex || x.mDataSize != y.mDataSize)
            return false;
        const std::span<const uint8_t> dataA = a.GetRegionData(int32_t(i));
        const std::span<const uint8_t> dataB = b.GetRegionData(int32_t(i));
        const K3Texture::SurfaceGeometry geometry = a.GetSurfaceGeometry(uint32_t(x.mMipIndex));
        // Formats of no bits have rows of no bytes, however many.
        for (uint64_t row = 0; geometry.mRowBytes > 0 && row < geometry.mRows; ++row) {
            const uint64_t start = row * uint64_t(x.mPitch);
            if (start + geometry.mRowBytes > dataA.size() || start + geometry.mRowBytes > dataB.size() ||
                !std::equal(dataA.begin() + ptrdiff_t(start), dataA.begin() + ptrdiff_t(start + geometry.mRowBytes),
                            dataB.begin() + ptrdiff_t(start)))
                return false;
        }
    }
    return true;
}

// The regions of a read texture: mips x faces of them, smallest mip first,
// faces in order within a mip, in a format whose layout they follow. Adds
// their stored sizes to `total`.
inline bool RegionsFollowDescription(const K3Texture& texture, uint64_t& total) {
    const int32_t faces = texture.GetFaceCount();
    if (texture.mRegionHeaders.size() != size_t(texture.GetSurfaceCount()))
        return false;
    if (!texture.mRegionHeaders.empty() && GetFormatInfo(texture.mSurfaceFormat).mBitsPerBlock == 0)
        return false;
    for (size_t i = 0; i < texture.mRegionHeaders.size(); ++i) {
        const K3Texture::RegionStreamHeader& region = texture.mRegionHeaders[i];
        if (region.mFaceIndex != int32_t(i) % faces ||
            region.mMipIndex != int32_t(texture.mNumMipLevels) - 1 - int32_t(i) / faces)
            return false;
        total += uint64_t(region.mDataSize);
    }
    return true;
}

// Padding wider than the rows is not kept when written again; the texels
// are.
inline bool HasWidePadding(const K3Texture& texture) {
    for (const K3Texture::RegionStreamHeader& region : texture.mRegionHeaders) {
        const K3Texture::SurfaceGeometry geometry = texture.GetSurfaceGeometry(uint32_t(region.mMipIndex));
        if (uint64_t(region.mPitch) != geometry.mPitch)
            return true;
    }
    return false;
}

// False when a read breaks the rules above.
inline bool ReadTextureInput(const uint8_t* data, size_t size) {
    const Bytes file(data, data + size);
    K3Texture texture;
    if (MetaStreamTest::ReadObject(file, texture) != eMetaOp_Succeed)
        return true;
    uint64_t total = 0;
    if (!RegionsFollowDescription(texture, total) || total > size)
        return false;
    if (!texture.LoadPendingRegions())
        return true;
    const Bytes written = MetaStreamTest::WriteObject(texture);
    if (written.empty())
        return false;
    K3Texture again;
    if (MetaStreamTest::ReadObject(written, again) != eMetaOp_Succeed || !again.LoadPendingRegions())
        return false;
    return HasWidePadding(texture) || SameRegions(texture, again);
}

// A "d3dtx" file written from the stored layout, without the engine: a
// current-format meta stream with no version records; the members; the
// stream header; the region headers, smallest mip first; the auxiliary
// records in a block (each a Symbol, then its byte buffer in a block of its
// own); the pixel data in the asynchronous section.
struct StoredTexture {
    const char* mpName = "seed.d3dtx";
    int32_t mFormat = 0;                 // eSurface_ARGB8
    uint32_t mBlockSide = 1;             // 4 for the 4x4 block formats
    uint32_t mBitsPerBlock = 32;
    uint32_t mWidth = 0;
    uint32_t mHeight = 0;
    uint32_t mMips = 0;
    int32_t mLayout = 0;                 // 2D; 1 a cube of six faces
    std::vector<std::pair<uint64_t, Bytes>> mAuxiliary;
};

// A texture's share of each section: the stream body, the Symbols' texts
// and the pixel data. A font's pages are these, one after the other.
struct TextureSections {
    Bytes mBody;
    Bytes mDebug;
    Bytes mPixels;
};

inline TextureSections WriteStoredTextureSections(const StoredTexture& t) {
    using MetaStreamTest::Blocked;
    using MetaStreamTest::ByteWriter;
    ByteWriter body;
    body.U32(7);                                                      // mVersion
    body.Append(Blocked(ByteWriter().U32(0x111).bytes));              // mSamplerState
    body.Append(Blocked(ByteWriter().U32(2).bytes));   // mPlatform: PC; the base part is not stored
    body.Append(Blocked(ByteWriter().Str(t.mpName).bytes));           // mName
    body.Append(Blocked(ByteWriter().Str("").bytes));                 // mImportName
    body.F32(1.0f);                                                   // mImportScale
    body.Text("0");                                                   // mToolProps: none
    body.U32(t.mMips).U32(t.mWidth).U32(t.mHeight).U32(uint32_t(t.mFormat)).U32(uint32_t(t.mLayout));
    body.U32(1).U32(0).U32(15);                                       // sRGB, static, diffuse map
    body.Append(Blocked({0, 1, 2, 3}));                               // mSwizzle
    body.F32(8.0f).F32(6.0f).F32(-1.0f);                              // gloss, HDR scale, toon cut-off
    body.U32(2).U32(0);                                               // alpha blend, full colour
    body.F32(0.0f).F32(0.0f).F32(1.0f).F32(1.0f);                     // mUVOffset, mUVScale
    body.Append(Blocked(ByteWriter().U32(0).bytes));                  // mToonRegions: none

    // Smallest mip first, faces in order; rows of blocks padded to 4 bytes;
    // a mip smaller than a block is one block.
    const uint32_t faces = t.mLayout == 1 ? 6 : 1;
    ByteWriter regions;
    ByteWriter pixels;
    for (uint32_t mip = t.mMips; mip-- > 0;) {
        const uint32_t across = (std::max(t.mWidth >> mip, 1u) + t.mBlockSide - 1) / t.mBlockSide;
        const uint32_t rows = (std::max(t.mHeight >> mip, 1u) + t.mBlockSide - 1) / t.mBlockSide;
        const uint32_t rowBytes = (t.mBitsPerBlock * across + 7) / 8;
        const uint32_t pitch = (rowBytes + 3) & ~3u;
        for (uint32_t face = 0; face < faces; ++face) {
            regions.U32(face).U32(mip).U32(1).U32(pitch * rows).U32(pitch);
            for (uint32_t row = 0; row < rows; ++row) {
                for (uint32_t x = 0; x < pitch; ++x)
                    pixels.U8(x < rowBytes ? uint8_t(mip * 31 + face * 7 + row * 3 + x) : 0);
            }
        }
    }
    body.U32(t.mMips * faces).U32(uint32_t(t.mAuxiliary.size())).U32(uint32_t(pixels.bytes.size()));
    body.Append(regions.bytes);
    ByteWriter debug;
    if (!t.mAuxiliary.empty()) {
        ByteWriter records;
        for (const auto& [symbol, data] : t.mAuxiliary) {
            records.U64(symbol).Append(Blocked(ByteWriter().U32(uint32_t(data.size())).Append(data).bytes));
            debug.U32(0);   // the Symbol's text, never kept
        }
        body.Append(Blocked(records.bytes));
    }
    return {body.bytes, debug.bytes, pixels.bytes};
}

inline Bytes WriteStoredTexture(const StoredTexture& t) {
    const TextureSections sections = WriteStoredTextureSections(t);
    return MetaStreamTest::MakeVersion5(sections.mBody, sections.mDebug, sections.mPixels);
}

// Textures as the stored layout has them: an empty one, a solid colour, a
// toon-ramp row, a DXT1 cube with an auxiliary record, and DXT1 chains that
// run below the block down to 1x1.
inline std::vector<Bytes> MakeSeeds() {
    StoredTexture empty;
    StoredTexture solid;
    solid.mWidth = solid.mHeight = solid.mMips = 1;
    StoredTexture ramp = solid;
    ramp.mWidth = 64;
    StoredTexture cube;
    cube.mFormat = 64;                                                // eSurface_DXT1
    cube.mBlockSide = 4;
    cube.mBitsPerBlock = 64;
    cube.mWidth = cube.mHeight = 16;
    cube.mMips = 3;
    cube.mLayout = 1;
    cube.mAuxiliary = {{0x1122334455667788ull, Bytes{1, 2, 3}}};
    StoredTexture small = cube;
    small.mWidth = small.mHeight = 4;
    small.mLayout = 0;
    StoredTexture odd = small;
    odd.mWidth = odd.mHeight = 6;
    odd.mMips = 2;
    odd.mAuxiliary.clear();
    std::vector<Bytes> seeds;
    for (const StoredTexture* texture : {&empty, &solid, &ramp, &cube, &small, &odd})
        seeds.push_back(WriteStoredTexture(*texture));
    return seeds;
}

} // namespace TextureFuzz
