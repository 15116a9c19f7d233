#pragma once

// The style a run of rich text is drawn in. The text layout hands its base
// style to the rich-text parser; every element span and inline box keeps a
// copy, holding a reference on the font. Plain value; main thread.

#include "GameEngine/core/Color.h"
#include "GameEngine/handles/HandleBase.h"
#include "GameEngine/render/resources/Font.h"

struct TextStyle {
    Handle<Font> mhFont;
    Color mColor{1.0f, 1.0f, 1.0f, 1.0f};
    Color mImageColor{1.0f, 1.0f, 1.0f, 1.0f};
    Color mShadowColor{0.0f, 0.0f, 0.0f, 1.0f};
    float mKerning = 1.0f;       // multiplies every glyph advance
    float mLeading = 1.0f;       // line-spacing factor
    float mSkew = 0.0f;
    float mShadowHeight = 0.0f;  // 0 or less: no shadow
    float mGlyphScale = 1.0f;
    float mImageScale = 1.0f;

    // All ten members equal; the font by handle.
    bool operator==(const TextStyle& other) const {
        return mhFont.Equals(other.mhFont) && mColor == other.mColor &&
               mImageColor == other.mImageColor && mShadowColor == other.mShadowColor &&
               mKerning == other.mKerning && mLeading == other.mLeading && mSkew == other.mSkew &&
               mShadowHeight == other.mShadowHeight && mGlyphScale == other.mGlyphScale &&
               mImageScale == other.mImageScale;
    }
    bool operator!=(const TextStyle& other) const { return !(*this == other); }
};
