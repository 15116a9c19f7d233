#pragma once

// Writes a colour buffer as a PNG: 8-bit RGBA (colour type 6) or RGB
// (colour type 2, alpha dropped), every row with filter 0, one IDAT chunk
// compressed by zlib, each chunk's CRC-32 from zlib.

#include "Platform/d3d9/PixelCodec.h"

#include <cstdint>
#include <string>
#include <vector>

namespace d3d9 {

enum class PngChannels : uint8_t { Rgba, Rgb };

// False, with nothing written, for an empty image, one whose pixels do not
// match its sides, or a failure of zlib.
bool EncodePng(const Image& image, PngChannels channels, std::vector<uint8_t>& out);
// Writes beside the path and renames over it, so a failed write leaves any
// older file whole. False when the image cannot be encoded or the file not
// written.
bool WritePng(const std::string& path, const Image& image, PngChannels channels);

} // namespace d3d9
