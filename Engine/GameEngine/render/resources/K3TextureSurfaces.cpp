// The texture's surfaces as its description lays them out (mip geometry and
// region order), the pixel data it holds in memory, and the whole-texture
// operations: creation, solid colours, toon ramps, move and reset.

#include "GameEngine/render/resources/K3Texture.h"

#include "GameEngine/render/core/RendererHelpers.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace {

// Pixels of a block and bits it takes.
struct FormatBlock {
    uint32_t mWidth;
    uint32_t mHeight;
    uint32_t mBits;
};

FormatBlock GetFormatBlock(int32_t format) {
    switch (format) {
    case 0: case 5: case 7: case 33: case 35: case 38: case 49: case 51: case 52: case 128:
        return {1, 1, 32};
    case 1: case 8: case 34: case 36:
        return {1, 1, 64};
    case 2: case 3: case 4: case 6: case 18: case 19: case 32: case 48: case 50:
        return {1, 1, 16};
    case 16: case 17:
        return {1, 1, 8};
    case 37:
        return {1, 1, 128};
    case 64: case 67: case 69: case 96: case 112: case 113: case 114: case 81: case 83:
        return {4, 4, 64};
    case 65: case 66: case 68: case 70: case 71: case 97: case 98: case 115:
        return {4, 4, 128};
    // Four pixels wide and eight high.
    case 80: case 82:
        return {4, 8, 64};
    default:
        return {1, 1, 0};
    }
}

struct TextureTypeInfo {
    const char* mpName;
    int32_t mMemoryKind;
};

// By value from 0; kinds 3 to 8 are the normal-map, lightmap, detail, AO,
// font and particle kinds of the device statistics.
constexpr TextureTypeInfo kTextureTypeInfo[] = {
    {"Unknown", eGFXKind_MiscTexture},
    {"LightMapV0", 4},
    {"BumpMap", 3},
    {"NormalMap", 3},
    {"UNUSED0", eGFXKind_MiscTexture},
    {"UNUSED1", eGFXKind_MiscTexture},
    {"SubsurfaceScatteringMapV0", eGFXKind_MiscTexture},
    {"SubsurfaceScatteringMap", eGFXKind_MiscTexture},
    {"DetailMap", 5},
    {"StaticShadowMap", 4},
    {"LightmapHDR", 4},
    {"SharpDetailMap", 5},
    {"EnvMap", eGFXKind_MiscTexture},
    {"SpecularColorMap", eGFXKind_MiscTexture},
    {"ToonLookupMap", eGFXKind_MiscTexture},
    {"DiffuseColorMap", eGFXKind_DiffuseTexture},
    {"OutlineMap", eGFXKind_MiscTexture},
    {"LightmapHDRScaled", 4},
    {"EmissiveMap", eGFXKind_MiscTexture},
    {"ParticleProperties", 8},
    {"BrushNormalMap", 3},
    {"UNUSED2", eGFXKind_MiscTexture},
    {"NormalGlossMap", 3},
    {"LookupMap", eGFXKind_MiscTexture},
    {"AmbientOcclusionMap", 6},
    {"PrefilteredEnvCubeMap", eGFXKind_MiscTexture},
    {"BrushLookupMap", eGFXKind_MiscTexture},
    {"Vector2Map", eGFXKind_MiscTexture},
    {"NormalDxDyMap", eGFXKind_MiscTexture},
};

const TextureTypeInfo* FindTextureType(int32_t type) {
    return type >= 0 && type < int32_t(std::size(kTextureTypeInfo)) ? &kTextureTypeInfo[type] : nullptr;
}

// Channels clamped to [0, 1], times 255, truncated; alpha in the top byte.
uint32_t PackTexel(const Color& color) {
    return PackClearColor(color.r, color.g, color.b, color.a);
}

} // namespace

const char* GetTextureTypeName(int32_t type) {
    const TextureTypeInfo* const info = FindTextureType(type);
    return info ? info->mpName : "InvalidMap";
}

int32_t GetTextureTypeMemoryKind(int32_t type) {
    const TextureTypeInfo* const info = FindTextureType(type);
    return info ? info->mMemoryKind : int32_t(eGFXKind_MiscTexture);
}

uint32_t K3Texture::GetNaturalMipCount() const {
    const FormatBlock block = GetFormatBlock(mSurfaceFormat);
    uint32_t count = 1;
    for (uint32_t w = mWidth / 2, h = mHeight / 2; w >= block.mWidth && h >= block.mHeight; w /= 2, h /= 2)
        ++count;
    return count;
}

K3Texture::SurfaceGeometry K3Texture::GetSurfaceGeometry(uint32_t mip) const {
    const FormatBlock block = GetFormatBlock(mSurfaceFormat);
    SurfaceGeometry geometry;
    geometry.mWidth = std::max<uint32_t>(mip >= 32 ? 0 : mWidth >> mip, 1);
    geometry.mHeight = std::max<uint32_t>(mip >= 32 ? 0 : mHeight >> mip, 1);
    geometry.mBlocksAcross = (geometry.mWidth + block.mWidth - 1) / block.mWidth;
    geometry.mRows = (geometry.mHeight + block.mHeight - 1) / block.mHeight;
    geometry.mRowBytes = (uint64_t(block.mBits) * geometry.mBlocksAcross + 7) / 8;
    geometry.mPitch = (geometry.mRowBytes + 3) & ~uint64_t(3);
    return geometry;
}

int32_t K3Texture::GetRegionIndex(int32_t face, int32_t mip) const {
    const int32_t faces = GetFaceCount();
    if (face < 0 || face >= faces || mip < 0 || uint32_t(mip) >= mNumMipLevels)
        return -1;
    return (int32_t(mNumMipLevels) - 1 - mip) * faces + face;
}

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

std::span<const uint8_t> K3Texture::GetRegionData(int32_t region) const {
    return const_cast<K3Texture*>(this)->GetRegionData(region);
}

void K3Texture::HoldZeroedRegions() {
    const int32_t faces = GetFaceCount();
    const int32_t count = int32_t(GetSurfaceCount());
    mRegionHeaders.assign(size_t(count), RegionStreamHeader());
    uint64_t total = 0;
    for (int32_t index = 0; index < count; ++index) {
        RegionStreamHeader& region = mRegionHeaders[size_t(index)];
        region.mMipIndex = int32_t(mNumMipLevels) - 1 - index / faces;
        region.mFaceIndex = index % faces;
        const SurfaceGeometry geometry = GetSurfaceGeometry(uint32_t(region.mMipIndex));
        region.mPitch = int32_t(geometry.mPitch);
        region.mDataSize = int32_t(geometry.mPitch * geometry.mRows);
        total += uint64_t(region.mDataSize);
    }
    mSurfaceData.assign(size_t(total), 0);
    mRegionsHeld = count;
    mpPixelData = nullptr;
    mPixelDataConsumed = 0;
    mNumMipLevelsAllocated = mNumMipLevels;
    mNumSurfacesRequested = mNumSurfacesRequired = mNumSurfacesLoaded = uint32_t(count);
    mUploadedLevels = GetLevelMask(mNumMipLevels);
}

bool K3Texture::Create(const CreateParams& params) {
    if (params.mWidth == 0 || params.mHeight == 0 || GetFormatBlock(params.mSurfaceFormat).mBits == 0)
        return false;
    mTextureLayout = params.mLayout;
    mSurfaceFormat = params.mSurfaceFormat;
    mSurfaceGamma = params.mSurfaceGamma;
    mResourceUsage = params.mResourceUsage;
    mCreationMode = params.mCreationMode;
    mWidth = params.mWidth;
    mHeight = params.mHeight;
    const uint32_t natural = GetNaturalMipCount();
    mNumMipLevels = params.mMipCount == 0 || params.mMipCount > natural ? natural : params.mMipCount;
    SetMemoryCategory(params.mResourceUsage == 3 ? eGFXKind_RenderTarget : eGFXKind_MiscTexture);
    HoldZeroedRegions();
    return true;
}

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

void K3Texture::CreateToonGradient(const Color& first, const Color& last, int32_t steps) {
    const int32_t count = std::max(steps, 1);
    CreateParams params;
    params.mSurfaceFormat = eSurface_ARGB8;
    params.mWidth = uint16_t(kToonWidth);
    params.mHeight = params.mMipCount = 1;
    Create(params);
    const float divisor = count > 1 ? float(count - 1) : 1.0f;
    const Color step((last.r - first.r) / divisor, (last.g - first.g) / divisor, (last.b - first.b) / divisor,
                     (last.a - first.a) / divisor);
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
    mToonGradientCutoff = 1.0f / float(count) + 1.0f / 256.0f;
}

void K3Texture::MoveFrom(K3Texture& other) {
    if (&other == this)
        return;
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
    mpPixelData = nullptr;
    mPixelDataConsumed = 0;
    other.Reset();
}

void K3Texture::Reset() {
    mAuxiliaryData.clear();
    mRegionHeaders.clear();
    mSurfaceData.clear();
    mRegionsHeld = 0;
    mpPixelData = nullptr;
    mPixelDataConsumed = 0;
    mUploadedLevels = 0;
    mNumMipLevelsAllocated = mNumSurfacesRequested = mNumSurfacesRequired = mNumSurfacesLoaded = 0;
    mWidth = mHeight = mNumMipLevels = 0;
    mType = eTxUnknown;
    mSurfaceFormat = eSurface_Unknown;
    mSwizzle = RenderSwizzleParams();
}
