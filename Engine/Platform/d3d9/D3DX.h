#pragma once

// The two surface loaders: they convert between the formats PixelCodec
// knows and resample with a triangle filter when sizes differ. Palettes and
// colour keys are not supported (they must be null and 0). Each call is
// recorded for the calling thread.

#include "Platform/d3d9/Surface.h"

#include <vector>

namespace d3d9 {

enum class D3DXCallKind { LoadSurfaceFromSurface, LoadSurfaceFromMemory };

struct D3DXCall {
    D3DXCallKind mKind = D3DXCallKind::LoadSurfaceFromSurface;
    D3DFORMAT mSourceFormat = D3DFMT_UNKNOWN;
    D3DFORMAT mDestinationFormat = D3DFMT_UNKNOWN;
    uint32_t mSourcePitch = 0;
    uint32_t mFilter = 0;
    uint32_t mColourKey = 0;
    RECT mSourceRect;
};

HRESULT D3DXLoadSurfaceFromSurface(IDirect3DSurface9* destination, const PALETTEENTRY* destinationPalette,
                                   const RECT* destinationRect, IDirect3DSurface9* source,
                                   const PALETTEENTRY* sourcePalette, const RECT* sourceRect, uint32_t filter,
                                   uint32_t colourKey);

HRESULT D3DXLoadSurfaceFromMemory(IDirect3DSurface9* destination, const PALETTEENTRY* destinationPalette,
                                  const RECT* destinationRect, const void* source, D3DFORMAT sourceFormat,
                                  uint32_t sourcePitch, const PALETTEENTRY* sourcePalette, const RECT* sourceRect,
                                  uint32_t filter, uint32_t colourKey);

const std::vector<D3DXCall>& D3DXCallsOnThisThread();
void ClearD3DXCallsOnThisThread();

} // namespace d3d9
