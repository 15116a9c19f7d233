#pragma once

// Moving pixels between device surfaces and memory. Single-channel ATI1
// (DXT5A) data goes through the converters as DXT5: an ATI1 block has the
// layout of the alpha half of a DXT5 block (the repacking is the texture
// formats' ExpandDXT5AToDXT5 and ExtractDXT5AFromDXT5).

#include "Platform/d3d9/D3D9.h"

#include <cstdint>

namespace d3d9 {
class IDirect3DDevice9;
class IDirect3DSurface9;
} // namespace d3d9

// 4 for the block-compressed formats, 1 for the rest.
uint32_t GetFormatBlockSize(d3d9::D3DFORMAT format);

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
