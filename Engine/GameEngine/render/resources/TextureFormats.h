#pragma once

// What a surface format means for memory: its block geometry, and the rules
// the texture stream, streaming, the device layer and render targets share:
// the natural mip count of a size, the size of a mip, the rows and row bytes
// of a surface, and the bytes a texture is accounted for. Also the repacking
// between single-channel DXT5A blocks (8 bytes) and DXT5 blocks (16 bytes,
// whose first half has the same encoding), used where a device copy must go
// through DXT5. Constant tables; any thread.

#include "GameEngine/render/core/SurfaceFormat.h"

#include <cstdint>

// Formats without blocks have a 1x1 block of bits-per-pixel bits. An
// unknown value has a 1x1 block of 0 bits and takes 1 byte at least.
struct K3SurfaceFormatInfo {
    uint32_t mBlockWidth = 1;
    uint32_t mBlockHeight = 1;
    uint32_t mBitsPerBlock = 0;
    uint32_t mBitsPerPixel = 0;
    uint32_t mMinBytes = 1;   // the smallest storage of one mip
};

K3SurfaceFormatInfo GetFormatInfo(int32_t format);

// 1, then one more for each halving of both sides (integer halving) that
// leaves each side at least one block.
uint32_t GetNaturalMipCount(int32_t format, uint32_t width, uint32_t height);

// Every mip down to 1x1, whatever the block: a stored chain may go below the
// natural count, each mip smaller than a block taking one whole block.
uint32_t GetFullMipCount(uint32_t width, uint32_t height);

struct K3MipSize {
    uint32_t mWidth;
    uint32_t mHeight;
};
// Both sides halved level times, neither below 1.
K3MipSize GetMipSize(uint32_t width, uint32_t height, uint32_t level);

// A mip's storage without padding; a mip smaller than a block still takes a
// whole block.
struct K3SurfaceGeometry {
    uint32_t mBlocksAcross;
    uint32_t mBlockRows;
    uint32_t mRowBytes;
};
K3SurfaceGeometry GetSurfaceGeometry(int32_t format, uint32_t width, uint32_t height);

// The bytes the renderer accounts for a texture (not the device's exact
// allocation): the sum over its mips of w x h x bits per pixel, rounded up
// to bytes, six times over for a cube. Mip count 0 takes the natural count;
// the sum stops after a 1x1 mip.
uint64_t GetTextureByteSize(int32_t layout, int32_t format, uint32_t width, uint32_t height, uint32_t mipCount);

// Rows of blocks are packed tightly in both buffers: ceil(height / 4) rows
// of ceil(width / 4) blocks. Expanding writes each 8-byte block followed by
// 8 zero bytes; extracting keeps the first 8 bytes of each 16.
void ExpandDXT5AToDXT5(void* target, const void* source, uint32_t width, uint32_t height);
void ExtractDXT5AFromDXT5(void* target, const void* source, uint32_t width, uint32_t height);
