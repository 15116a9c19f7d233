/*
 * Pins what RenderTextureView::Init leaves in a view that already holds data: the first colour
 * slot and the size come from the given texture and mip, the rest is reset, and a null texture
 * gives the same view as a newly built one.
 */
#include "GameEngine/render/core/RenderDevice.h"
#include "GameEngine/render/resources/K3Texture.h"
#include "../RenderViewTestSupport.h"

#include <gtest/gtest.h>

namespace {

TEST(RenderTextureView, InitTakesTheLevelSizeNeverBelowOne) {
    K3Texture texture;
    texture.mWidth = 256;
    texture.mHeight = 64;
    struct Row {
        int32_t mip;
        int32_t width;
        int32_t height;
    };
    // Each side is shifted right by the mip and held at 1: 64 at mip 6 becomes 1. Mip 40 exceeds
    // the bits of a side, and -1 keeps the full size.
    const Row rows[] = {{0, 256, 64}, {1, 128, 32}, {6, 4, 1}, {8, 1, 1}, {9, 1, 1}, {40, 1, 1}, {-1, 256, 64}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.mip);
        RenderTextureView view;
        view.mpDepth = &texture;
        view.mColor[2] = {&texture, 3};
        view.Init(&texture, row.mip);
        EXPECT_EQ(view.mColor[0].mpTexture, &texture);
        EXPECT_EQ(view.mColor[0].mMipLevel, row.mip);
        EXPECT_EQ(view.mWidth, row.width);
        EXPECT_EQ(view.mHeight, row.height);
        EXPECT_EQ(view.mColor[2].mpTexture, nullptr);   // the rest is zero-filled
        EXPECT_EQ(view.mColor[2].mMipLevel, 0);
        EXPECT_EQ(view.mpDepth, nullptr);
    }
}

TEST(RenderTextureView, InitWithoutTextureIsTheNewView) {
    K3Texture texture;
    RenderTextureView view;
    for (RenderTextureView::ColorSlot& slot : view.mColor)
        slot = {&texture, 2};
    view.mpDepth = &texture;
    view.mWidth = 9;
    view.mHeight = 7;
    ExpectSameView(view.Init(nullptr, 3), RenderTextureView());
}

} // namespace
