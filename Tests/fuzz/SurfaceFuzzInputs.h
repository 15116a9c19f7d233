#pragma once

// What the surface fuzzer does with one input, shared with the regression
// test that replays its saved inputs. The input is a header and pixel data:
//   byte 0      source format (index into kFormats; the last is unknown)
//   byte 1, 2   first and second destination formats (known ones)
//   byte 3      sides of the destinations (1 to 16 each, low and high half)
//   4 to 15     source width, height and pitch, 32 bits each, any value
//   16 on       the source rows, pitch bytes apart
// A surface of the source's format and size is created through the device;
// the data is loaded into the first destination when it holds every row the
// pitch and height name, and that surface is then converted into the second.
// False when the stand-in breaks its rules: a surface whose bytes are not its
// rows, a size beyond the device's limit taken, or A8R8G8B8 rows that do not
// come back unchanged.

#include "Platform/d3d9/D3DX.h"
#include "Platform/d3d9/Device.h"
#include "Platform/d3d9/PixelCodec.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace SurfaceFuzz {

using namespace d3d9;
using Bytes = std::vector<uint8_t>;

constexpr D3DFORMAT kFormats[] = {D3DFMT_A8R8G8B8, D3DFMT_DXT1, D3DFMT_DXT2, D3DFMT_DXT3, D3DFMT_DXT4,
                                  D3DFMT_DXT5,     D3DFMT_ATI1, D3DFMT_ATI2, 50};
constexpr size_t kKnownFormats = sizeof(kFormats) / sizeof(kFormats[0]) - 1;
constexpr size_t kHeaderSize = 16;
// A Direct3D 9 device's largest texture side, pinned here rather than taken
// from the stand-in.
constexpr uint32_t kDeviceSideLimit = 16384;
// Surfaces within the limit but larger than this are not made: zeroing them
// would take most of a run.
constexpr uint64_t kMaxMadeBytes = 16u << 20;

struct Header {
    D3DFORMAT mSourceFormat;
    D3DFORMAT mFirstFormat;
    D3DFORMAT mSecondFormat;
    uint32_t mFirstSide;
    uint32_t mSecondSide;
    uint32_t mWidth;
    uint32_t mHeight;
    uint32_t mPitch;
};

inline uint32_t ReadU32(const uint8_t* at) {
    return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
}

inline void AppendU32(Bytes& out, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(value >> (8 * i)));
}

struct SurfaceDeleter {
    void operator()(IDirect3DSurface9* surface) const { surface->Release(); }
};
using SurfacePtr = std::unique_ptr<IDirect3DSurface9, SurfaceDeleter>;

// The true sizes, worked out here in 64 bits independently of the stand-in.
inline uint64_t UnitsCovering(D3DFORMAT format, uint32_t pixels) {
    const bool block = format != D3DFMT_A8R8G8B8;
    return block ? (uint64_t(pixels) + 3) / 4 : pixels;
}

inline uint64_t TrueRowBytes(D3DFORMAT format, uint32_t width) {
    const uint64_t unit = format == D3DFMT_A8R8G8B8 ? 4 : format == D3DFMT_DXT1 || format == D3DFMT_ATI1 ? 8 : 16;
    return UnitsCovering(format, width) * unit;
}

inline bool WithinDevice(uint32_t width, uint32_t height) {
    return width >= 1 && height >= 1 && width <= kDeviceSideLimit && height <= kDeviceSideLimit;
}

inline SurfacePtr MakeSurface(IDirect3DDevice9& device, D3DFORMAT format, uint32_t width, uint32_t height) {
    IDirect3DSurface9* surface = nullptr;
    device.CreateOffscreenPlainSurface(width, height, format, D3DPOOL_SCRATCH, &surface, nullptr);
    return SurfacePtr(surface);
}

// A surface of the source's format and size: refused beyond the device's
// limit, otherwise exactly its rows.
inline bool MakesHonestSurface(IDirect3DDevice9& device, const Header& header) {
    const bool known = header.mSourceFormat != kFormats[kKnownFormats];
    const uint64_t bytes = known ? TrueRowBytes(header.mSourceFormat, header.mWidth) *
                                       UnitsCovering(header.mSourceFormat, header.mHeight)
                                 : 0;
    const bool allowed = known && WithinDevice(header.mWidth, header.mHeight);
    if (allowed && bytes > kMaxMadeBytes)
        return true;
    const SurfacePtr surface = MakeSurface(device, header.mSourceFormat, header.mWidth, header.mHeight);
    if (!surface)
        return !allowed;
    return allowed && surface->Pitch() == TrueRowBytes(header.mSourceFormat, header.mWidth) &&
           surface->ByteSize() == bytes;
}

inline bool ReadSurfaceInput(const uint8_t* data, size_t size) {
    if (size < kHeaderSize)
        return true;
    const uint32_t sides = data[3];
    const Header header{kFormats[data[0] % (kKnownFormats + 1)],
                        kFormats[data[1] % kKnownFormats],
                        kFormats[data[2] % kKnownFormats],
                        1 + (sides & 15),
                        1 + (sides >> 4),
                        ReadU32(data + 4),
                        ReadU32(data + 8),
                        ReadU32(data + 12)};
    IDirect3DDevice9 device;
    if (!MakesHonestSurface(device, header))
        return false;

    // The caller's data: every row the pitch and height name, no more.
    const bool known = header.mSourceFormat != kFormats[kKnownFormats];
    const uint64_t rows = known ? UnitsCovering(header.mSourceFormat, header.mHeight) : header.mHeight;
    const uint64_t held = uint64_t(header.mPitch) * rows;
    if (held == 0 || held > size - kHeaderSize || header.mWidth > uint32_t(INT32_MAX) ||
        header.mHeight > uint32_t(INT32_MAX))
        return true;
    const Bytes source(data + kHeaderSize, data + kHeaderSize + held);

    const SurfacePtr first = MakeSurface(device, header.mFirstFormat, header.mFirstSide, header.mFirstSide);
    const SurfacePtr second = MakeSurface(device, header.mSecondFormat, header.mSecondSide, header.mSecondSide);
    if (!first || !second)
        return false;
    const RECT rect{0, 0, int32_t(header.mWidth), int32_t(header.mHeight)};
    const HRESULT loaded = D3DXLoadSurfaceFromMemory(first.get(), nullptr, nullptr, source.data(), header.mSourceFormat,
                                                     header.mPitch, nullptr, &rect, D3DX_DEFAULT, 0);
    ClearD3DXCallsOnThisThread();
    const bool takeable = known && WithinDevice(header.mWidth, header.mHeight) &&
                          header.mPitch >= TrueRowBytes(header.mSourceFormat, header.mWidth);
    if (Succeeded(loaded) != takeable)
        return false;
    if (!takeable)
        return true;
    // Same format and size: A8R8G8B8 rows are stored as they came.
    if (header.mSourceFormat == D3DFMT_A8R8G8B8 && header.mFirstFormat == D3DFMT_A8R8G8B8 &&
        header.mWidth == header.mFirstSide && header.mHeight == header.mFirstSide) {
        for (uint32_t y = 0; y < header.mHeight; ++y) {
            if (std::memcmp(first->Bits() + size_t(y) * first->Pitch(), source.data() + size_t(y) * header.mPitch,
                            size_t(header.mWidth) * 4) != 0)
                return false;
        }
    }
    const HRESULT converted =
        D3DXLoadSurfaceFromSurface(second.get(), nullptr, nullptr, first.get(), nullptr, nullptr, D3DX_FILTER_TRIANGLE, 0);
    ClearD3DXCallsOnThisThread();
    return Succeeded(converted);
}

// Inputs of every format and a few sizes, their rows written by the
// stand-in's own encoder from a colour ramp.
inline std::vector<Bytes> MakeSeeds() {
    std::vector<Bytes> seeds;
    const uint32_t sizes[][2] = {{1, 1}, {4, 4}, {5, 3}, {8, 8}, {13, 6}};
    for (size_t f = 0; f < kKnownFormats; ++f) {
        for (const auto& size : sizes) {
            const D3DFORMAT format = kFormats[f];
            Image image;
            image.mWidth = size[0];
            image.mHeight = size[1];
            for (uint32_t i = 0; i < size[0] * size[1]; ++i)
                image.mPixels.push_back({uint8_t(i * 37), uint8_t(255 - i * 11), uint8_t(i * 5), uint8_t(i * 71)});
            // One spare byte per row shows a pitch longer than the row.
            const uint32_t pitch = uint32_t(TrueRowBytes(format, size[0])) + (f % 2);
            Bytes rows(size_t(pitch) * UnitsCovering(format, size[1]));
            if (!EncodePixels(format, image, rows.data(), pitch))
                continue;
            Bytes seed = {uint8_t(f), uint8_t((f + 1) % kKnownFormats), uint8_t((f + 5) % kKnownFormats),
                          uint8_t((size[0] - 1) | (size[1] + 2) << 4)};
            AppendU32(seed, size[0]);
            AppendU32(seed, size[1]);
            AppendU32(seed, pitch);
            seed.insert(seed.end(), rows.begin(), rows.end());
            seeds.push_back(seed);
        }
    }
    return seeds;
}

} // namespace SurfaceFuzz
