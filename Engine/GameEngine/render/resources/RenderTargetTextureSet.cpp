/*
 * Collects the colour and depth textures of a pass and grows the covered size as each one is set.
 */
#include "GameEngine/render/resources/RenderTargetTextureSet.h"

#include "GameEngine/render/resources/K3Texture.h"

// A 20 by 3 texture at level 2 goes through 10 by 1 to 5 by 1. A negative level runs no step and
// gives the full size.
void GetMipLevelSize(const K3Texture& texture, int32_t mipLevel, int32_t& width, int32_t& height) {
    width = int32_t(texture.mWidth);
    height = int32_t(texture.mHeight);
    for (int32_t level = 0; level < mipLevel; ++level) {
        width = width / 2 < 1 ? 1 : width / 2;
        height = height / 2 < 1 ? 1 : height / 2;
    }
}

RenderTargetTextureSet::RenderTargetTextureSet(K3Texture* texture, int32_t mipLevel) {
    SetColorTarget(texture, 0, mipLevel);
}

bool RenderTargetTextureSet::SetColorTarget(K3Texture* texture, int32_t index, int32_t mipLevel) {
    if (index < 0 || index >= kColorCount)
        return false;
    // A null texture clears the slot but leaves the covered size as it was, since Cover only
    // raises it.
    mColor[index] = {texture, mipLevel};
    if (texture) {
        int32_t width = 0;
        int32_t height = 0;
        GetMipLevelSize(*texture, mipLevel, width, height);
        Cover(width, height);
    }
    return true;
}

void RenderTargetTextureSet::SetDepthTarget(K3Texture* texture) {
    mpDepthTexture = texture;
    if (texture)
        Cover(int32_t(texture->mWidth), int32_t(texture->mHeight));
}

void RenderTargetTextureSet::Cover(int32_t width, int32_t height) {
    if (width > mWidth)
        mWidth = width;
    if (height > mHeight)
        mHeight = height;
}
