#pragma once

// Pixel conversions behind the surface loaders: every colour format is
// decoded to 8-bit RGBA and encoded back (luminance from the colour with
// weights 0.2125, 0.7154, 0.0721; float channels through [0, 1]). Block formats use 4 x 4 blocks;
// ATI1 carries red only, ATI2 red and green, both in the layout of a DXT5
// alpha block. The premultiplied DXT2 and DXT4 are treated as DXT3 and DXT5.

#include "Platform/d3d9/D3D9.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace d3d9 {

struct Rgba {
    uint8_t r = 0, g = 0, b = 0, a = 0;
    bool operator==(const Rgba&) const = default;
};

struct Image {
    uint32_t mWidth = 0;
    uint32_t mHeight = 0;
    std::vector<Rgba> mPixels;
    Rgba& At(uint32_t x, uint32_t y) { return mPixels[static_cast<size_t>(y) * mWidth + x]; }
    const Rgba& At(uint32_t x, uint32_t y) const { return mPixels[static_cast<size_t>(y) * mWidth + x]; }
};

// One 8-byte alpha-style block (DXT5 alpha, ATI1, each half of ATI2).
void DecodeAlphaBlock(const uint8_t* block, uint8_t values[16]);
void EncodeAlphaBlock(const uint8_t values[16], uint8_t* block);
// One 8-byte colour block. With allowTransparent (DXT1) pixels whose alpha
// is below 128 become the transparent entry; otherwise alpha is ignored.
void DecodeColourBlock(const uint8_t* block, bool allowTransparent, Rgba pixels[16]);
void EncodeColourBlock(const Rgba pixels[16], bool allowTransparent, uint8_t* block);

// Reads width x height pixels from rows pitch bytes apart (rows of blocks
// for block formats). False, before anything is allocated, for an unknown
// format, a size the device does not take or a pitch shorter than a row.
bool DecodePixels(D3DFORMAT format, const uint8_t* source, uint32_t pitch, uint32_t width, uint32_t height,
                  Image& out);
// Writes the image in rows pitch bytes apart; false on the same grounds.
bool EncodePixels(D3DFORMAT format, const Image& image, uint8_t* destination, uint32_t pitch);

// Resamples with a triangle (tent) filter whose radius grows with the
// reduction; edges are clamped.
Image ResizeTriangle(const Image& source, uint32_t width, uint32_t height);

} // namespace d3d9
