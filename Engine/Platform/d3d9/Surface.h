#pragma once

// A surface that keeps its pixels in memory. Block formats store rows of
// 4 x 4 blocks, so the pitch is the size of one row of blocks. The surface
// records the flags of every lock so a test can see how it was used.

#include "Platform/d3d9/D3D9.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace d3d9 {

// The widest and tallest surface the device takes (a Direct3D 9 device's
// texture limit). Larger ones are refused before anything is allocated.
constexpr uint32_t kMaxSurfaceSide = 16384;

// Bytes of one block (block formats) or one pixel (others); 0 when the
// stand-in does not know the format.
uint32_t FormatUnitBytes(D3DFORMAT format);
bool IsBlockFormat(D3DFORMAT format);
// Bytes of one row of pixels or of blocks, and the number of such rows. No
// width or height makes them wrap.
uint64_t FormatRowPitch(D3DFORMAT format, uint32_t width);
uint32_t FormatRowCount(D3DFORMAT format, uint32_t height);
// True for a known format and sides from 1 to kMaxSurfaceSide.
bool IsSurfaceSizeSupported(D3DFORMAT format, uint32_t width, uint32_t height);
// True for a null rectangle or one covering the whole surface from the origin.
bool IsWholeRect(const RECT* rect, const D3DSURFACE_DESC& desc);

class IDirect3DSurface9 {
public:
    // Null when the format is unknown or a size is 0 or beyond
    // kMaxSurfaceSide. The reference count starts at 1.
    static IDirect3DSurface9* Create(const D3DSURFACE_DESC& desc);

    IDirect3DSurface9(const IDirect3DSurface9&) = delete;
    IDirect3DSurface9& operator=(const IDirect3DSurface9&) = delete;

    uint32_t AddRef();
    uint32_t Release();

    HRESULT GetDesc(D3DSURFACE_DESC* desc) const;
    // Whole surface only (rect must be null). Fails while already locked.
    HRESULT LockRect(D3DLOCKED_RECT* locked, const RECT* rect, uint32_t flags);
    HRESULT UnlockRect();

    // Direct access for the device, the converters and tests.
    const D3DSURFACE_DESC& Desc() const { return mDesc; }
    uint32_t Pitch() const { return mPitch; }
    uint8_t* Bits() { return mBytes.data(); }
    const uint8_t* Bits() const { return mBytes.data(); }
    size_t ByteSize() const { return mBytes.size(); }
    bool IsLocked() const { return mbLocked; }
    uint32_t RefCount() const { return mRefs; }
    const std::vector<uint32_t>& LockFlagsSeen() const { return mLockFlags; }

    // Live surfaces, for leak checks in tests.
    static int32_t LiveCount();

private:
    explicit IDirect3DSurface9(const D3DSURFACE_DESC& desc);
    ~IDirect3DSurface9();

    D3DSURFACE_DESC mDesc;
    uint32_t mPitch;
    uint32_t mRefs = 1;
    bool mbLocked = false;
    std::vector<uint8_t> mBytes;
    std::vector<uint32_t> mLockFlags;
};

} // namespace d3d9
