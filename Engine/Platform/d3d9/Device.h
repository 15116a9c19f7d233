#pragma once

// The device's surface calls. Every call is recorded; a test can make
// surface creation fail as a device short of memory would.

#include "Platform/d3d9/Surface.h"

#include <vector>

namespace d3d9 {

enum class DeviceCallKind { UpdateSurface, GetRenderTargetData, CreateOffscreenPlainSurface };

struct DeviceCall {
    DeviceCallKind mKind = DeviceCallKind::UpdateSurface;
    uint32_t mWidth = 0;
    uint32_t mHeight = 0;
    D3DFORMAT mFormat = D3DFMT_UNKNOWN;
    D3DPOOL mPool = D3DPOOL_DEFAULT;
};

class IDirect3DDevice9 {
public:
    // Whole surfaces of equal size and format only: source rectangle and
    // destination point must be null or cover the whole surface from (0, 0).
    HRESULT UpdateSurface(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* destination,
                          const POINT* destinationPoint);
    HRESULT GetRenderTargetData(IDirect3DSurface9* renderTarget, IDirect3DSurface9* destination);
    // sharedHandle must be null.
    HRESULT CreateOffscreenPlainSurface(uint32_t width, uint32_t height, D3DFORMAT format, D3DPOOL pool,
                                        IDirect3DSurface9** surface, void* sharedHandle);

    void SetFailSurfaceCreation(bool fail) { mbFailSurfaceCreation = fail; }
    const std::vector<DeviceCall>& Calls() const { return mCalls; }
    void ClearCalls() { mCalls.clear(); }

private:
    std::vector<DeviceCall> mCalls;
    bool mbFailSurfaceCreation = false;
};

} // namespace d3d9
