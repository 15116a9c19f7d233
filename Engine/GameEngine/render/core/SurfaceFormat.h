#pragma once

// Engine surface formats, grouped by family: 0 to 8 integer colour, 16 to 19
// single-channel and luminance, 32 to 37 floating point, 48 to 52 depth
// (48 and 49 sampled with depth comparison), 64 to 71 block-compressed,
// 80 to 83 PVRTC. A few codes have no name: 38 (a render-target kind), 96 to
// 98 and 112 to 115 (block-compressed) and 128 (the back buffer's). The
// device maps each to a device format (RenderDevice); the block geometry
// and mip rules are the texture formats' (render/resources/TextureFormats).

#include <cstdint>

enum K3SurfaceFormat : int32_t {
    eSurface_Unknown = -1,
    eSurface_ARGB8 = 0,
    eSurface_ARGB16 = 1,
    eSurface_RGB565 = 2,
    eSurface_ARGB1555 = 3,
    eSurface_ARGB4 = 4,
    eSurface_ARGB2101010 = 5,
    eSurface_R16 = 6,
    eSurface_RG16 = 7,
    eSurface_RGBA16 = 8,
    eSurface_A8 = 16,
    eSurface_L8 = 17,
    eSurface_AL8 = 18,
    eSurface_L16 = 19,
    eSurface_R16F = 32,
    eSurface_RG16F = 33,
    eSurface_RGBA16F = 34,
    eSurface_R32F = 35,
    eSurface_RG32F = 36,
    eSurface_RGBA32F = 37,
    eSurface_DepthPCF16 = 48,
    eSurface_DepthPCF24 = 49,
    eSurface_Depth16 = 50,
    eSurface_Depth24 = 51,
    eSurface_DepthStencil32 = 52,
    eSurface_DXT1 = 64,
    eSurface_DXT3 = 65,
    eSurface_DXT5 = 66,
    eSurface_DXT5A = 67,
    eSurface_DXN = 68,
    eSurface_CTX1 = 69,
    eSurface_BC6 = 70,
    eSurface_BC7 = 71,
    eSurface_PVRTC2 = 80,
    eSurface_PVRTC4 = 81,
    eSurface_PVRTC2a = 82,
    eSurface_PVRTC4a = 83,
};

// The depth formats: made with depth-stencil usage.
inline bool IsDepthSurfaceFormat(int32_t format) {
    return format >= eSurface_DepthPCF16 && format <= eSurface_DepthStencil32;
}
