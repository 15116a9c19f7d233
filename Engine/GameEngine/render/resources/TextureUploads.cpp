/*
 * Serves the renderer's texture upload calls by forwarding them to K3Texture and TextureStreaming.
 * A mip request goes first to the texture and is then kept by TextureStreaming; the first call for
 * a new frame number continues the kept requests. The K3Texture methods further down report levels
 * as bit masks, with bit 0 for level 0.
 */
#include "GameEngine/core/Service.h"
#include "GameEngine/render/core/RenderFrameContext.h"
#include "GameEngine/render/core/TextureUploadService.h"
#include "GameEngine/render/resources/K3Texture.h"
#include "GameEngine/render/resources/TextureStreaming.h"

#include <algorithm>
#include <limits>

namespace {

class TextureUploads final : public TextureUploadService {
public:
    bool NeedsUpload(const K3Texture& texture) override { return texture.IsStreaming() && !texture.IsEmpty(); }
    void SetLastUsedFrame(K3Texture& texture, uint32_t frame) override {
        texture.SetLastUsedFrame(frame);
    }
    bool RequestMips(K3Texture& texture, int32_t kind, float mipCount) override {
        bool bGrown = true;
        if (kind == RenderFrameContext::eTexture_MipsSoft) {
            bGrown = texture.RequestMipsSoft(mipCount);
        } else {
            // Soft requests skip this mark. A kind that is neither soft nor eTexture_Mips asks for
            // all levels.
            texture.MarkRequested();
            bGrown = kind == RenderFrameContext::eTexture_Mips ? texture.RequestMips(mipCount) : texture.RequireAll();
        }
        TextureStreaming::KeepRequest(texture, kind);
        return bGrown;
    }
    void BeginFrameRequests(int32_t frameNumber) override {
        // The overlay frame and retries process the same frame number again.
        if (frameNumber == mLastFrameNumber)
            return;
        mLastFrameNumber = frameNumber;
        TextureStreaming::ContinueKeptRequests();
    }
    void CreateToonLookupTexture(K3Texture& texture, const Color& start, const Color& end,
                                 int32_t bandCount) override {
        texture.CreateToonGradient(start, end, bandCount);
    }

private:
    // The lowest value, so that a first frame numbered 0 still counts as new.
    int32_t mLastFrameNumber = std::numeric_limits<int32_t>::min();
};

TextureUploads gTextureUploads;

} // namespace

uint32_t K3Texture::GetLevelMask(uint32_t levelCount) {
    // Shifting a 32-bit value by 32 is undefined, hence the separate case; 5 levels give 0x1F.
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
    // The division drops a mip with only some faces held: 13 regions over 6 faces make 2 mips. The
    // cap keeps the subtraction below from wrapping.
    const uint32_t heldMips = std::min(uint32_t(mRegionsHeld / GetFaceCount()), mNumMipLevels);
    // Held mips count from the highest level number down: with 10 levels and 4 held, 0x3FF without
    // 0x3F leaves 0x3C0, levels 6 to 9.
    return all & ~GetLevelMask(mNumMipLevels - heldMips);
}

void InstallTextureUploadService() {
    Service<TextureUploadService>::Install(gTextureUploads);
}

void RemoveTextureUploadService() {
    Service<TextureUploadService>::Remove(gTextureUploads);
}
