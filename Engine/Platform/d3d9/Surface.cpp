#include "Platform/d3d9/Surface.h"

#include <atomic>

namespace d3d9 {

namespace {
std::atomic<int32_t> sLiveSurfaces{0};
}

uint32_t FormatUnitBytes(D3DFORMAT format)
{
    switch (format) {
    case D3DFMT_A8R8G8B8: return 4;
    case D3DFMT_DXT1:
    case D3DFMT_ATI1: return 8;
    case D3DFMT_DXT2:
    case D3DFMT_DXT3:
    case D3DFMT_DXT4:
    case D3DFMT_DXT5:
    case D3DFMT_ATI2: return 16;
    default: return 0;
    }
}

bool IsBlockFormat(D3DFORMAT format)
{
    return format != D3DFMT_A8R8G8B8 && FormatUnitBytes(format) != 0;
}

namespace {
// Blocks cover 4 x 4 pixels; a partial block counts whole.
uint32_t BlocksCovering(uint32_t pixels) { return pixels / 4 + (pixels % 4 != 0); }
} // namespace

uint64_t FormatRowPitch(D3DFORMAT format, uint32_t width)
{
    const uint32_t units = IsBlockFormat(format) ? BlocksCovering(width) : width;
    return static_cast<uint64_t>(units) * FormatUnitBytes(format);
}

uint32_t FormatRowCount(D3DFORMAT format, uint32_t height)
{
    return IsBlockFormat(format) ? BlocksCovering(height) : height;
}

bool IsSurfaceSizeSupported(D3DFORMAT format, uint32_t width, uint32_t height)
{
    return FormatUnitBytes(format) != 0 && width != 0 && height != 0 && width <= kMaxSurfaceSide &&
           height <= kMaxSurfaceSide;
}

bool IsWholeRect(const RECT* rect, const D3DSURFACE_DESC& desc)
{
    return !rect || (rect->left == 0 && rect->top == 0 && rect->right == static_cast<int32_t>(desc.Width) &&
                     rect->bottom == static_cast<int32_t>(desc.Height));
}

IDirect3DSurface9* IDirect3DSurface9::Create(const D3DSURFACE_DESC& desc)
{
    if (!IsSurfaceSizeSupported(desc.Format, desc.Width, desc.Height))
        return nullptr;
    return new IDirect3DSurface9(desc);
}

IDirect3DSurface9::IDirect3DSurface9(const D3DSURFACE_DESC& desc)
    : mDesc(desc), mPitch(static_cast<uint32_t>(FormatRowPitch(desc.Format, desc.Width)))
{
    // Create checked the sides: the largest pitch is 64 KiB.
    mBytes.assign(static_cast<size_t>(mPitch) * FormatRowCount(desc.Format, desc.Height), 0);
    ++sLiveSurfaces;
}

IDirect3DSurface9::~IDirect3DSurface9() { --sLiveSurfaces; }

int32_t IDirect3DSurface9::LiveCount() { return sLiveSurfaces.load(); }

uint32_t IDirect3DSurface9::AddRef() { return ++mRefs; }

uint32_t IDirect3DSurface9::Release()
{
    const uint32_t left = --mRefs;
    if (left == 0)
        delete this;
    return left;
}

HRESULT IDirect3DSurface9::GetDesc(D3DSURFACE_DESC* desc) const
{
    if (!desc)
        return D3DERR_INVALIDCALL;
    *desc = mDesc;
    return D3D_OK;
}

HRESULT IDirect3DSurface9::LockRect(D3DLOCKED_RECT* locked, const RECT* rect, uint32_t flags)
{
    if (!locked || rect || mbLocked)
        return D3DERR_INVALIDCALL;
    mbLocked = true;
    mLockFlags.push_back(flags);
    locked->Pitch = static_cast<int32_t>(mPitch);
    locked->pBits = mBytes.data();
    return D3D_OK;
}

HRESULT IDirect3DSurface9::UnlockRect()
{
    if (!mbLocked)
        return D3DERR_INVALIDCALL;
    mbLocked = false;
    return D3D_OK;
}

} // namespace d3d9
