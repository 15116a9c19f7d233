#include "GameEngine/core/Service.h"
#include "GameEngine/render/core/TextureUploadService.h"
#include "GameEngine/render/resources/K3Texture.h"

#include <algorithm>
#include <cmath>

namespace {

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
        texture.CreateToonGradient(start, end, bandCount);
    }
};

TextureUploads gTextureUploads;

} // namespace

uint32_t K3Texture::GetLevelMask(uint32_t levelCount) {
    return levelCount >= 32 ? ~0u : (1u << levelCount) - 1;
}

bool K3Texture::IsCompletelyUploaded() const {
    const uint32_t all = GetLevelMask(mNumMipLevels);
    return (mUploadedLevels & all) == all;
}

uint32_t K3Texture::GetHeldLevelMask() const {
    const uint32_t all = GetLevelMask(mNumMipLevels);
    // Nothing stored: nothing to wait for.
    if (mRegionHeaders.empty())
        return all;
    const uint32_t heldMips = std::min(uint32_t(mRegionsHeld / GetFaceCount()), mNumMipLevels);
    return all & ~GetLevelMask(mNumMipLevels - heldMips);
}

bool K3Texture::UploadFirstLevels(float count) {
    LoadPendingRegions();
    const long levels = std::lround(count);
    mUploadedLevels |= GetLevelMask(uint32_t(std::clamp<long>(levels, 0, long(mNumMipLevels)))) & GetHeldLevelMask();
    return true;
}

bool K3Texture::UploadLevel(float level) {
    LoadPendingRegions();
    const long index = std::lround(level);
    if (index >= 0 && index < long(mNumMipLevels) && index < 32)
        mUploadedLevels |= (1u << index) & GetHeldLevelMask();
    return true;
}

bool K3Texture::UploadAll() {
    LoadPendingRegions();
    mUploadedLevels |= GetHeldLevelMask();
    return true;
}

void InstallTextureUploadService() {
    Service<TextureUploadService>::Install(gTextureUploads);
}

void RemoveTextureUploadService() {
    Service<TextureUploadService>::Remove(gTextureUploads);
}
