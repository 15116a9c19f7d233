#pragma once

// What the renderer core asks of textures, which live above it. The
// render-target pool makes a texture with a device render target, names it,
// reads its size, asks whether the GPU may still use it and deletes it; the
// target binding reaches the device surfaces of a texture. The texture code
// installs both at start-up; without them no target can be made, and a
// texture target binds nothing in its slot.

#include <cstdint>

class K3Texture;
namespace d3d9 {
class IDirect3DSurface9;
}

// How a texture's device render target is made.
struct RenderTargetDesc {
    static constexpr int32_t kShapeTexture2D = 0;
    static constexpr int32_t kClassRenderTarget = 3;
    static constexpr int32_t kKindRenderTarget = 1;
    static constexpr int32_t kKindWriteOnlyDepthStencil = 2;

    int32_t mShape = kShapeTexture2D;
    int32_t mSurfaceFormat = 0;
    bool mbSRGB = false;
    int32_t mCreationClass = kClassRenderTarget;
    int32_t mTargetKind = kKindRenderTarget;
    uint32_t mWidth = 0;
    uint32_t mHeight = 0;
    // 0 or more than the chain holds: the whole chain.
    uint32_t mMipCount = 1;
};

struct RenderTargetExtent {
    uint32_t mWidth = 0;
    uint32_t mHeight = 0;
    uint32_t mMipCount = 0;
};

class RenderTargetTextureService {
public:
    static constexpr const char* kServiceName = "RenderTargetTextureService";

    // A texture with the name and sampler word and its device render target;
    // null when the target cannot be made (zero size, a format the device
    // does not offer, no device or no memory).
    virtual K3Texture* CreateRenderTarget(const RenderTargetDesc& desc, const char* name, uint32_t samplerState) = 0;
    virtual void DeleteTexture(K3Texture* texture) = 0;
    // Drops the texture's device target (before a device reset); the
    // texture keeps its name, size and mip count.
    virtual void ReleaseDeviceTarget(K3Texture& texture) = 0;
    // Makes the texture's device target again after a reset; false when it
    // cannot be made.
    virtual bool RecreateDeviceTarget(K3Texture& texture, const RenderTargetDesc& desc) = 0;
    virtual void SetName(K3Texture& texture, const char* name) = 0;
    virtual RenderTargetExtent GetExtent(const K3Texture& texture) = 0;
    virtual uint32_t GetLastUsedFence(const K3Texture& texture) = 0;
    // Raises the texture's last-used fence to the fence; never lowers it.
    virtual void MarkUsedAtFence(K3Texture& texture, uint32_t fence) = 0;
    virtual bool IsGPUBusy(const K3Texture& texture) = 0;

protected:
    ~RenderTargetTextureService() = default;
};

class RenderTargetSurfaceService {
public:
    static constexpr const char* kServiceName = "RenderTargetSurfaceService";

    // The surface of the level with one reference for the caller; null when
    // the texture has none.
    virtual d3d9::IDirect3DSurface9* GetTargetSurface(const K3Texture& texture, int32_t mipLevel) = 0;
    // The texture is written with sRGB conversion.
    virtual bool IsSRGBTarget(const K3Texture& texture) = 0;

protected:
    ~RenderTargetSurfaceService() = default;
};
