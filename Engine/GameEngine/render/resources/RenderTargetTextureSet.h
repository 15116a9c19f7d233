#pragma once

// The targets of a pass resolved to textures, with the size they cover: the
// largest width and height of any target set, never lowered. The set refers
// to its textures without owning them.

#include <cstdint>

class K3Texture;

// The size of a mip level: each level halves both sides, a side below 1
// becomes 1; level 0 is the texture's own size.
void GetMipLevelSize(const K3Texture& texture, int32_t mipLevel, int32_t& width, int32_t& height);

struct RenderTargetTextureSet {
    static constexpr int32_t kColorCount = 4;
    struct ColorTarget {
        K3Texture* mpTexture = nullptr;
        int32_t mMipLevel = 0;
    };
    ColorTarget mColor[kColorCount];
    K3Texture* mpDepthTexture = nullptr;
    int32_t mWidth = 0;
    int32_t mHeight = 0;

    RenderTargetTextureSet() = default;
    // Colour target 0 with the size of its level; empty with no texture.
    RenderTargetTextureSet(K3Texture* texture, int32_t mipLevel);
    // False, changing nothing, for an index outside 0 to 3.
    bool SetColorTarget(K3Texture* texture, int32_t index, int32_t mipLevel);
    void SetDepthTarget(K3Texture* texture);

private:
    void Cover(int32_t width, int32_t height);
};
