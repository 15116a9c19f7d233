#pragma once

// The texture resource ("d3dtx"). Its name, size and the device memory it
// accounts for are held so far: the pixel data, its formats and the device
// texture of a loaded texture arrive with the texture loader; render targets
// (the render-target pool's) own a device texture already. Handles to
// textures can be made, stored in keys and compared already.

#include "GameEngine/containers/DCArray.h"
#include "GameEngine/core/Color.h"
#include "GameEngine/containers/SArray.h"
#include "GameEngine/core/String.h"
#include "GameEngine/handles/HandleBase.h"
#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/meta/TypeName.h"
#include "GameEngine/render/core/K3GFXResource.h"
#include "GameEngine/render/core/K3SamplerStateBlock.h"

#include <cstdint>
#include <vector>

struct RenderTargetDesc;
namespace d3d9 {
class IDirect3DTexture9;
}

class K3Texture {
public:
    static constexpr const char* kExtension = "d3dtx";

    // Moves the accounted bytes to the given kind of the device memory
    // statistics; the same kind changes nothing, and a texture without
    // accounted bytes only changes its kind.
    void SetMemoryCategory(int32_t category) { mMemory.SetKind(category); }
    // Replaces the accounted bytes under the current kind.
    void SetAccountedBytes(int32_t bytes) { mMemory.SetBytes(bytes); }
    int32_t GetMemoryCategory() const { return mMemory.GetKind(); }
    int32_t GetAccountedBytes() const { return mMemory.GetBytes(); }

    // Raised atomically, never lowered.
    void SetLastUsedFrame(uint32_t frame);
    uint32_t GetLastUsedFrame() const;
    // ---- Device uploads (render side) ----
    // No pixels are read yet: until the texture loader brings levels a
    // texture has none, and nothing to upload. Made textures (toon ramps)
    // hold their texels and count as uploaded.
    bool IsValid() const { return mMipCount > 0; }
    bool IsCompletelyUploaded() const;
    // Levels from 0; the count rounded to the nearest (negative: none).
    bool UploadFirstLevels(float count);
    bool UploadLevel(float level);
    bool UploadAll();
    void StampUploadPass(uint32_t pass) { mUploadPass = pass; }
    // Nothing is staged in parts yet.
    void FinishPartialUpload() {}
    // 64 x 1 ARGB texels in bands of ceil(64 / n): the first band the start
    // colour, each later one (end - start) / (n - 1) further.
    void CreateToonLookupTexture(const Color& start, const Color& end, int32_t bandCount);

    // ---- Device render targets ----
    // Makes the texture a render target of the description (render-target
    // usage, depth-stencil usage for the depth formats, default pool); a mip
    // count of 0 or above the chain's length takes the whole chain. False
    // for a zero size, a format the device does not offer, or when the
    // device texture cannot be made; the texture then has none.
    bool CreateRenderTarget(const RenderTargetDesc& desc);
    d3d9::IDirect3DTexture9* GetDeviceTexture() const { return mDeviceTexture.Get(); }
    bool HasDeviceTexture() const { return mDeviceTexture.Get() != nullptr; }
    // Raised by the thread that draws with the texture, never lowered.
    void SetLastUsedFence(uint32_t fence);
    uint32_t GetLastUsedFence() const;
    // The GPU may still use the texture: its last fence is not complete.
    bool IsGPUBusy() const;

    // A held device texture; copies share it.
    class DeviceTextureRef {
    public:
        DeviceTextureRef() = default;
        DeviceTextureRef(const DeviceTextureRef& other);
        DeviceTextureRef& operator=(const DeviceTextureRef& other);
        ~DeviceTextureRef() { Reset(nullptr); }
        // Takes over the caller's reference.
        void Reset(d3d9::IDirect3DTexture9* texture);
        d3d9::IDirect3DTexture9* Get() const { return mpTexture; }

    private:
        d3d9::IDirect3DTexture9* mpTexture = nullptr;
    };

    static constexpr uint32_t kToonWidth = 64;
    static constexpr int32_t kToonLookupType = 14;

    String mName;
    // Size of mip 0; not stored yet.
    uint32_t mWidth = 0;
    uint32_t mHeight = 0;
    // How shaders sample the texture.
    K3SamplerStateBlock mSamplerState;
    uint32_t mMipCount = 0;
    // Bit per level on the device.
    uint32_t mUploadedLevels = 0;
    uint32_t mUploadPass = 0;
    // Callbacks of its loading still to run on the render thread's queue.
    int32_t mPendingCallbacks = 0;
    int32_t mType = 0;
    int32_t mAlphaMode = 0;
    int32_t mColorMode = 0;
    float mToonGradientCutoff = 0.0f;
    // Level 0 as ARGB words, for textures the engine makes.
    std::vector<uint32_t> mTexels;
    // Render targets: written with sRGB conversion; kind 1 a render target,
    // 2 a write-only depth-stencil target (0: not a target).
    bool mbSRGBTarget = false;
    int32_t mTargetKind = 0;

private:
    GFXMemoryEntry mMemory;
    uint32_t mLastUsedFrame = 0;   // atomic through std::atomic_ref
    uint32_t mLastUsedFence = 0;   // atomic through std::atomic_ref
    DeviceTextureRef mDeviceTexture;
};

// Installs the upload operations the renderer core's frame queue calls.
void InstallTextureUploadService();
void RemoveTextureUploadService();

ENGINE_CLASS_TYPE_NAME(K3Texture);

// The texture layer's answers to the renderer core (the binding of textures
// to shaders, the render-target pool's textures); installed at start-up,
// removed at shutdown.
void InstallTextureServices();
void RemoveTextureServices();
// The render-target pool's part of them.
void InstallRenderTargetTextures();
void RemoveRenderTargetTextures();

// Members in order: mName. The extension is "d3dtx".
template <>
struct MetaClassBuilder<K3Texture> {
    static void Build(MetaClassDescription& description);
};

extern template class DCArray<K3Texture>;
extern template struct DCArrayMeta<K3Texture>;
extern template struct SArrayMeta<Handle<K3Texture>, 1>;
