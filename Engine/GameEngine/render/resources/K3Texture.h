#pragma once

// The texture resource ("d3dtx"): its stored description (size, formats,
// sampling, kind and tool data) and the device memory it accounts for. The
// pixel data and the device texture of a loaded texture arrive with the
// texture loader; textures the engine makes (solid colours, toon ramps) hold
// their texels, and render targets (the render-target pool's) own a device
// texture already. Handles to textures can be made, stored in keys and
// compared already.

#include "GameEngine/containers/DCArray.h"
#include "GameEngine/core/Color.h"
#include "GameEngine/containers/SArray.h"
#include "GameEngine/core/String.h"
#include "GameEngine/handles/HandleBase.h"
#include "GameEngine/core/Vector.h"
#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/meta/MetaValueTypes.h"
#include "GameEngine/meta/TypeName.h"
#include "GameEngine/render/core/K3GFXResource.h"
#include "GameEngine/render/core/K3SamplerStateBlock.h"
#include "GameEngine/render/resources/TextureStreaming.h"

#include <cstdint>
#include <vector>

// Which source channel feeds each of the four output channels.
struct RenderSwizzleParams {
    uint8_t mSwizzle[4] = {0, 1, 2, 3};
};

// One band of a toon ramp.
struct K3ToonGradientRegion {
    Color mColor = Color(0.0f, 0.0f, 0.0f, 1.0f);
    float mSize = 0.0f;
    float mGradientSize = 0.0f;
};

struct RenderTargetDesc;
class GFXPlatformContext;
namespace d3d9 {
class IDirect3DTexture9;
class IDirect3DSurface9;
}

class K3Texture {
public:
    static constexpr const char* kExtension = "d3dtx";

    enum SurfaceFormat : int32_t {
        eSurface_Unknown = -1,
        eSurface_ARGB8 = 0,
    };
    enum TextureLayout : int32_t {
        eTextureLayout_Unknown = -1,
        eTextureLayout_2D = 0,
        eTextureLayout_Cube = 1,
    };
    enum SurfaceGamma : int32_t {
        eSurfaceGamma_Unknown = -1,
        eSurfaceGamma_Linear = 0,
        eSurfaceGamma_sRGB = 1,
    };
    enum ResourceUsage : int32_t {
        eResourceUsage_Static = 0,
        eResourceUsage_Dynamic = 1,
        eResourceUsage_System = 2,
    };
    enum TextureType : int32_t {
        eTxUnknown = 0,
        eTxToonLookup = 14,
        eTxStandard = 15,
    };
    enum AlphaMode : int32_t {
        eTxAlphaUnknown = -1,
        eTxNoAlpha = 0,
        eTxAlphaTest = 1,
        eTxAlphaBlend = 2,
    };
    enum ColorMode : int32_t {
        eTxColorUnknown = -1,
        eTxColorFull = 0,
        eTxColorBlack = 1,
        eTxColorGrayscale = 2,
        eTxColorGrayscaleAlpha = 3,
    };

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
    bool IsValid() const { return mNumMipLevels > 0; }
    bool IsCompletelyUploaded() const;
    // The uploaded-levels bits of levels 0 to levelCount - 1.
    static uint32_t GetLevelMask(uint32_t levelCount);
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
    // One ARGB texel of the colour, uploaded as it is made.
    void CreateSolidColorTexture(const Color& color);

    // ==== Device objects: the Direct3D 9 layer (K3TextureDevice.cpp) ====
    // A texture holds a device surface (a depth-stencil surface, or an
    // attached one such as the back buffer), a device texture (2D or cube),
    // both or neither. Everything here runs on the thread that issues device
    // calls. The accounted bytes follow the device texture and move with it.

    // The usage value of render targets; it has no enumerator name. Depth
    // formats get a depth-stencil surface or texture with it.
    static constexpr int32_t kUsageRenderTarget = 3;
    // The creation mode of a texture described from an attached surface.
    static constexpr int32_t kCreationAttachedSurface = 2;
    // Sampler stages from this one on are vertex-texture samplers.
    static constexpr uint32_t kFirstVertexStage = 16;
    // What the device objects are made for; sizes as given (unrounded).
    struct DeviceObjectDesc {
        int32_t mTextureLayout = eTextureLayout_2D;
        int32_t mSurfaceFormat = eSurface_Unknown;
        int32_t mSurfaceGamma = eSurfaceGamma_Linear;
        int32_t mResourceUsage = eResourceUsage_Static;
        int32_t mCreationMode = 0;
        uint32_t mWidth = 0;
        uint32_t mHeight = 0;
        uint32_t mNumMipLevels = 0;
    };
    // One surface (face and mip, 0 the largest) to lock; format -1 is the
    // texture's own, any other converts through a temporary buffer.
    struct LockRequest {
        int32_t mFormat = eSurface_Unknown;
        uint32_t mMip = 0;
        uint32_t mFace = 0;
        bool mbRead = false;
        bool mbWrite = false;
    };
    // Filled by a lock, consumed by the matching unlock. mPitch is the bytes
    // from one row of blocks to the next; mpTempBuffer is set for a
    // converted lock and owned by the record until the unlock.
    struct LockRecord {
        void* mpData = nullptr;
        uint32_t mPitch = 0;
        int32_t mFormat = eSurface_Unknown;
        uint32_t mMip = 0;
        uint32_t mFace = 0;
        uint32_t mSurfaceCount = 0;
        uint32_t mBlocksAcross = 0;
        uint32_t mBlockRows = 0;
        uint32_t mBitsPerBlock = 0;
        bool mbRead = false;
        bool mbWrite = false;
        void* mpTempBuffer = nullptr;
    };

    // Releases what the texture holds, then makes the device texture (2D or
    // cube) or, for depth formats without a texture format, a depth-stencil
    // surface, and stores the description. False (nothing made) when the
    // format has no device format, or when the device refuses; refused bytes
    // go to the thread's failed video-memory count.
    bool CreateDeviceObjects(const DeviceObjectDesc& desc);
    // Makes the device texture hold at least `wanted` of the smallest mips,
    // keeping the levels already loaded. A refused growth keeps the old
    // texture.
    bool GrowMips(uint32_t wanted);
    // A counted surface of (mip, face), or null past the allocated mips.
    d3d9::IDirect3DSurface9* GetSurface(uint32_t mip, uint32_t face) const;
    // The device-level lock and unlock; a lock in another format than the
    // surface's goes through a converted temporary buffer.
    bool LockSurface(LockRecord& record, const LockRequest& request);
    void UnlockSurface(LockRecord& record);
    // The texture-level lock everything else uses: refuses a mip that is
    // not allocated and a second lock (null data, empty record). Unlock of
    // an empty record does nothing.
    void* Lock(LockRecord& record, const LockRequest& request);
    void Unlock(LockRecord& record);
    bool IsLocked() const { return mbLocked; }
    // Drops the device objects; the accounted bytes become 0.
    void ReleaseDeviceObjects();
    // Releases this texture's device objects and takes the other's; the
    // other is left without any. The accounted bytes move too, into this
    // texture's memory category.
    void SwapDeviceObjects(K3Texture& other);
    // Holds the surface (a reference of its own) and describes the texture
    // from it: one mip, 2D, sRGB, render-target usage.
    void AttachDeviceSurface(d3d9::IDirect3DSurface9* surface);
    d3d9::IDirect3DSurface9* GetDeviceSurface() const { return mDeviceSurface.Get(); }
    // 6 for a cube texture, 1 otherwise.
    uint32_t GetFaceCount() const { return mTextureLayout == eTextureLayout_Cube ? 6u : 1u; }
    // Binds the texture (null: none) and its sampler word to a stage
    // through the context's per-stage cache: what the stage holds already
    // is not sent again.
    static void BindTexture(GFXPlatformContext& context, int32_t parameter, uint32_t stage,
                            const K3Texture* texture, uint32_t samplerWord);

    // Stored with the description when the texture is made; 1 for the
    // renderer's render targets, 2 for an attached surface, 0 otherwise.
    int32_t mCreationMode = 0;
    // ==== End of the device objects ====

    // ---- Device render targets ----
    // Makes the texture a render target of the description (render-target
    // usage, depth-stencil usage for the depth formats, default pool); a mip
    // count of 0 or above the chain's length takes the whole chain. False
    // for a zero size, a format the device does not offer, or when the
    // device texture cannot be made; the texture then has none.
    bool CreateRenderTarget(const RenderTargetDesc& desc);
    // Drops the device texture; size and mip count stay (a device reset).
    void ReleaseDeviceTexture();
    d3d9::IDirect3DTexture9* GetDeviceTexture() const { return mDeviceTexture.Get(); }
    bool HasDeviceTexture() const { return mDeviceTexture.Get() != nullptr; }
    // Raised by the thread that draws with the texture, never lowered.
    void SetLastUsedFence(uint32_t fence);
    uint32_t GetLastUsedFence() const;
    // The GPU may still use the texture: its last fence is not complete.
    bool IsGPUBusy() const;

    // A held device object (a texture or a surface); copies share it.
    template <class Object>
    class DeviceRef {
    public:
        DeviceRef() = default;
        DeviceRef(const DeviceRef& other);
        DeviceRef& operator=(const DeviceRef& other);
        ~DeviceRef() { Reset(nullptr); }
        // Takes over the caller's reference.
        void Reset(Object* object);
        Object* Get() const { return mpObject; }
        // Gives the reference to the caller and holds nothing.
        Object* Detach();

    private:
        Object* mpObject = nullptr;
    };
    using DeviceTextureRef = DeviceRef<d3d9::IDirect3DTexture9>;

    static constexpr uint32_t kToonWidth = 64;
    static constexpr int32_t kToonLookupType = eTxToonLookup;

    int32_t mVersion = 0;
    // How shaders sample the texture.
    K3SamplerStateBlock mSamplerState;
    EnumPlatformType mPlatform{EnumPlatformType::ePlatform_PC};
    String mName;
    String mImportName;
    float mImportScale = 1.0f;
    ToolProps mToolProps;
    uint32_t mNumMipLevels = 0;
    // Size of mip 0.
    uint32_t mWidth = 0;
    uint32_t mHeight = 0;
    int32_t mSurfaceFormat = eSurface_Unknown;
    int32_t mTextureLayout = eTextureLayout_2D;
    int32_t mSurfaceGamma = eSurfaceGamma_Unknown;
    int32_t mResourceUsage = eResourceUsage_Static;
    int32_t mType = eTxStandard;
    RenderSwizzleParams mSwizzle;
    float mSpecularGlossExponent = 8.0f;
    float mHDRLightmapScale = 6.0f;
    float mToonGradientCutoff = -1.0f;
    int32_t mAlphaMode = eTxAlphaUnknown;
    int32_t mColorMode = eTxColorUnknown;
    Vector2 mUVOffset{0.0f, 0.0f};
    Vector2 mUVScale{1.0f, 1.0f};
    // Streaming counts; never stored. A surface is one face of one mip.
    uint32_t mNumMipLevelsAllocated = 0;
    uint32_t mNumSurfacesRequested = 0;
    uint32_t mNumSurfacesRequired = 0;
    uint32_t mNumSurfacesLoaded = 0;
    DCArray<K3ToonGradientRegion> mToonRegions;

    // Bit per level on the device.
    uint32_t mUploadedLevels = 0;
    uint32_t mUploadPass = 0;
    // Callbacks of its loading still to run on the render thread's queue.
    int32_t mPendingCallbacks = 0;
    // Level 0 as ARGB words, for textures the engine makes.
    std::vector<uint32_t> mTexels;
    // Render targets: written with sRGB conversion; kind 1 a render target,
    // 2 a write-only depth-stencil target (0: not a target).
    bool mbSRGBTarget = false;
    int32_t mTargetKind = 0;

    // ==== Streaming ==========================================================
    // The pixel data of a read texture comes to the device smallest mip
    // first, as the renderer asks for mips; the rules are TextureStreaming's.
    // Render thread, or the main thread while the render thread is idle.

    // Raises the required and requested surface counts (clamped to the
    // wanted surfaces; all of them with streaming off) and starts a read
    // when one is due. False only when the device texture could not grow.
    bool SetRequestedSurfaces(uint32_t required, uint32_t requested);
    // The count rounded is required, one mip more requested.
    bool RequestMips(float mipCount);
    // Nothing required; the count rounded requested.
    bool RequestMipsSoft(float mipCount);
    // Every mip required; nothing when all are loaded.
    bool RequireAll();
    // Asked for with kind 1 or 2 now: optional surfaces wait for the next
    // epoch.
    void MarkRequested();
    // Starts the next read when one is due and none is in flight.
    bool ContinueStreaming();
    // Runs the completions of reads in flight until none is left.
    void WaitForPendingRead();
    // Loads every wanted surface before returning; off the render thread
    // the render thread is made idle first.
    void FinishStreaming();
    bool HasPendingRead() const;
    // Surfaces loaded at most: the mips less the mip skip, times faces.
    uint32_t GetWantedSurfaces() const;
    const TextureStreamingState& GetStreamingState() const { return mStreaming; }
    // ==== End of streaming ====

private:
    GFXMemoryEntry mMemory;
    uint32_t mLastUsedFrame = 0;   // atomic through std::atomic_ref
    uint32_t mLastUsedFence = 0;   // atomic through std::atomic_ref
    DeviceTextureRef mDeviceTexture;
    // Device objects: the texture's surface; one lock at a time.
    DeviceRef<d3d9::IDirect3DSurface9> mDeviceSurface;
    bool mbLocked = false;

    // ==== Streaming (private) ====
    // Reads the next batch of regions; true unless the device texture could
    // not grow.
    bool StartNextRead();
    // Locks the region's surface for writing into mStreamingLock.
    bool LockRegion(uint32_t region);
    void UnlockRegion();
    // Completion of a read (render-side queue, or a waiting thread).
    static void OnReadComplete(void* texture);
    // Copies the regions of the read (null: it failed) into their surfaces.
    void UploadReadRegions(const uint8_t* data);
    // Drops the pending pixel data: nothing more is read.
    void EndStreaming();
    TextureStreamingState mStreaming;
    // The lock of the region being uploaded, or read into.
    LockRecord mStreamingLock;
};

// The upload operations the renderer core's frame queue calls; part of the
// texture services below.
void InstallTextureUploadService();
void RemoveTextureUploadService();

ENGINE_CLASS_TYPE_NAME(K3Texture);
ENGINE_STRUCT_TYPE_NAME(K3SamplerStateBlock);
ENGINE_STRUCT_TYPE_NAME(RenderSwizzleParams);
ENGINE_STRUCT_TYPE_NAME(K3ToonGradientRegion);

// The texture layer's answers to the renderer core (the binding of textures
// to shaders, the built-in textures and font, the render-target pool's
// textures, the uploads); installed at start-up before the default font is loaded,
// removed at shutdown.
void InstallTextureServices();
void RemoveTextureServices();
// The render-target pool's part of them.
void InstallRenderTargetTextures();
void RemoveRenderTargetTextures();

// A graphics resource, extension "d3dtx". Members in order: mVersion,
// mSamplerState, mPlatform, mName, mImportName, mImportScale, mToolProps,
// mNumMipLevels, mWidth, mHeight, mSurfaceFormat, mTextureLayout,
// mSurfaceGamma, mResourceUsage, mType, mSwizzle, mSpecularGlossExponent,
// mHDRLightmapScale, mToonGradientCutoff, mAlphaMode, mColorMode, mUVOffset,
// mUVScale, then the four streaming counts (not stored) and mToonRegions.
// The enumerated members carry their named values. Textures are not copied.
template <>
struct MetaClassBuilder<K3Texture> {
    static void Build(MetaClassDescription& description);
    static const MetaObjectOperations* GetObjectOperations();
};
// mData.
template <>
struct MetaClassBuilder<K3SamplerStateBlock> {
    static void Build(MetaClassDescription& description);
};
// mSwizzle[0] to mSwizzle[3].
template <>
struct MetaClassBuilder<RenderSwizzleParams> {
    static void Build(MetaClassDescription& description);
};
// mColor, mSize, mGradientSize.
template <>
struct MetaClassBuilder<K3ToonGradientRegion> {
    static void Build(MetaClassDescription& description);
};

extern template class DCArray<K3ToonGradientRegion>;
extern template struct DCArrayMeta<K3ToonGradientRegion>;
extern template class DCArray<K3Texture>;
extern template struct DCArrayMeta<K3Texture>;
extern template struct SArrayMeta<Handle<K3Texture>, 1>;
