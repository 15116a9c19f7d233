#pragma once

// What the render-target pool asks of textures, which live above the
// renderer core: making a texture with a device render target, naming it,
// reading its size, whether the GPU may still use it, and deleting it. The
// texture code installs it at start-up; without it no target can be made.

#include <cstdint>

class K3Texture;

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
