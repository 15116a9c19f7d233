#pragma once

// Moving pixels between device surfaces and memory. Single-channel ATI1
// data goes through the converters as DXT5: an ATI1 block has the layout of
// the alpha half of a DXT5 block.

#include "Platform/d3d9/D3D9.h"

#include <cstdint>

namespace d3d9 {
class IDirect3DDevice9;
class IDirect3DSurface9;
} // namespace d3d9

// 4 for the block-compressed formats, 1 for the rest.
uint32_t GetFormatBlockSize(d3d9::D3DFORMAT format);

// Both walk (height + 3) / 4 rows of (width + 3) / 4 blocks, rows
// consecutive in both buffers. Expansion puts each 8-byte block first in a
// 16-byte block whose last 8 bytes are zero; extraction takes them back.
void ExpandATI1BlocksToDXT5(void* destination, const void* source, uint32_t width, uint32_t height);
void ExtractATI1BlocksFromDXT5(void* destination, const void* source, uint32_t width, uint32_t height);

// Whole surfaces, over the source's size. False when a lock fails.
bool CopySurfaceATI1ToDXT5(d3d9::IDirect3DSurface9* destination, d3d9::IDirect3DSurface9* source);
bool CopySurfaceDXT5ToATI1(d3d9::IDirect3DSurface9* destination, d3d9::IDirect3DSurface9* source);

// Converts the source into the destination, resizing with a triangle filter.
// Does nothing when a substitute surface cannot be made.
void CopySurface(d3d9::IDirect3DDevice9& device, d3d9::IDirect3DSurface9* destination,
                 d3d9::IDirect3DSurface9* source);

// Copies rows x rowSize bytes of the surface, in the wanted format, into
// buffer (a row of a block format is a row of blocks). False when a scratch
// surface cannot be made, when desc is not the surface's, or when the rows
// asked for do not fit in the surface.
bool ReadSurfaceData(d3d9::IDirect3DDevice9& device, d3d9::IDirect3DSurface9* surface,
                     const d3d9::D3DSURFACE_DESC& desc, void* buffer, uint32_t rows, uint32_t rowSize,
                     d3d9::D3DFORMAT format);

// Loads data covering the whole surface, rows pitch bytes apart. False when
// desc is not the surface's or the conversion fails.
bool WriteSurfaceData(d3d9::IDirect3DSurface9* surface, const d3d9::D3DSURFACE_DESC& desc, const void* data,
                      uint32_t pitch, d3d9::D3DFORMAT format);
