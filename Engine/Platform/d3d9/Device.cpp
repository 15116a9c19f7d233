#include "Platform/d3d9/Device.h"

#include <cstring>

namespace d3d9 {

namespace {

bool SameLayout(const IDirect3DSurface9& a, const IDirect3DSurface9& b)
{
    return a.Desc().Format == b.Desc().Format && a.Desc().Width == b.Desc().Width &&
           a.Desc().Height == b.Desc().Height;
}

void CopyBytes(IDirect3DSurface9& destination, const IDirect3DSurface9& source)
{
    std::memcpy(destination.Bits(), source.Bits(), source.ByteSize());
}

} // namespace

HRESULT IDirect3DDevice9::UpdateSurface(IDirect3DSurface9* source, const RECT* sourceRect,
                                        IDirect3DSurface9* destination, const POINT* destinationPoint)
{
    mCalls.push_back(DeviceCall{DeviceCallKind::UpdateSurface, 0, 0, D3DFMT_UNKNOWN, D3DPOOL_DEFAULT});
    if (!source || !destination || !SameLayout(*source, *destination))
        return D3DERR_INVALIDCALL;
    if (source->Desc().Pool != D3DPOOL_SYSTEMMEM || destination->Desc().Pool != D3DPOOL_DEFAULT)
        return D3DERR_INVALIDCALL;
    const bool atOrigin = !destinationPoint || (destinationPoint->x == 0 && destinationPoint->y == 0);
    if (!IsWholeRect(sourceRect, source->Desc()) || !atOrigin)
        return D3DERR_INVALIDCALL;
    CopyBytes(*destination, *source);
    return D3D_OK;
}

HRESULT IDirect3DDevice9::GetRenderTargetData(IDirect3DSurface9* renderTarget, IDirect3DSurface9* destination)
{
    mCalls.push_back(DeviceCall{DeviceCallKind::GetRenderTargetData, 0, 0, D3DFMT_UNKNOWN, D3DPOOL_DEFAULT});
    if (!renderTarget || !destination || !SameLayout(*renderTarget, *destination))
        return D3DERR_INVALIDCALL;
    if (renderTarget->Desc().Pool != D3DPOOL_DEFAULT || !(renderTarget->Desc().Usage & D3DUSAGE_RENDERTARGET) ||
        destination->Desc().Pool != D3DPOOL_SYSTEMMEM)
        return D3DERR_INVALIDCALL;
    CopyBytes(*destination, *renderTarget);
    return D3D_OK;
}

HRESULT IDirect3DDevice9::CreateOffscreenPlainSurface(uint32_t width, uint32_t height, D3DFORMAT format,
                                                      D3DPOOL pool, IDirect3DSurface9** surface, void* sharedHandle)
{
    mCalls.push_back({DeviceCallKind::CreateOffscreenPlainSurface, width, height, format, pool});
    if (!surface || sharedHandle || pool == D3DPOOL_MANAGED)
        return D3DERR_INVALIDCALL;
    *surface = nullptr;
    if (mbFailSurfaceCreation)
        return D3DERR_OUTOFVIDEOMEMORY;
    D3DSURFACE_DESC desc;
    desc.Format = format;
    desc.Pool = pool;
    desc.Width = width;
    desc.Height = height;
    *surface = IDirect3DSurface9::Create(desc);
    return *surface ? D3D_OK : D3DERR_INVALIDCALL;
}

} // namespace d3d9
