#pragma once

// What the texture fuzzer does with one input, shared with the test that
// replays its saved inputs: the bytes are a "d3dtx" file, read into a
// texture. A read either fails, or gives mips x faces regions, smallest mip
// first, whose sizes add up to no more than the input holds. The pixel data
// is then read; when all of it arrives the texture writes, and the written
// file reads back with the same region headers and texels.

#include "../metastream/MetaStreamTestSupport.h"

#include "GameEngine/render/resources/K3Texture.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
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
// faces in order within a mip. Adds their stored sizes to `total`.
inline bool RegionsFollowDescription(const K3Texture& texture, uint64_t& total) {
    const int32_t faces = texture.GetFaceCount();
    if (texture.mRegionHeaders.size() != size_t(texture.GetSurfaceCount()))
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

// Textures the engine makes and stores: a solid colour, a toon ramp, an
// empty texture and a DXT1 cube.
inline std::vector<Bytes> MakeSeeds() {
    std::vector<Bytes> seeds;
    K3Texture solid;
    solid.CreateSolidColor(Color(1.0f, 0.5f, 0.25f, 1.0f));
    seeds.push_back(MetaStreamTest::WriteObject(solid));
    K3Texture toon;
    toon.CreateToonGradient(Color(0.2f, 0.2f, 0.2f, 1.0f), Color(1.0f, 1.0f, 1.0f, 1.0f), 3);
    seeds.push_back(MetaStreamTest::WriteObject(toon));
    K3Texture empty;
    seeds.push_back(MetaStreamTest::WriteObject(empty));
    K3Texture cube;
    K3Texture::CreateParams params;
    params.mLayout = eTextureLayout_Cube;
    params.mSurfaceFormat = eSurface_DXT1;
    params.mWidth = 16;
    params.mHeight = 16;
    cube.Create(params);
    K3Texture::AuxiliaryData& aux = cube.mAuxiliaryData.emplace_back();
    aux.mType = Symbol("hint");
    aux.mData = {1, 2, 3};
    seeds.push_back(MetaStreamTest::WriteObject(cube));
    return seeds;
}

} // namespace TextureFuzz
