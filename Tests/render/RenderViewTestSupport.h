#pragma once

// Views compared member by member: the padding of a view holds whatever the
// memory held before, so comparing bytes fails at random.

#include "GameEngine/render/core/RenderDevice.h"

#include <gtest/gtest.h>

inline void ExpectSameView(const RenderTextureView& a, const RenderTextureView& b) {
    for (int32_t i = 0; i < RenderTextureView::kColorSlotCount; ++i) {
        EXPECT_EQ(a.mColor[i].mpTexture, b.mColor[i].mpTexture) << "colour slot " << i;
        EXPECT_EQ(a.mColor[i].mMipLevel, b.mColor[i].mMipLevel) << "colour slot " << i;
    }
    EXPECT_EQ(a.mpDepth, b.mpDepth);
    EXPECT_EQ(a.mWidth, b.mWidth);
    EXPECT_EQ(a.mHeight, b.mHeight);
}
