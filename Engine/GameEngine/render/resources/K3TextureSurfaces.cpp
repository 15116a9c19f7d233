// The texture's surfaces as its description lays them out (mip geometry and
// region order), the pixel data it holds in memory, and the whole-texture
// operations: creation, solid colours, toon ramps, move and reset.

#include "GameEngine/render/resources/K3Texture.h"

#include "GameEngine/core/Thread.h"
#include "GameEngine/render/core/RenderFrameContext.h"
#include "GameEngine/render/core/RenderThread.h"
#include "GameEngine/render/core/RendererHelpers.h"
#include "GameEngine/render/resources/TextureFormats.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace {

// The type value is the index into the table below, so rows must keep their places, the unused
// ones included; a new type goes at the end.
struct TextureTypeInfo {
    const char* mpName;
    int32_t mMemoryKind;
};

// By value from 0.
constexpr TextureTypeInfo kTextureTypeInfo[] = {
    {"Unknown", eGFXKind_MiscTexture},
    {"LightMapV0", eGFXKind_LightmapTexture},
    {"BumpMap", eGFXKind_NormalmapTexture},
    {"NormalMap", eGFXKind_NormalmapTexture},
    {"UNUSED0", eGFXKind_MiscTexture},
    {"UNUSED1", eGFXKind_MiscTexture},
    {"SubsurfaceScatteringMapV0", eGFXKind_MiscTexture},
    {"SubsurfaceScatteringMap", eGFXKind_MiscTexture},
    {"DetailMap", eGFXKind_DetailTexture},
    {"StaticShadowMap", eGFXKind_LightmapTexture},
    {"LightmapHDR", eGFXKind_LightmapTexture},
    {"SharpDetailMap", eGFXKind_DetailTexture},
    {"EnvMap", eGFXKind_MiscTexture},
    {"SpecularColorMap", eGFXKind_MiscTexture},
    {"ToonLookupMap", eGFXKind_MiscTexture},
    {"DiffuseColorMap", eGFXKind_DiffuseTexture},
    {"OutlineMap", eGFXKind_MiscTexture},
    {"LightmapHDRScaled", eGFXKind_LightmapTexture},
    {"EmissiveMap", eGFXKind_MiscTexture},
    {"ParticleProperties", eGFXKind_ParticleTexture},
    {"BrushNormalMap", eGFXKind_NormalmapTexture},
    {"UNUSED2", eGFXKind_MiscTexture},
    {"NormalGlossMap", eGFXKind_NormalmapTexture},
    {"LookupMap", eGFXKind_MiscTexture},
    {"AmbientOcclusionMap", eGFXKind_AOTexture},
    {"PrefilteredEnvCubeMap", eGFXKind_MiscTexture},
    {"BrushLookupMap", eGFXKind_MiscTexture},
    {"Vector2Map", eGFXKind_MiscTexture},
    {"NormalDxDyMap", eGFXKind_MiscTexture},
};

// The range comes from the table's size, so an added row is accepted without a change here.
// Negative and too large values give null, for which the two callers have their own fallbacks.
const TextureTypeInfo* FindTextureType(int32_t type) {
    return type >= 0 && type < int32_t(std::size(kTextureTypeInfo)) ? &kTextureTypeInfo[type] : nullptr;
}

// Channels clamped to [0, 1], times 255, truncated; alpha in the top byte.
uint32_t PackTexel(const Color& color) {
    return PackClearColor(color.r, color.g, color.b, color.a);
}

} // namespace

// A type outside the table gets a name of its own, distinct from the "Unknown" of type 0.
const char* GetTextureTypeName(int32_t type) {
    const TextureTypeInfo* const info = FindTextureType(type);
    return info ? info->mpName : "InvalidMap";
}

int32_t GetTextureTypeMemoryKind(int32_t type) {
    const TextureTypeInfo* const info = FindTextureType(type);
    return info ? info->mMemoryKind : int32_t(eGFXKind_MiscTexture);
}

uint32_t K3Texture::GetNaturalMipCount() const {
    return ::GetNaturalMipCount(mSurfaceFormat, mWidth, mHeight);
}

// Sizes are counted in blocks and rows of blocks, not texels, so block-compressed formats and
// plain ones take the same path.
K3Texture::SurfaceGeometry K3Texture::GetSurfaceGeometry(uint32_t mip) const {
    const K3MipSize size = GetMipSize(mWidth, mHeight, mip);
    const K3SurfaceGeometry rows = ::GetSurfaceGeometry(mSurfaceFormat, size.mWidth, size.mHeight);
    SurfaceGeometry geometry;
    geometry.mWidth = size.mWidth;
    geometry.mHeight = size.mHeight;
    geometry.mBlocksAcross = rows.mBlocksAcross;
    geometry.mRows = rows.mBlockRows;
    geometry.mRowBytes = rows.mRowBytes;
    // Rounds the row up to a multiple of 4 bytes: 5 becomes 8, and 8 stays 8. Regions held in
    // memory use this pitch, so it can exceed mRowBytes.
    geometry.mPitch = (geometry.mRowBytes + 3) & ~uint64_t(3);
    return geometry;
}

// Regions run from the smallest mip to the largest, with the faces of a mip side by side. With 4
// mips and 6 faces, face 0 of mip 3 is region 0 and face 2 of mip 0 is region 3 * 6 + 2 = 20. Out
// of range gives -1.
int32_t K3Texture::GetRegionIndex(int32_t face, int32_t mip) const {
    const int32_t faces = GetFaceCount();
    if (face < 0 || face >= faces || mip < 0 || uint32_t(mip) >= mNumMipLevels)
        return -1;
    return (int32_t(mNumMipLevels) - 1 - mip) * faces + face;
}

// Regions are packed without gaps, so the start is the sum of the sizes before it. An index that
// is not held, including the -1 of GetRegionIndex, gives an empty span, so callers can pass that
// result straight in.
std::span<uint8_t> K3Texture::GetRegionData(int32_t region) {
    if (region < 0 || region >= mRegionsHeld || size_t(region) >= mRegionHeaders.size())
        return {};
    size_t start = 0;
    for (int32_t i = 0; i < region; ++i)
        start += size_t(mRegionHeaders[size_t(i)].mDataSize);
    const size_t size = size_t(mRegionHeaders[size_t(region)].mDataSize);
    if (start + size > mSurfaceData.size())
        return {};
    return {mSurfaceData.data() + start, size};
}

// The cast is harmless because the other overload modifies nothing; the span returned here is
// read-only again.
std::span<const uint8_t> K3Texture::GetRegionData(int32_t region) const {
    return const_cast<K3Texture*>(this)->GetRegionData(region);
}

// The inverse of GetRegionIndex: with 4 mips and 6 faces, region 20 is mip 4 - 1 - 20 / 6 = 0 and
// face 20 % 6 = 2.
K3Texture::RegionStreamHeader K3Texture::DescribeRegion(int32_t index) const {
    const int32_t faces = GetFaceCount();
    RegionStreamHeader region;
    region.mMipIndex = int32_t(mNumMipLevels) - 1 - index / faces;
    region.mFaceIndex = index % faces;
    const SurfaceGeometry geometry = GetSurfaceGeometry(uint32_t(std::max(region.mMipIndex, 0)));
    // The header's fields are signed 32-bit, so larger values are capped rather than wrapped to
    // negative.
    region.mPitch = int32_t(std::min<uint64_t>(geometry.mPitch, INT32_MAX));
    region.mDataSize = int32_t(std::min<uint64_t>(geometry.mPitch * geometry.mRows, INT32_MAX));
    return region;
}

// Copies rows between buffers of different pitch and stops at the first row that does not fit
// either one. Rows already copied stay, and the caller is not told.
void K3Texture::CopyRows(std::span<uint8_t> to, uint64_t toPitch, std::span<const uint8_t> from, uint64_t fromPitch,
                         uint32_t rows, uint64_t rowBytes) {
    if (rowBytes == 0)
        return;
    for (uint64_t row = 0; row < rows; ++row) {
        const uint64_t source = row * fromPitch;
        const uint64_t target = row * toPitch;
        // The last row needs its full pitch as well: 3 rows of 5 bytes at a pitch of 8 take 24
        // bytes, so a buffer of 21 loses the third. An empty source fails here on the first row.
        if (source + std::max(fromPitch, rowBytes) > from.size() || target + std::max(toPitch, rowBytes) > to.size())
            return;
        std::memcpy(to.data() + target, from.data() + source, size_t(rowBytes));
    }
}

// Lays out memory for the whole texture from its description, which must be set before the call.
// Any earlier contents and stream are dropped.
void K3Texture::HoldZeroedRegions() {
    const int32_t count = int32_t(GetSurfaceCount());
    mRegionHeaders.assign(size_t(count), RegionStreamHeader());
    uint64_t total = 0;
    for (int32_t index = 0; index < count; ++index) {
        mRegionHeaders[size_t(index)] = DescribeRegion(index);
        total += uint64_t(mRegionHeaders[size_t(index)].mDataSize);
    }
    mSurfaceData.assign(size_t(total), 0);
    mRegionsHeld = count;
    SetPixelData(nullptr);
    mPixelDataConsumed = 0;
    mNumMipLevelsAllocated = mNumMipLevels;
    // With everything counted as loaded, a streaming request up to this count returns at once.
    mNumSurfacesRequested = mNumSurfacesRequired = mNumSurfacesLoaded = uint32_t(count);
    mUploadedLevels = GetLevelMask(mNumMipLevels);
}

// Takes the mip count as given, even 0 or one too large; Create corrects it afterwards.
void K3Texture::StoreDescription(const CreateParams& params) {
    mTextureLayout = params.mLayout;
    mSurfaceFormat = params.mSurfaceFormat;
    mSurfaceGamma = params.mSurfaceGamma;
    mResourceUsage = params.mResourceUsage;
    mCreationMode = params.mCreationMode;
    mWidth = params.mWidth;
    mHeight = params.mHeight;
    mNumMipLevels = params.mMipCount;
}

bool K3Texture::Create(const CreateParams& params) {
    // Tested before anything is stored, so a rejected call leaves the texture as it was.
    if (params.mWidth == 0 || params.mHeight == 0 || GetFormatInfo(params.mSurfaceFormat).mBitsPerBlock == 0)
        return false;
    // Has to come first, because GetNaturalMipCount reads the stored format and size.
    StoreDescription(params);
    const uint32_t natural = GetNaturalMipCount();
    // 0 asks for the full chain, and so does a count beyond it: with a natural count of 9, both 0
    // and 12 give 9 while 4 stays 4.
    mNumMipLevels = params.mMipCount == 0 || params.mMipCount > natural ? natural : params.mMipCount;
    SetMemoryCategory(params.mResourceUsage == kUsageRenderTarget ? eGFXKind_RenderTarget : eGFXKind_MiscTexture);
    HoldZeroedRegions();
    return true;
}

// One ARGB8 texel makes one region of 4 bytes, which the packed colour fills exactly.
void K3Texture::CreateSolidColor(const Color& color) {
    CreateParams params;
    params.mSurfaceFormat = eSurface_ARGB8;
    params.mWidth = params.mHeight = params.mMipCount = 1;
    Create(params);
    const uint32_t texel = PackTexel(color);
    std::memcpy(GetRegionData(0).data(), &texel, 4);
    mAlphaMode = eTxNoAlpha;
    mColorMode = eTxColorFull;
}

// Fills a single row with runs of equal colour, going from the first colour towards the last.
// Fewer than 1 step counts as 1.
void K3Texture::CreateToonGradient(const Color& first, const Color& last, int32_t steps) {
    const int32_t count = std::max(steps, 1);
    CreateParams params;
    params.mSurfaceFormat = eSurface_ARGB8;
    params.mWidth = uint16_t(kToonWidth);
    params.mHeight = params.mMipCount = 1;
    Create(params);
    // Going from first to last takes one addition less than there are steps: 4 steps divide the
    // difference by 3. A single step divides by 1 to avoid 0.
    const float divisor = count > 1 ? float(count - 1) : 1.0f;
    const Color step((last.r - first.r) / divisor, (last.g - first.g) / divisor, (last.b - first.b) / divisor,
                     (last.a - first.a) / divisor);
    // Rounded up so that there are no more runs than steps. If the width were 256, 3 steps would
    // give runs of 86, 86 and 84 texels.
    const uint32_t run = (kToonWidth + uint32_t(count) - 1) / uint32_t(count);
    uint8_t* const texels = GetRegionData(0).data();
    Color color = first;
    for (uint32_t x = 0; x < kToonWidth; ++x) {
        const uint32_t texel = PackTexel(color);
        std::memcpy(texels + 4 * x, &texel, 4);
        if ((x + 1) % run == 0)
            color = Color(color.r + step.r, color.g + step.g, color.b + step.b, color.a + step.a);
    }
    mType = eTxToonLookup;
    mAlphaMode = eTxNoAlpha;
    mColorMode = eTxColorFull;
    // One step's share of the width plus 1/256: 4 steps give 0.25 + 0.0039, about 0.254.
    mToonGradientCutoff = 1.0f / float(count) + 1.0f / 256.0f;
}

// Recreates this texture from the source's description and copies the regions the source holds in
// memory. A format of -1 keeps the source's format, and a negative maxMips keeps its mips.
bool K3Texture::CopyFrom(const K3Texture& source, int32_t format, int32_t maxMips) {
    if (&source == this)
        return true;
    CreateParams params;
    params.mLayout = source.mTextureLayout;
    params.mSurfaceFormat = format == -1 ? source.mSurfaceFormat : format;
    params.mSurfaceGamma = source.mSurfaceGamma;
    params.mResourceUsage = source.mResourceUsage;
    params.mWidth = uint16_t(std::min<uint32_t>(source.mWidth, UINT16_MAX));
    params.mHeight = uint16_t(std::min<uint32_t>(source.mHeight, UINT16_MAX));
    const uint32_t mips = maxMips < 0 ? source.mNumMipLevels : std::min(uint32_t(maxMips), source.mNumMipLevels);
    params.mMipCount = uint16_t(std::min<uint32_t>(mips, UINT16_MAX));
    // A count of 0 is refused here because Create would take it as a request for the full chain.
    if (params.mMipCount == 0 || !Create(params))
        return false;
    // L8 and A8 count as the same layout, so texels can go from one to the other byte for byte.
    const auto layoutOf = [](int32_t f) { return f == eSurface_L8 ? int32_t(eSurface_A8) : f; };
    if (layoutOf(mSurfaceFormat) == layoutOf(source.mSurfaceFormat)) {
        for (int32_t face = 0; face < GetFaceCount(); ++face) {
            for (uint32_t mip = 0; mip < mNumMipLevels; ++mip) {
                const std::span<const uint8_t> from = source.GetRegionData(source.GetRegionIndex(face, int32_t(mip)));
                // The two textures need separate indices because regions count from the smallest
                // mip. With one face, 5 mips in the source and 3 here, mip 0 is region 4 there and
                // region 2 here.
                const int32_t target = GetRegionIndex(face, int32_t(mip));
                const std::span<uint8_t> to = GetRegionData(target);
                // The header is read only when the region was found, since a failed lookup has no
                // valid index.
                const uint64_t fromPitch = from.empty() ? 0 : uint64_t(source.mRegionHeaders[size_t(
                                                                  source.GetRegionIndex(face, int32_t(mip)))].mPitch);
                const SurfaceGeometry geometry = GetSurfaceGeometry(mip);
                CopyRows(to, geometry.mPitch, from, fromPitch, geometry.mRows, geometry.mRowBytes);
            }
        }
    }
    mName = source.mName;
    mType = source.mType;
    mSwizzle = source.mSwizzle;
    mSpecularGlossExponent = source.mSpecularGlossExponent;
    mHDRLightmapScale = source.mHDRLightmapScale;
    mAlphaMode = source.mAlphaMode;
    mColorMode = source.mColorMode;
    mSamplerState = source.mSamplerState;
    return true;
}

bool K3Texture::SetSurfaceFormat(int32_t format) {
    if (format == mSurfaceFormat)
        return true;
    // A temporary takes the converted copy because CopyFrom returns at once when source and target
    // are the same texture.
    K3Texture converted;
    converted.CopyFrom(*this, format, -1);
    MoveFrom(converted);
    return true;
}

// Moves the description, storage and streaming counts. Name, type, swizzle and the alpha and
// colour modes are not moved, so this texture keeps its own; SetSurfaceFormat builds on that.
void K3Texture::MoveFrom(K3Texture& other) {
    if (&other == this)
        return;
    // Reads in flight of either would land in the wrong device objects.
    AbandonStreaming();
    other.AbandonStreaming();
    // The device objects and the bytes they account for come along.
    SwapDeviceObjects(other);
    mWidth = other.mWidth;
    mHeight = other.mHeight;
    mNumMipLevels = other.mNumMipLevels;
    mResourceUsage = other.mResourceUsage;
    mTextureLayout = other.mTextureLayout;
    mSurfaceFormat = other.mSurfaceFormat;
    mSurfaceGamma = other.mSurfaceGamma;
    mNumMipLevelsAllocated = other.mNumMipLevelsAllocated;
    mNumSurfacesRequested = other.mNumSurfacesRequested;
    mNumSurfacesRequired = other.mNumSurfacesRequired;
    mNumSurfacesLoaded = other.mNumSurfacesLoaded;
    mRegionHeaders = std::move(other.mRegionHeaders);
    mSurfaceData = std::move(other.mSurfaceData);
    mRegionsHeld = other.mRegionsHeld;
    mUploadedLevels = other.mUploadedLevels;
    // The stream is not taken over, so this texture holds what was loaded and reads no further.
    SetPixelData(nullptr);
    mPixelDataConsumed = 0;
    // After the swap the other texture has this one's former device objects, and its Reset
    // releases them.
    other.Reset();
}

// The list is made on first use, so a texture nobody listens to carries no list. The owner is
// stored with it for the destructor of ResetListeners, which has no other way to the texture.
CallbackList& K3Texture::GetResetListeners() {
    if (!mResetListeners.mpList) {
        mResetListeners.mpList = std::make_unique<CallbackList>();
        mResetListeners.mpOwner = this;
    }
    return *mResetListeners.mpList;
}

K3Texture::~K3Texture() {
    CancelQueuedUploads();
}

// Takes this texture out of the current frame's queued uploads. It does nothing off the main
// thread or when there is no current frame.
void K3Texture::CancelQueuedUploads() {
    if (!Thread::IsMainThread())
        return;
    if (RenderFrameContext* const frame = GetCurrentRenderFrame())
        frame->CancelUploads(this);
}

// Runs as a member's destructor, after the body of ~K3Texture. Listeners get the owner's address
// while the texture is already being taken apart.
K3Texture::ResetListeners::~ResetListeners() {
    if (mpList && !mpList->IsEmpty())
        mpList->Call(mpOwner, GetMetaClassDescription<K3Texture>());
}

void K3Texture::CallResetListeners() {
    if (mResetListeners.mpList)
        mResetListeners.mpList->Call(this, GetMetaClassDescription<K3Texture>());
}

// Listeners are called first, while the texture still has its contents and description.
void K3Texture::Reset() {
    CallResetListeners();
    // A read in flight writes into the device objects released below.
    AbandonStreaming();
    ReleaseDeviceObjects();
    mAuxiliaryData.clear();
    mRegionHeaders.clear();
    mSurfaceData.clear();
    mRegionsHeld = 0;
    // Needed although streaming was abandoned above: with no read in flight, AbandonStreaming
    // leaves the stream in place.
    SetPixelData(nullptr);
    mPixelDataConsumed = 0;
    mUploadedLevels = 0;
    mNumMipLevelsAllocated = mNumSurfacesRequested = mNumSurfacesRequired = mNumSurfacesLoaded = 0;
    mWidth = mHeight = mNumMipLevels = 0;
    mType = eTxUnknown;
    mSurfaceFormat = eSurface_Unknown;
    mSwizzle = RenderSwizzleParams();
}
