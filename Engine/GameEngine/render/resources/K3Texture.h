#pragma once

// The texture resource ("d3dtx"). One object holds three things, each in its
// own block below:
// - the description and the stored stream: size, mips, layout, format,
//   sampling, kind and tool data; the region headers, auxiliary records and
//   the pixel data still to read, taken from a "d3dtx" stream or made by the
//   engine (solid colours, toon ramps); the stream reader checks every
//   region against the description before any byte of it is used;
// - the device objects and the device memory they account for;
// - the streaming state that brings the pixel data to the device, smallest
//   mip first.
// Serialisation runs on the loading thread and touches no device object;
// device objects are made, locked and released on the thread that owns the
// device. Handles to textures can be made, stored in keys and compared.

#include "GameEngine/containers/BinaryBuffer.h"
#include "GameEngine/containers/DCArray.h"
#include "GameEngine/core/CallbackList.h"
#include "GameEngine/core/Color.h"
#include "GameEngine/containers/SArray.h"
#include "GameEngine/core/Ptr.h"
#include "GameEngine/core/String.h"
#include "GameEngine/handles/HandleBase.h"
#include "GameEngine/core/Vector.h"
#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/meta/MetaValueTypes.h"
#include "GameEngine/meta/Symbol.h"
#include "GameEngine/meta/TypeName.h"
#include "GameEngine/render/core/K3GFXResource.h"
#include "GameEngine/render/core/K3SamplerStateBlock.h"
#include "GameEngine/render/core/SurfaceFormat.h"
#include "GameEngine/render/resources/TextureStreaming.h"
#include "GameEngine/resources/DataStream.h"

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

class MetaStream;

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

enum K3TextureLayout : int32_t {
    eTextureLayout_Unknown = -1,
    eTextureLayout_2D = 0,
    eTextureLayout_Cube = 1,
};
enum K3SurfaceGamma : int32_t {
    eSurfaceGamma_Unknown = -1,
    eSurfaceGamma_Linear = 0,
    eSurfaceGamma_sRGB = 1,
};
// Render-target textures use 3, which has no name.
enum K3ResourceUsage : int32_t {
    eResourceUsage_Static = 0,
    eResourceUsage_Dynamic = 1,
    eResourceUsage_System = 2,
};
// The kind of map a texture is; 4, 5, 20 and 21 have no enumerator.
enum K3TextureType : int32_t {
    eTxUnknown = 0,
    eTxLightmap_V0 = 1,
    eTxBumpmap = 2,
    eTxNormalMap = 3,
    eTxSubsurfaceScatteringMap_V0 = 6,
    eTxSubsurfaceScatteringMap = 7,
    eTxDetailMap = 8,
    eTxStaticShadowMap = 9,
    eTxLightmapHDR = 10,
    eTxSDFDetailMap = 11,
    eTxEnvMap = 12,
    eTxSpecularColor = 13,
    eTxToonLookup = 14,
    eTxStandard = 15,
    eTxOutlineDiscontinuity = 16,
    eTxLightmapHDRScaled = 17,
    eTxEmissiveMap = 18,
    eTxParticleProperties = 19,
    eTxNormalGlossMap = 22,
    eTxLookup = 23,
    eTxAmbientOcclusion = 24,
    eTxPrefilteredEnvCubeMap = 25,
    eTxBrushLookupMap = 26,
    eTxVector2Map = 27,
    eTxNormalDxDyMap = 28,
};
enum K3TextureAlphaMode : int32_t {
    eTxAlphaUnknown = -1,
    eTxNoAlpha = 0,
    eTxAlphaTest = 1,
    eTxAlphaBlend = 2,
};
enum K3TextureColorMode : int32_t {
    eTxColorUnknown = -1,
    eTxColorFull = 0,
    eTxColorBlack = 1,
    eTxColorGrayscale = 2,
    eTxColorGrayscaleAlpha = 3,
};

// The display name of a texture kind ("DiffuseColorMap"; "InvalidMap" past
// the table) and the device memory kind a texture of it counts under.
const char* GetTextureTypeName(int32_t type);
int32_t GetTextureTypeMemoryKind(int32_t type);

struct RenderTargetDesc;
class GFXPlatformContext;
namespace d3d9 {
class IDirect3DBaseTexture9;
class IDirect3DSurface9;
}

class K3Texture {
public:
    using enum K3SurfaceFormat;
    using enum K3TextureLayout;
    using enum K3SurfaceGamma;
    using enum K3ResourceUsage;
    using enum K3TextureType;
    using enum K3TextureAlphaMode;
    using enum K3TextureColorMode;

    static constexpr const char* kExtension = "d3dtx";
    // Written into mVersion by every save.
    static constexpr int32_t kStreamVersion = 7;
    static constexpr int32_t kCubeFaceCount = 6;
    static constexpr uint32_t kToonWidth = 64;
    static constexpr int32_t kToonLookupType = eTxToonLookup;

    K3Texture() = default;
    K3Texture(const K3Texture&) = default;
    K3Texture(K3Texture&&) = default;
    K3Texture& operator=(const K3Texture&) = default;
    K3Texture& operator=(K3Texture&&) = default;
    // A texture that goes on the main thread leaves the upload queue of the
    // frame being built (CancelQueuedUploads).
    ~K3Texture();

    // ==== Description and stored stream =====================================

    // Stored records: little-endian int32 fields in this order.
    struct StreamHeader {
        int32_t mRegionCount = 0;
        int32_t mAuxDataCount = 0;
        int32_t mTotalDataSize = 0;
    };
    // One stored surface (one face of one mip): its rows of blocks, each
    // padded with zeros to mPitch bytes.
    struct RegionStreamHeader {
        int32_t mFaceIndex = 0;
        int32_t mMipIndex = 0;     // 0 the largest
        int32_t mMipCount = 1;     // read as 1 when stored as 0
        int32_t mDataSize = 0;
        int32_t mPitch = 0;
    };
    // Tool data kept with the texture and written back as it came. Stored
    // by its members: the Symbol bare, the buffer in a block of its own.
    struct AuxiliaryData {
        Symbol mType;
        BinaryBuffer mData;
    };
    // What Create makes; a mip count of 0 or above the natural count takes
    // the natural count.
    struct CreateParams {
        int32_t mLayout = eTextureLayout_2D;
        int32_t mSurfaceFormat = eSurface_Unknown;
        int32_t mSurfaceGamma = eSurfaceGamma_Linear;
        int32_t mResourceUsage = eResourceUsage_Static;
        int32_t mCreationMode = 0;
        uint16_t mWidth = 0;
        uint16_t mHeight = 0;
        uint16_t mMipCount = 0;
    };
    // Geometry of one mip of the texture's format.
    struct SurfaceGeometry {
        uint32_t mWidth = 0;          // pixels
        uint32_t mHeight = 0;
        uint32_t mBlocksAcross = 0;
        uint32_t mRows = 0;           // rows of blocks
        uint64_t mRowBytes = 0;       // unpadded bytes of a row of blocks
        uint64_t mPitch = 0;          // row bytes rounded up to 4, as stored
    };

    // The type's serialise operation: the members, the stream header, the
    // region headers, the auxiliary block and, in the asynchronous section,
    // the pixel data. Reading keeps the pixel data as a stream to read later
    // and fails, with a message, when a region disagrees with the
    // description. Writing needs every mip allocated (else 2, nothing
    // written).
    int32_t Serialize(MetaStream* stream, MetaClassDescription* description, MetaMemberDescription* member);

    void SetName(const String& name) { mName = name; }
    // Empty: no size or no mips.
    bool IsEmpty() const { return mWidth == 0 || mHeight == 0 || mNumMipLevels == 0; }
    // Pixel data still to read, and regions to read it into. The main thread
    // asks while the render thread's completion may end streaming.
    bool IsStreaming() const;
    // The stored pixel data not read yet (null: none).
    void SetPixelData(Ptr<DataStream> data);
    DataStream* GetPixelData() const { return mpPixelData; }
    // 6 for a cube, else 1.
    int32_t GetFaceCount() const { return mTextureLayout == eTextureLayout_Cube ? kCubeFaceCount : 1; }
    uint32_t GetSurfaceCount() const { return mNumMipLevels * uint32_t(GetFaceCount()); }
    SurfaceGeometry GetSurfaceGeometry(uint32_t mip) const;
    // Mips down to the last one at least a block on each side.
    uint32_t GetNaturalMipCount() const;
    // Regions run from the smallest mip to mip 0, faces in order within one.
    int32_t GetRegionIndex(int32_t face, int32_t mip) const;

    // The pixel data held in memory, in region order with the regions'
    // pitches (textures the engine makes; loaded regions until the device
    // layer holds them). Empty for a region not held.
    std::span<const uint8_t> GetRegionData(int32_t region) const;
    std::span<uint8_t> GetRegionData(int32_t region);
    // Reads the regions not held yet from the pending pixel data, smallest
    // first, and then drops it. False, with a message, when the data ends
    // early; the regions read so far stay.
    bool LoadPendingRegions();

    // A fully loaded texture of the description with zeroed texels. False
    // for an empty size or an unknown format.
    bool Create(const CreateParams& params);
    // 1 x 1 ARGB8 of the colour (channels clamped, times 255, truncated);
    // no alpha and full colour whatever the colour's alpha.
    void CreateSolidColor(const Color& color);
    // 64 x 1 ARGB8 in runs of ceil(64 / steps) texels: the first run the
    // first colour, each later one (last - first) / (steps - 1) further.
    void CreateToonGradient(const Color& first, const Color& last, int32_t steps);
    // Made anew from the source: its layout, colour space, usage and size,
    // the given format (-1: the source's) and at most maxMips mips (-1: all),
    // then its name, kind, swizzle, gloss, HDR scale, alpha and colour modes
    // and sampling. A surface is copied when the source holds it in the
    // target format (A8 and L8 share a layout); conversions between formats
    // belong to the device layer, and until then such surfaces stay zero.
    bool CopyFrom(const K3Texture& source, int32_t format = -1, int32_t maxMips = -1);
    // Converts in place through CopyFrom; the same format changes nothing.
    // True in every case.
    bool SetSurfaceFormat(int32_t format);
    // Takes the other's description and pixel data; the other is reset.
    void MoveFrom(K3Texture& other);
    // Empty again: no pixel data, size and mips 0, kind unknown, format
    // unknown, swizzle 0, 1, 2, 3. The reset listeners are called first, with
    // the texture (K3Texture&).
    void Reset();
    // Who draws from the texture and must let go of it before it is reset
    // or destroyed; a listener usually removes itself when called. Made on
    // first use; a copy of the texture has none.
    CallbackList& GetResetListeners();
    // Calls the reset listeners now (the texture stays as it is): an owner
    // whose textures the render side deletes later lets their users go first.
    void CallResetListeners();
    // On the main thread: the frame being built forgets its uploads of the
    // texture. Elsewhere nothing.
    void CancelQueuedUploads();

    // The sampler word of a texture the render thread may be drawing: it
    // reads the word as one value, and a script's change (main thread
    // only) lands whole, taken at the next bind.
    uint32_t GetSamplerWord() const;
    void SetSamplerWord(uint32_t word);
    void SetSamplerValue(int32_t field, uint32_t value);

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
    // Kept with the description, never stored: 1 the renderer's render
    // targets (2 its second depth-stencil kind), 2 an attached device
    // surface, else 0.
    int32_t mCreationMode = 0;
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

    // One per stored surface, in region order.
    std::vector<RegionStreamHeader> mRegionHeaders;
    // In file order.
    std::vector<AuxiliaryData> mAuxiliaryData;
    // The pixel data of the regions held in memory (the first
    // mRegionsHeld of them), back to back.
    std::vector<uint8_t> mSurfaceData;
    int32_t mRegionsHeld = 0;
    // How much of the stored pixel data was read.
    uint64_t mPixelDataConsumed = 0;
    // The load due time of the meta stream it was read from (seconds of
    // the engine clock).
    float mLoadDueTime = 0.0f;

    // ==== Device objects and memory ==========================================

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

    // Made textures hold their texels and count as uploaded; read textures
    // bring theirs by streaming (below).
    bool IsValid() const { return mNumMipLevels > 0; }
    bool IsCompletelyUploaded() const;
    // The uploaded-levels bits of levels 0 to levelCount - 1.
    static uint32_t GetLevelMask(uint32_t levelCount);
    // The levels whose pixel data the texture holds (the smallest ones of a
    // texture read in part).
    uint32_t GetHeldLevelMask() const;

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
    // cube, of the mip count given) or, for depth formats without a texture
    // format, a depth-stencil surface, and stores the description (sizes
    // as given, unrounded). False (nothing made) when the format has no
    // device format, or when the device refuses; refused bytes go to the
    // thread's failed video-memory count.
    bool CreateDeviceObjects(const CreateParams& desc);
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
    // The texture-level lock everything else uses: a read of a streaming
    // texture first loads the surfaces it still wants (off the render
    // thread: all of them now), and on the render thread every lock waits
    // for the pending read. Refuses a mip that is not allocated and a second
    // lock (null data, empty record). Unlock of an empty record does nothing.
    void* Lock(LockRecord& record, const LockRequest& request);
    void Unlock(LockRecord& record);
    bool IsLocked() const { return mbLocked; }
    // Puts a texture that holds every region in memory (made or copied, not
    // streamed) on the device when it has no device texture yet: makes the
    // device objects of its description and writes each region. True when
    // it has a device texture afterwards. After the device refused the
    // texture it is not tried again until a later frame uses it, so the
    // refused bytes count once a frame however often it is bound.
    bool UploadHeldRegions();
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
    // Sampled with sRGB conversion: an sRGB texture while the renderer reads
    // them so ("Gamma Correct").
    bool IsReadAsSRGB() const;
    // Binds the texture (null: none) and its sampler word to a stage
    // through the context's per-stage cache: what the stage holds already
    // is not sent again.
    static void BindTexture(GFXPlatformContext& context, int32_t parameter, uint32_t stage,
                            const K3Texture* texture, uint32_t samplerWord);
    // ==== End of the device objects ====

    // Device render targets: makes the texture a render target of the
    // description (render-target usage, depth-stencil usage for the depth
    // formats, default pool); a mip count of 0 or above the chain's length
    // takes the whole chain. False for a zero size, a format the device does
    // not offer, or when the device texture cannot be made; the texture then
    // has none.
    bool CreateRenderTarget(const RenderTargetDesc& desc);
    // Drops the device texture and its accounted bytes; size and mip count
    // stay (a device reset).
    void ReleaseDeviceTexture();
    // A 2D or cube texture.
    d3d9::IDirect3DBaseTexture9* GetDeviceTexture() const { return mDeviceTexture.Get(); }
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
    using DeviceTextureRef = DeviceRef<d3d9::IDirect3DBaseTexture9>;

    // Bit per level on the device.
    uint32_t mUploadedLevels = 0;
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
    // Brings in every stored region: through FinishStreaming once a read
    // into the device texture has started (the loaded count is the device's
    // then), else into memory by LoadPendingRegions.
    void LoadAllRegions();
    // Surfaces loaded at most: the mips less the mip skip, times faces.
    uint32_t GetWantedSurfaces() const;
    const TextureStreamingState& GetStreamingState() const { return mStreaming; }
    // ==== End of streaming ====

private:
    // ==== Description and stored stream (private) ===========================
    int32_t ReadStream(MetaStream& stream, MetaClassDescription* description, MetaMemberDescription* member);
    int32_t WriteStream(MetaStream& stream, MetaClassDescription* description, MetaMemberDescription* member);
    // eMetaOp_Succeed, or eMetaOp_Fail with a message.
    int32_t CheckRegions(MetaStream& stream, const StreamHeader& header) const;
    // Takes the description as given (mip count unclamped); nothing else
    // changes.
    void StoreDescription(const CreateParams& params);
    // Makes every region of the description held and zeroed.
    void HoldZeroedRegions();
    // Copies rows of rowBytes bytes, fromPitch apart, to rows toPitch apart;
    // stops at the first row that either buffer does not hold whole.
    static void CopyRows(std::span<uint8_t> to, uint64_t toPitch, std::span<const uint8_t> from, uint64_t fromPitch,
                         uint32_t rows, uint64_t rowBytes);
    // The header region `index` has in the description: its face and mip,
    // and the stored pitch and size of its rows.
    RegionStreamHeader DescribeRegion(int32_t index) const;

    // ==== Device objects and memory (private) ================================
    GFXMemoryEntry mMemory;
    uint32_t mLastUsedFrame = 0;   // atomic through std::atomic_ref
    uint32_t mLastUsedFence = 0;   // atomic through std::atomic_ref
    DeviceTextureRef mDeviceTexture;
    // Device objects: the texture's surface; one lock at a time.
    DeviceRef<d3d9::IDirect3DSurface9> mDeviceSurface;
    bool mbLocked = false;
    // The last-used frame of the refused upload of the held regions.
    uint32_t mUploadRefusedFrame = 0;
    bool mbUploadRefused = false;

    // ==== Streaming (private) ====
    // The stored pixel data not read yet, set through SetPixelData. The flag
    // says whether it is there, for threads that only ask.
    Ptr<DataStream> mpPixelData;
    bool mbHasPixelData = false;   // atomic through std::atomic_ref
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
    // Lets a read in flight complete without uploading or reading on, and
    // forgets where streaming was: the texture is about to change or go.
    void AbandonStreaming();
    // The lock of the region being uploaded, or read into; declared before
    // the state, whose destructor lets a read in flight complete.
    LockRecord mStreamingLock;
    TextureStreamingState mStreaming;

    // Listeners belong to one texture object: a copy starts without any. A
    // texture that goes calls them as a reset does; last, so that it is still
    // whole when they run.
    struct ResetListeners {
        ResetListeners() = default;
        ResetListeners(const ResetListeners&) {}
        ResetListeners& operator=(const ResetListeners&) { return *this; }
        ~ResetListeners();
        std::unique_ptr<CallbackList> mpList;
        K3Texture* mpOwner = nullptr;
    };
    ResetListeners mResetListeners;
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
