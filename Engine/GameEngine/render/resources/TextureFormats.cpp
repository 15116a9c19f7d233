/*
 * Answers size questions about surface formats from one constant table, and repacks DXT5A blocks
 * to and from DXT5. GetFormatInfo looks a code up by binary search, and the mip count, surface
 * geometry and byte size functions build on the block size or bits per pixel it returns. Storage
 * is worked out in whole blocks, while the accounted size is worked out in pixels, so the two
 * differ for mips smaller than a block. Nothing here changes shared state.
 */
#include "GameEngine/render/resources/TextureFormats.h"

#include "GameEngine/render/resources/K3Texture.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace {

// A format without blocks: 1x1, bits per block = bits per pixel.
constexpr K3SurfaceFormatInfo Plain(uint32_t bitsPerPixel) {
    return {1, 1, bitsPerPixel, bitsPerPixel, std::max(1u, (bitsPerPixel + 7) / 8)};
}
constexpr K3SurfaceFormatInfo Blocks(uint32_t width, uint32_t height, uint32_t bitsPerBlock, uint32_t bitsPerPixel,
                                     uint32_t minBytes) {
    return {width, height, bitsPerBlock, bitsPerPixel, minBytes};
}

// A known format code and its geometry; codes 38, 96 to 98, 112 to 115 and
// 128 have no enumerator but are sized like the others.
struct FormatEntry {
    int32_t mFormat;
    K3SurfaceFormatInfo mInfo;
};

constexpr K3SurfaceFormatInfo kBC4x4Small = Blocks(4, 4, 64, 4, 8);
constexpr K3SurfaceFormatInfo kBC4x4Large = Blocks(4, 4, 128, 8, 16);

// Entries must stay in ascending order of code, because GetFormatInfo searches by halving. A new
// format goes in at its numeric place, not at the end.
constexpr FormatEntry kFormats[] = {
    {eSurface_Unknown, {1, 1, 0, 0, 1}},
    {eSurface_ARGB8, Plain(32)},
    {eSurface_ARGB16, Plain(64)},
    {eSurface_RGB565, Plain(16)},
    {eSurface_ARGB1555, Plain(16)},
    {eSurface_ARGB4, Plain(16)},
    {eSurface_ARGB2101010, Plain(32)},
    {eSurface_R16, Plain(16)},
    {eSurface_RG16, Plain(32)},
    {eSurface_RGBA16, Plain(64)},
    {eSurface_A8, Plain(8)},
    {eSurface_L8, Plain(8)},
    {eSurface_AL8, Plain(16)},
    {eSurface_L16, Plain(16)},
    {eSurface_R16F, Plain(16)},
    {eSurface_RG16F, Plain(32)},
    {eSurface_RGBA16F, Plain(64)},
    {eSurface_R32F, Plain(32)},
    {eSurface_RG32F, Plain(64)},
    {eSurface_RGBA32F, Plain(128)},
    {38, Plain(32)},
    {eSurface_DepthPCF16, Plain(16)},
    {eSurface_DepthPCF24, Plain(32)},
    {eSurface_Depth16, Plain(16)},
    {eSurface_Depth24, Plain(32)},
    {eSurface_DepthStencil32, Plain(32)},
    {eSurface_DXT1, kBC4x4Small},
    {eSurface_DXT3, kBC4x4Large},
    {eSurface_DXT5, kBC4x4Large},
    {eSurface_DXT5A, kBC4x4Small},
    {eSurface_DXN, kBC4x4Large},
    {eSurface_CTX1, kBC4x4Small},
    {eSurface_BC6, kBC4x4Large},
    {eSurface_BC7, kBC4x4Large},
    // The 2-bit PVRTC blocks are 4 wide and 8 high.
    {eSurface_PVRTC2, Blocks(4, 8, 64, 2, 32)},
    {eSurface_PVRTC4, Blocks(4, 4, 64, 4, 32)},
    {eSurface_PVRTC2a, Blocks(4, 8, 64, 2, 32)},
    {eSurface_PVRTC4a, Blocks(4, 4, 64, 4, 32)},
    {96, kBC4x4Small},
    {97, kBC4x4Large},
    {98, kBC4x4Large},
    {112, kBC4x4Small},
    {113, kBC4x4Small},
    {114, kBC4x4Small},
    {115, kBC4x4Large},
    {128, Plain(32)},
};

// Equal neighbours fail as well, so a code entered twice stops the build.
constexpr bool IsAscending() {
    for (size_t i = 1; i < std::size(kFormats); ++i)
        if (kFormats[i - 1].mFormat >= kFormats[i].mFormat)
            return false;
    return true;
}
static_assert(IsAscending());

constexpr uint32_t kDXT5ABlockBytes = 8;
constexpr uint32_t kDXT5BlockBytes = 16;

// Partial blocks count as whole ones: 10x6 gives 3 * 2 = 6 blocks. The first factor is widened
// before the product is taken.
size_t DXTBlockCount(uint32_t width, uint32_t height) {
    return size_t((width + 3) / 4) * ((height + 3) / 4);
}

constexpr uint32_t kCubeFaces = 6;

} // namespace

K3SurfaceFormatInfo GetFormatInfo(int32_t format) {
    const auto found = std::lower_bound(std::begin(kFormats), std::end(kFormats), format,
                                        [](const FormatEntry& entry, int32_t value) {
                                            return entry.mFormat < value;
                                        });
    // The search stops at the first entry not below the code, so a code in a gap lands on its
    // larger neighbour and must be compared. A code above 128 reaches the end.
    if (found == std::end(kFormats) || found->mFormat != format)
        return K3SurfaceFormatInfo();
    return found->mInfo;
}

// With 4x4 blocks, 256x64 counts 128x32, 64x16, 32x8 and 16x4 after the top and stops at 8x2,
// giving 5.
uint32_t GetNaturalMipCount(int32_t format, uint32_t width, uint32_t height) {
    const K3SurfaceFormatInfo info = GetFormatInfo(format);
    uint32_t count = 1;
    // Block sides are at least 1 even for an unknown format, so the loop ends once a side reaches
    // 0.
    for (uint32_t w = width / 2, h = height / 2; w >= info.mBlockWidth && h >= info.mBlockHeight; w /= 2, h /= 2)
        ++count;
    return count;
}

// Follows the longer side alone: 256x64 gives 9. A size of 0 still gives 1.
uint32_t GetFullMipCount(uint32_t width, uint32_t height) {
    uint32_t count = 1;
    for (uint32_t side = std::max(width, height); side > 1; side /= 2)
        ++count;
    return count;
}

K3MipSize GetMipSize(uint32_t width, uint32_t height, uint32_t level) {
    // Past 31 halvings every side is 1.
    const uint32_t shift = std::min(level, 31u);
    return {std::max(1u, width >> shift), std::max(1u, height >> shift)};
}

// A 10x6 surface of 64-bit 4x4 blocks is 3 blocks across and 2 rows of 24 bytes. The sums are done
// in 64 bits so that rounding up cannot wrap for sides near the 32-bit limit.
K3SurfaceGeometry GetSurfaceGeometry(int32_t format, uint32_t width, uint32_t height) {
    const K3SurfaceFormatInfo info = GetFormatInfo(format);
    const uint32_t across = uint32_t((uint64_t(width) + info.mBlockWidth - 1) / info.mBlockWidth);
    const uint32_t rows = uint32_t((uint64_t(height) + info.mBlockHeight - 1) / info.mBlockHeight);
    return {across, rows, uint32_t((uint64_t(info.mBitsPerBlock) * across + 7) / 8)};
}

// Counts pixels, not blocks: 4x4 at 4 bits per pixel with 3 mips is 8 + 2 + 1 = 11 bytes, or 66
// for a cube, although each stored mip would take a whole 8-byte block. An unknown format counts 0
// bytes.
uint64_t GetTextureByteSize(int32_t layout, int32_t format, uint32_t width, uint32_t height, uint32_t mipCount) {
    const uint32_t bitsPerPixel = GetFormatInfo(format).mBitsPerPixel;
    const uint32_t mips = mipCount == 0 ? GetNaturalMipCount(format, width, height) : mipCount;
    uint64_t bytes = 0;
    uint32_t w = std::max(1u, width);
    uint32_t h = std::max(1u, height);
    for (uint32_t mip = 0; mip < mips; ++mip) {
        bytes += (uint64_t(w) * h * bitsPerPixel + 7) / 8;
        // Without this stop, a mip count beyond the full chain would keep adding 1x1 mips.
        if (w == 1 && h == 1)
            break;
        w = std::max(1u, w / 2);
        h = std::max(1u, h / 2);
    }
    return layout == K3Texture::eTextureLayout_Cube ? bytes * kCubeFaces : bytes;
}

// The target needs twice the bytes of the source: 8x8 is 4 blocks, 32 bytes in and 64 out. The
// buffers must not overlap, since each block is moved with memcpy.
void ExpandDXT5AToDXT5(void* target, const void* source, uint32_t width, uint32_t height) {
    auto* to = static_cast<uint8_t*>(target);
    const auto* from = static_cast<const uint8_t*>(source);
    for (size_t i = DXTBlockCount(width, height); i > 0; --i) {
        std::memcpy(to, from, kDXT5ABlockBytes);
        // Clears the colour half, which has no counterpart in the source, so the target holds no
        // leftover bytes.
        std::memset(to + kDXT5ABlockBytes, 0, kDXT5BlockBytes - kDXT5ABlockBytes);
        to += kDXT5BlockBytes;
        from += kDXT5ABlockBytes;
    }
}

// Undoes ExpandDXT5AToDXT5. Whatever the second half of each 16-byte block holds is dropped.
void ExtractDXT5AFromDXT5(void* target, const void* source, uint32_t width, uint32_t height) {
    auto* to = static_cast<uint8_t*>(target);
    const auto* from = static_cast<const uint8_t*>(source);
    for (size_t i = DXTBlockCount(width, height); i > 0; --i) {
        std::memcpy(to, from, kDXT5ABlockBytes);
        to += kDXT5ABlockBytes;
        from += kDXT5BlockBytes;
    }
}
