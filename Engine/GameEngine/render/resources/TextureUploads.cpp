#include "GameEngine/core/Service.h"
#include "GameEngine/render/core/RendererHelpers.h"
#include "GameEngine/render/core/TextureUploadService.h"
#include "GameEngine/render/resources/K3Texture.h"

#include <algorithm>
#include <cmath>

namespace {

uint32_t AllLevels(uint32_t mipCount) {
    return mipCount >= 32 ? ~0u : (1u << mipCount) - 1;
}

// Texels are ARGB words, packed as the device packs colours.
uint32_t ToARGB(const Color& color) {
    return PackClearColor(color.r, color.g, color.b, color.a);
}

class TextureUploads final : public TextureUploadService {
public:
    bool NeedsUpload(const K3Texture& texture) override {
        return texture.IsValid() && !texture.IsCompletelyUploaded();
    }
    bool IsReady(const K3Texture& texture) override { return texture.IsValid(); }
    bool HasPendingCallbacks(const K3Texture& texture) override { return texture.mPendingCallbacks > 0; }
    void SetLastUsedFrame(K3Texture& texture, uint32_t frame) override {
        texture.SetLastUsedFrame(frame);
    }
    bool UploadFirstLevels(K3Texture& texture, float count) override { return texture.UploadFirstLevels(count); }
    bool UploadLevel(K3Texture& texture, float level) override { return texture.UploadLevel(level); }
    bool UploadAll(K3Texture& texture) override { return texture.UploadAll(); }
    void StampUploadPass(K3Texture& texture, uint32_t pass) override { texture.StampUploadPass(pass); }
    void FinishPartialUpload(K3Texture& texture) override { texture.FinishPartialUpload(); }
    void CreateToonLookupTexture(K3Texture& texture, const Color& start, const Color& end,
                                 int32_t bandCount) override {
        texture.CreateToonLookupTexture(start, end, bandCount);
    }
};

TextureUploads gTextureUploads;

} // namespace

bool K3Texture::IsCompletelyUploaded() const {
    const uint32_t all = AllLevels(mNumMipLevels);
    return (mUploadedLevels & all) == all;
}

bool K3Texture::UploadFirstLevels(float count) {
    const long levels = std::lround(count);
    mUploadedLevels |= AllLevels(uint32_t(std::clamp<long>(levels, 0, long(mNumMipLevels))));
    return true;
}

bool K3Texture::UploadLevel(float level) {
    const long index = std::lround(level);
    if (index >= 0 && index < long(mNumMipLevels) && index < 32)
        mUploadedLevels |= 1u << index;
    return true;
}

bool K3Texture::UploadAll() {
    mUploadedLevels |= AllLevels(mNumMipLevels);
    return true;
}

void K3Texture::CreateToonLookupTexture(const Color& start, const Color& end, int32_t bandCount) {
    const int32_t bands = std::max(bandCount, 1);
    const uint32_t bandWidth = (kToonWidth + uint32_t(bands) - 1) / uint32_t(bands);
    Color step;
    if (bands > 1) {
        const float divisor = float(bands - 1);
        step = Color((end.r - start.r) / divisor, (end.g - start.g) / divisor, (end.b - start.b) / divisor,
                     (end.a - start.a) / divisor);
    }
    mTexels.assign(kToonWidth, 0);
    Color color = start;
    for (uint32_t x = 0; x < kToonWidth; ++x) {
        if (x > 0 && x % bandWidth == 0)
            color = Color(color.r + step.r, color.g + step.g, color.b + step.b, color.a + step.a);
        mTexels[x] = ToARGB(color);
    }
    mWidth = kToonWidth;
    mHeight = 1;
    mSurfaceFormat = eSurface_ARGB8;
    mNumMipLevels = 1;
    mUploadedLevels = 1;
    mType = kToonLookupType;
    mAlphaMode = eTxNoAlpha;
    mColorMode = eTxColorFull;
    mToonGradientCutoff = 1.0f / float(bands) + 1.0f / 256.0f;
}

void K3Texture::CreateSolidColorTexture(const Color& color) {
    mTexels.assign(1, ToARGB(color));
    mSurfaceFormat = eSurface_ARGB8;
    mWidth = 1;
    mHeight = 1;
    mNumMipLevels = 1;
    mUploadedLevels = 1;
}

void InstallTextureUploadService() {
    Service<TextureUploadService>::Install(gTextureUploads);
}

void RemoveTextureUploadService() {
    Service<TextureUploadService>::Remove(gTextureUploads);
}
