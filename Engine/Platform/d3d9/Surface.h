#pragma once

// A surface that keeps its pixels in memory. Block formats store rows of
// 4 x 4 blocks, so the pitch is the size of one row of blocks. The surface
// records the flags of every lock so a test can see how it was used.
//
// Depth formats keep, per pixel: D16, D16_LOCKABLE, DF16 a 16-bit depth;
// D24S8, D24X8, D24X4S4, D24FS8, INTZ, DF24, RAWZ, D32 a 32-bit word with the
// depth in its high 24 bits and the stencil in its low 8 (D32 and RAWZ alike);
// D15S1 a 16-bit depth without stencil. Use ReadDepth and the others below
// rather than the bytes. The NULL format and NVDB keep no bytes.

#include "Platform/d3d9/D3D9.h"
#include "Platform/d3d9/DeviceObject.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace d3d9 {

// The widest and tallest surface the device takes (a Direct3D 9 device's
// texture limit). Larger ones are refused before anything is allocated.
constexpr uint32_t kMaxSurfaceSide = 16384;

// Bytes of one block (block formats) or one pixel (others); 0 when the
// stand-in does not know the format or the format keeps no bytes.
uint32_t FormatUnitBytes(D3DFORMAT format);
bool IsBlockFormat(D3DFORMAT format);
bool IsDepthFormat(D3DFORMAT format);
// The depth formats whose word carries a stencil byte.
bool DepthFormatHasStencil(D3DFORMAT format);
// Formats a surface may have without any bytes (the NULL target, NVDB).
bool IsStoragelessFormat(D3DFORMAT format);
// Bytes of one row of pixels or of blocks, and the number of such rows. No
// width or height makes them wrap.
uint64_t FormatRowPitch(D3DFORMAT format, uint32_t width);
uint32_t FormatRowCount(D3DFORMAT format, uint32_t height);
// True for a known format and sides from 1 to kMaxSurfaceSide.
bool IsSurfaceSizeSupported(D3DFORMAT format, uint32_t width, uint32_t height);
// True for a null rectangle or one covering the whole surface from the origin.
bool IsWholeRect(const RECT* rect, const D3DSURFACE_DESC& desc);

class IDirect3DSurface9 : public DeviceObject {
public:
    // Null when the format is unknown or a size is 0 or beyond
    // kMaxSurfaceSide. The reference count starts at 1.
    static IDirect3DSurface9* Create(const D3DSURFACE_DESC& desc);
    // A level of a texture: rows `pitchAlignment` bytes aligned; not
    // lockable when the texture is in the default pool and not dynamic.
    static IDirect3DSurface9* CreateTextureLevel(const D3DSURFACE_DESC& desc, uint32_t pitchAlignment);

    HRESULT GetDesc(D3DSURFACE_DESC* desc) const;
    // Whole surface only (rect must be null). Fails while already locked,
    // for formats without bytes and for the levels of default-pool textures
    // that are not dynamic.
    HRESULT LockRect(D3DLOCKED_RECT* locked, const RECT* rect, uint32_t flags);
    HRESULT UnlockRect();

    // Direct access for the device, the converters, the picture and tests.
    const D3DSURFACE_DESC& Desc() const { return mDesc; }
    uint32_t Pitch() const { return mPitch; }
    uint8_t* Bits() { return mBytes.data(); }
    const uint8_t* Bits() const { return mBytes.data(); }
    size_t ByteSize() const { return mBytes.size(); }
    bool IsLocked() const { return mbLocked; }
    const std::vector<uint32_t>& LockFlagsSeen() const { return mLockFlags; }

    // Live surfaces, for leak checks in tests.
    static int32_t LiveCount();

private:
    IDirect3DSurface9(const D3DSURFACE_DESC& desc, uint32_t pitchAlignment, bool bLockable);
    void OnFinalRelease() override;

    D3DSURFACE_DESC mDesc;
    uint32_t mPitch;
    const bool mbLockable;
    bool mbLocked = false;
    std::vector<uint8_t> mBytes;
    std::vector<uint32_t> mLockFlags;
};

// Colour of one pixel of a colour surface as D3DCOLOR (A8R8G8B8 and
// X8R8G8B8 as stored, the float formats through [0, 1]; X8R8G8B8 reads alpha
// 255). False for other formats or a pixel outside the surface.
bool ReadColour(const IDirect3DSurface9& surface, uint32_t x, uint32_t y, D3DCOLOR& colour);
bool WriteColour(IDirect3DSurface9& surface, uint32_t x, uint32_t y, D3DCOLOR colour);

// Depth in [0, 1] and stencil of one pixel of a depth surface (see the
// layouts above); 0 for other formats or a pixel outside the surface.
float ReadDepth(const IDirect3DSurface9& surface, uint32_t x, uint32_t y);
uint8_t ReadStencil(const IDirect3DSurface9& surface, uint32_t x, uint32_t y);
// Depth is clamped to [0, 1]; the stencil is dropped by formats without one.
void WriteDepth(IDirect3DSurface9& surface, uint32_t x, uint32_t y, float depth);
void WriteStencil(IDirect3DSurface9& surface, uint32_t x, uint32_t y, uint8_t stencil);

} // namespace d3d9
