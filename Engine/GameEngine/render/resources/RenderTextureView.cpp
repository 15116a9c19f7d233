/*
 * Resets a view and points its first colour slot at one mip level of a texture, or leaves it empty
 * for a null texture.
 */
#include "GameEngine/render/core/RenderDevice.h"
#include "GameEngine/render/resources/K3Texture.h"

#include <algorithm>

namespace {

// An extent of 5 at level 3 shifts to 0 and is raised to 1. Shifting 32 bits by 32 or more is
// undefined, hence the range test.
int32_t MipExtent(uint32_t extent, int32_t mipLevel) {
    // A negative level reads as level 0; past 31 halvings every extent is 1.
    const uint32_t shifted = mipLevel <= 0 ? extent : mipLevel >= 32 ? 0 : extent >> mipLevel;
    return int32_t(std::max<uint32_t>(shifted, 1));
}

} // namespace

RenderTextureView& RenderTextureView::Init(K3Texture* texture, int32_t mipLevel) {
    *this = RenderTextureView();
    if (texture) {
        mColor[0].mpTexture = texture;
        mColor[0].mMipLevel = mipLevel;
        mWidth = MipExtent(texture->mWidth, mipLevel);
        mHeight = MipExtent(texture->mHeight, mipLevel);
    }
    return *this;
}
