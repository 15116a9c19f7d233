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

uint32_t FormatRowPitch(D3DFORMAT format, uint32_t width)
{
    const uint32_t units = IsBlockFormat(format) ? (width + 3) / 4 : width;
    return units * FormatUnitBytes(format);
}

uint32_t FormatRowCount(D3DFORMAT format, uint32_t height)
{
    return IsBlockFormat(format) ? (height + 3) / 4 : height;
}

bool IsWholeRect(const RECT* rect, const D3DSURFACE_DESC& desc)
{
    return !rect || (rect->left == 0 && rect->top == 0 && rect->right == static_cast<int32_t>(desc.Width) &&
                     rect->bottom == static_cast<int32_t>(desc.Height));
}

IDirect3DSurface9* IDirect3DSurface9::Create(const D3DSURFACE_DESC& desc)
{
    if (FormatUnitBytes(desc.Format) == 0 || desc.Width == 0 || desc.Height == 0)
        return nullptr;
    return new IDirect3DSurface9(desc);
}

IDirect3DSurface9::IDirect3DSurface9(const D3DSURFACE_DESC& desc)
    : mDesc(desc), mPitch(FormatRowPitch(desc.Format, desc.Width))
{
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
