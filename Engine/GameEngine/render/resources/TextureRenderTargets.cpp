// Render targets made as textures, and the services through which the
// renderer core's render-target pool makes and reads them and its target
// binding reaches their surfaces.

#include "GameEngine/core/Service.h"
#include "GameEngine/render/core/GFXPlatformContext.h"
#include "GameEngine/render/core/RenderDevice.h"
#include "GameEngine/render/core/RenderTargetTextureService.h"
#include "GameEngine/render/core/SurfaceFormat.h"
#include "GameEngine/render/resources/K3Texture.h"
#include "GameEngine/render/resources/TextureFormats.h"
#include "Platform/d3d9/Device.h"

#include <bit>
#include <cstdint>

namespace {

// The bit width of the longer side is the number of halvings down to 1, plus one: 1280x720 gives
// 11. Two zero sides would give 0, but the caller has refused those first.
uint32_t FullChainLength(uint32_t width, uint32_t height) {
    return uint32_t(std::bit_width(width > height ? width : height));
}

// Holds no state of its own; each call works on the texture it is given. CreateRenderTarget hands
// out a texture made with new, which must come back through DeleteTexture. ReleaseDeviceTarget and
// RecreateDeviceTarget swap the device side under the same K3Texture, so pointers to it stay
// valid.
class RenderTargetTextures final : public RenderTargetTextureService {
public:
    K3Texture* CreateRenderTarget(const RenderTargetDesc& desc, const char* name, uint32_t samplerState) override {
        K3Texture* const texture = new K3Texture;
        texture->mName = name;
        texture->mSamplerState.mData = samplerState;
        // A texture that got no device surface is deleted here, so the caller receives either a
        // usable target or null.
        if (!texture->CreateRenderTarget(desc)) {
            delete texture;
            return nullptr;
        }
        return texture;
    }
    void DeleteTexture(K3Texture* texture) override { delete texture; }
    void ReleaseDeviceTarget(K3Texture& texture) override { texture.ReleaseDeviceTexture(); }
    bool RecreateDeviceTarget(K3Texture& texture, const RenderTargetDesc& desc) override {
        return texture.CreateRenderTarget(desc);
    }
    void SetName(K3Texture& texture, const char* name) override { texture.mName = name; }
    RenderTargetExtent GetExtent(const K3Texture& texture) override {
        return RenderTargetExtent{texture.mWidth, texture.mHeight, texture.mNumMipLevels};
    }
    uint32_t GetLastUsedFence(const K3Texture& texture) override { return texture.GetLastUsedFence(); }
    void MarkUsedAtFence(K3Texture& texture, uint32_t fence) override { texture.SetLastUsedFence(fence); }
    bool IsGPUBusy(const K3Texture& texture) override { return texture.IsGPUBusy(); }
};

RenderTargetTextures gRenderTargetTextures;

// The surfaces the device binds for a texture made as a render target.
class TargetSurfaces final : public RenderTargetSurfaceService {
public:
    d3d9::IDirect3DSurface9* GetTargetSurface(const K3Texture& texture, int32_t mipLevel) override {
        // A negative level must be caught before the cast, which would turn -1 into 4294967295.
        return mipLevel < 0 ? nullptr : texture.GetSurface(uint32_t(mipLevel), 0);
    }
    bool IsSRGBTarget(const K3Texture& texture) override { return texture.mbSRGBTarget; }
};

TargetSurfaces gTargetSurfaces;

} // namespace

// Used both for a new texture and to remake an existing one. The old device texture is let go
// first, so a call that fails leaves none behind. The size, level and accounting fields are
// written only after the device has made the new one.
bool K3Texture::CreateRenderTarget(const RenderTargetDesc& desc) {
    mDeviceTexture.Reset(nullptr);
    d3d9::IDirect3DDevice9* const device = RenderDevice::GetDevice();
    const d3d9::D3DFORMAT format = RenderDevice::GetSurfaceFormat(desc.mSurfaceFormat);
    if (!device || desc.mWidth == 0 || desc.mHeight == 0 || format == d3d9::D3DFMT_UNKNOWN ||
        desc.mShape != RenderTargetDesc::kShapeTexture2D)
        return false;
    const uint32_t chain = FullChainLength(desc.mWidth, desc.mHeight);
    // Zero asks for the full chain, and a count beyond it is cut down: for 1280x720, both 0 and 20
    // become 11 levels.
    const uint32_t levels = desc.mMipCount == 0 || desc.mMipCount > chain ? chain : desc.mMipCount;
    // Direct3D has separate usages for depth and colour targets, and a texture is created with one
    // or the other.
    const uint32_t usage =
        IsDepthSurfaceFormat(desc.mSurfaceFormat) ? d3d9::D3DUSAGE_DEPTHSTENCIL : d3d9::D3DUSAGE_RENDERTARGET;
    d3d9::IDirect3DTexture9* made = nullptr;
    // Four bytes a texel of level 0 as the hint of what to free when memory
    // is short.
    const uint64_t bytes = uint64_t(desc.mWidth) * desc.mHeight * 4;
    // The hint is a signed 32-bit number: 32768x32768 would need 4294967296 bytes and is held at
    // INT32_MAX instead of wrapping.
    const int32_t sizeHint = bytes > uint64_t(INT32_MAX) ? INT32_MAX : int32_t(bytes);
    const int32_t result = RenderDevice::CreateWithRetry(sizeHint, [&] {
        return int32_t(device->CreateTexture(desc.mWidth, desc.mHeight, levels, usage, format, d3d9::D3DPOOL_DEFAULT,
                                             &made, nullptr));
    });
    if (result < 0 || !made)
        return false;
    mDeviceTexture.Reset(made);
    mWidth = desc.mWidth;
    mHeight = desc.mHeight;
    mNumMipLevels = levels;
    mNumMipLevelsAllocated = levels;
    mTextureLayout = eTextureLayout_2D;
    // Marks the levels as present already, since a target is filled by rendering and has no pixel
    // data to load.
    mUploadedLevels = GetLevelMask(levels);
    mbSRGBTarget = desc.mbSRGB;
    mTargetKind = desc.mTargetKind;
    SetMemoryCategory(eGFXKind_RenderTarget);
    // The size follows the device format actually used, converted back, rather than the one in the
    // description. A single 1280x720 level at 32 bits per pixel accounts for 3686400 bytes.
    const uint64_t accounted =
        GetTextureByteSize(eTextureLayout_2D, RenderDevice::FromD3DFormat(format), desc.mWidth, desc.mHeight, levels);
    SetAccountedBytes(accounted > uint64_t(INT32_MAX) ? INT32_MAX : int32_t(accounted));
    return true;
}

void K3Texture::ReleaseDeviceTexture() { ReleaseDeviceObjects(); }

// Busy means that the fence last recorded through SetLastUsedFence has not completed. With no
// platform context or no device texture there is nothing to wait for, and the answer is false.
bool K3Texture::IsGPUBusy() const {
    GFXPlatformContext* const context = GetGFXPlatformContext();
    return context && HasDeviceTexture() && !context->IsFenceComplete(GetLastUsedFence());
}

void InstallRenderTargetTextures() {
    Service<RenderTargetTextureService>::Install(gRenderTargetTextures);
    Service<RenderTargetSurfaceService>::Install(gTargetSurfaces);
}

// Takes the services out in the reverse order of InstallRenderTargetTextures. The objects
// themselves are globals and stay alive.
void RemoveRenderTargetTextures() {
    Service<RenderTargetSurfaceService>::Remove(gTargetSurfaces);
    Service<RenderTargetTextureService>::Remove(gRenderTargetTextures);
}
