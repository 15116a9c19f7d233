// Surface formats: block geometry, natural mip counts, mip sizes, surface
// rows and row bytes, accounted byte sizes, and the DXT5A repacking. The
// expected values are worked out by hand from the format table.

#include "GameEngine/render/resources/TextureFormats.h"

#include "GameEngine/render/resources/K3Texture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Bits per pixel are the block's bits spread over its area: 64 / (4 * 4) = 4 for DXT1 and 64 / (4
// * 8) = 2 for PVRTC2. The minimum can exceed one block, as with the 32 bytes of PVRTC against 8
// per block. Codes outside the table, such as 1000, answer a 1 x 1 block of 0 bits, so dividing by
// the block's sides stays valid.
TEST(TextureFormats, EachKindOfFormatHasItsBlockGeometry) {
    const struct {
        int32_t mFormat;
        K3SurfaceFormatInfo mInfo;   // block width, height, bits per block, bits per pixel, minimum bytes
    } cases[] = {
        {eSurface_ARGB8, {1, 1, 32, 32, 4}},
        {eSurface_A8, {1, 1, 8, 8, 1}},
        {eSurface_AL8, {1, 1, 16, 16, 2}},
        {eSurface_RGBA32F, {1, 1, 128, 128, 16}},
        {38, {1, 1, 32, 32, 4}},   // unnamed render-target code
        {eSurface_DepthStencil32, {1, 1, 32, 32, 4}},
        {eSurface_DXT1, {4, 4, 64, 4, 8}},
        {eSurface_DXT5A, {4, 4, 64, 4, 8}},
        {eSurface_BC7, {4, 4, 128, 8, 16}},
        {eSurface_PVRTC2, {4, 8, 64, 2, 32}},   // 4 wide, 8 high
        {eSurface_PVRTC4a, {4, 4, 64, 4, 32}},
        {98, {4, 4, 128, 8, 16}},
        {114, {4, 4, 64, 4, 8}},
        {128, {1, 1, 32, 32, 4}},
        {eSurface_Unknown, {1, 1, 0, 0, 1}},
        {9, {1, 1, 0, 0, 1}},   // no such code
        {1000, {1, 1, 0, 0, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mFormat);
        const K3SurfaceFormatInfo info = GetFormatInfo(c.mFormat);
        EXPECT_EQ(c.mInfo.mBlockWidth, info.mBlockWidth);
        EXPECT_EQ(c.mInfo.mBlockHeight, info.mBlockHeight);
        EXPECT_EQ(c.mInfo.mBitsPerBlock, info.mBitsPerBlock);
        EXPECT_EQ(c.mInfo.mBitsPerPixel, info.mBitsPerPixel);
        EXPECT_EQ(c.mInfo.mMinBytes, info.mMinBytes);
    }
}

// The chain ends as soon as either side of the next mip would fall below the block, so the shorter
// side decides: 1024 x 1 has one mip, not eleven. 256 x 64 in DXT1 halves its height through 64,
// 32, 16, 8 and 4, which makes 5. The count is at least 1, even for 2 x 2 DXT1 or an empty size.
TEST(TextureFormats, NaturalMipCountsStopAboveOneBlock) {
    const struct {
        int32_t mFormat;
        uint32_t mWidth, mHeight, mCount;
    } cases[] = {
        {eSurface_ARGB8, 1, 1, 1},
        {eSurface_ARGB8, 1024, 1, 1},
        {eSurface_ARGB8, 256, 64, 7},     // down to 4 x 1
        {eSurface_ARGB8, 256, 256, 9},
        {eSurface_ARGB8, 3, 5, 2},
        {eSurface_DXT1, 4, 4, 1},
        {eSurface_DXT1, 8, 8, 2},
        {eSurface_DXT1, 256, 64, 5},      // down to 16 x 4
        {eSurface_DXT1, 2, 2, 1},
        {eSurface_PVRTC2, 8, 8, 1},       // the next mip would be 4 high, below the 8-high block
        {eSurface_PVRTC2, 8, 16, 2},
        {eSurface_Unknown, 16, 16, 5},
        {eSurface_ARGB8, 0, 0, 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.mCount, GetNaturalMipCount(c.mFormat, c.mWidth, c.mHeight))
            << c.mFormat << " " << c.mWidth << "x" << c.mHeight;
}

TEST(TextureFormats, MipSizesHalveDownToOne) {
    const struct {
        // Each side is held at 1 on its own: 64 x 16 at level 5 is 2 x 1, since 16 >> 5 is 0.
        // Levels 32 and 40 need handling apart from the shift, because C++ leaves a shift by the
        // full width of a 32-bit value undefined.
        uint32_t mWidth, mHeight, mLevel, mMipWidth, mMipHeight;
    } cases[] = {
        {64, 16, 0, 64, 16}, {64, 16, 5, 2, 1}, {64, 16, 7, 1, 1},
        {3, 5, 1, 1, 2},     {1, 1, 40, 1, 1},  {4096, 4096, 32, 1, 1},
    };
    for (const auto& c : cases) {
        const K3MipSize size = GetMipSize(c.mWidth, c.mHeight, c.mLevel);
        EXPECT_EQ(c.mMipWidth, size.mWidth) << c.mWidth << "x" << c.mHeight << " level " << c.mLevel;
        EXPECT_EQ(c.mMipHeight, size.mHeight) << c.mWidth << "x" << c.mHeight << " level " << c.mLevel;
    }
}

// Partly filled blocks count as whole ones: 5 x 5 in DXT1 takes 2 blocks across and 2 rows, and 2
// * 8 gives 16 row bytes. The two sides round by their own block edge, so 8 x 9 in PVRTC2 is 8 / 4
// = 2 across and 9 / 8 rounded up to 2 rows. The format's minimum byte count plays no part: 4 x 4
// in PVRTC2 has 8 row bytes, not 32.
TEST(TextureFormats, SurfaceRowsAreWholeBlocks) {
    const struct {
        int32_t mFormat;
        uint32_t mWidth, mHeight;
        K3SurfaceGeometry mGeometry;   // blocks across, rows of blocks, unpadded row bytes
    } cases[] = {
        {eSurface_DXT1, 2, 2, {1, 1, 8}},   // one whole block
        {eSurface_DXT1, 5, 5, {2, 2, 16}},
        {eSurface_DXT5, 8, 4, {2, 1, 32}},
        {eSurface_RGB565, 3, 1, {3, 1, 6}},
        {eSurface_ARGB8, 4, 4, {4, 4, 16}},
        {eSurface_PVRTC2, 4, 4, {1, 1, 8}},
        {eSurface_PVRTC2, 8, 9, {2, 2, 16}},
        {eSurface_Unknown, 16, 16, {16, 16, 0}},   // a lock of it has 0 row bytes
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.mFormat) + " " + std::to_string(c.mWidth) + "x" + std::to_string(c.mHeight));
        const K3SurfaceGeometry geometry = GetSurfaceGeometry(c.mFormat, c.mWidth, c.mHeight);
        EXPECT_EQ(c.mGeometry.mBlocksAcross, geometry.mBlocksAcross);
        EXPECT_EQ(c.mGeometry.mBlockRows, geometry.mBlockRows);
        EXPECT_EQ(c.mGeometry.mRowBytes, geometry.mRowBytes);
    }
}

// A mip count of 0 means the natural chain, while an explicit count may go below block size and
// ends at 1 x 1. Sizes come from bits per pixel, not whole blocks: a 2 x 2 DXT1 mip is 4 * 4 bits
// or 2 bytes, and 1 x 1 is half a byte counted as 1. The sum has to be 64 bits wide, as 16384 *
// 16384 * 16 is exactly 2 to the power of 32.
TEST(TextureFormats, AccountedBytesSumTheMips) {
    constexpr int32_t k2D = K3Texture::eTextureLayout_2D;
    constexpr int32_t kCube = K3Texture::eTextureLayout_Cube;
    const struct {
        int32_t mLayout, mFormat;
        uint32_t mWidth, mHeight, mMips;
        uint64_t mBytes;
    } cases[] = {
        {k2D, eSurface_ARGB8, 4, 4, 0, 84},         // 64 + 16 + 4
        {kCube, eSurface_ARGB8, 4, 4, 0, 504},      // six faces
        {k2D, eSurface_DXT1, 8, 8, 0, 40},          // 32 + 8
        {k2D, eSurface_DXT1, 8, 8, 9, 43},          // 32 + 8 + 2 + 1, then stops after 1 x 1
        {k2D, eSurface_ARGB8, 2, 1, 10, 12},        // 8 + 4
        {k2D, eSurface_ARGB8, 4, 1, 0, 16},         // one natural mip
        {k2D, eSurface_ARGB8, 256, 256, 1, 262144},
        {k2D, eSurface_PVRTC2, 8, 8, 0, 16},        // 8 x 8 x 2 bits
        {k2D, eSurface_Unknown, 64, 64, 0, 0},
        {k2D, eSurface_RGBA32F, 16384, 16384, 1, 4294967296ull},   // past 32 bits
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.mBytes, GetTextureByteSize(c.mLayout, c.mFormat, c.mWidth, c.mHeight, c.mMips))
            << c.mLayout << " " << c.mFormat << " " << c.mWidth << "x" << c.mHeight << " " << c.mMips;
}

TEST(TextureFormats, DXT5AExpandsAndExtractsBlockByBlock) {
    struct Case {
        uint32_t width, height;
        size_t blocks;
    };
    // 5 x 5 and 8 x 5 both need 2 rows of 2 blocks; 1 x 1 needs one block.
    const Case cases[] = {{1, 1, 1}, {4, 4, 1}, {5, 5, 4}, {8, 5, 4}, {9, 1, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        std::vector<uint8_t> dxt5a(c.blocks * 8);
        // With at most 4 blocks the largest value is 31 * 7 + 1 = 218, so no byte wraps and no two
        // are equal. A swapped or repeated block can't go unnoticed.
        for (size_t i = 0; i < dxt5a.size(); ++i)
            dxt5a[i] = static_cast<uint8_t>(i * 7 + 1);
        // One spare block on each side shows nothing is written past the end.
        std::vector<uint8_t> dxt5((c.blocks + 1) * 16, 0xEE);
        // Expanding copies each 8-byte block to the front of a 16-byte one and zeroes the back
        // half. The size is in pixels and rounds up to blocks, so 9 x 1 covers 3 blocks.
        ExpandDXT5AToDXT5(dxt5.data(), dxt5a.data(), c.width, c.height);
        for (size_t b = 0; b < c.blocks; ++b) {
            EXPECT_TRUE(std::equal(dxt5a.begin() + b * 8, dxt5a.begin() + b * 8 + 8, dxt5.begin() + b * 16)) << b;
            EXPECT_EQ(std::vector<uint8_t>(8, 0), std::vector<uint8_t>(dxt5.begin() + b * 16 + 8,
                                                                       dxt5.begin() + b * 16 + 16))
                << b;
        }
        EXPECT_EQ(dxt5[c.blocks * 16], 0xEE);

        std::vector<uint8_t> back(c.blocks * 8 + 8, 0xEE);
        // Extracting takes the front half of each 16-byte block, which has to restore the input
        // exactly. The 8 spare bytes catch a write past the last block.
        ExtractDXT5AFromDXT5(back.data(), dxt5.data(), c.width, c.height);
        EXPECT_EQ(dxt5a, std::vector<uint8_t>(back.begin(), back.begin() + c.blocks * 8));
        EXPECT_EQ(back[c.blocks * 8], 0xEE);
    }
}

} // namespace
