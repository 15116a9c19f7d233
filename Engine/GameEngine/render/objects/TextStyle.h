#pragma once

// The style a run of rich text is drawn in. The text layout hands its base
// style to the rich-text parser; every element span and inline box keeps a
// copy, holding a reference on the font. Plain value; main thread.
//
// Style tags name one attribute and a value: "font", "color", "imageColor",
// "shadowColor", "kerning", "skew", "shadowHeight", "glyphScale" and
// "imageScale" (names case-sensitive). The leading has no tag.

#include "GameEngine/core/Color.h"
#include "GameEngine/handles/HandleBase.h"
#include "GameEngine/render/resources/Font.h"

#include <string_view>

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

// Parses the tag value into the named attribute of the style; a name that is
// not a tag attribute changes nothing. Numbers read as ReadStyleNumber,
// colours as ParseStyleColor; a font that is not a plain name or cannot be
// loaded leaves the font as it was.
void SetStyleAttribute(std::string_view name, std::string_view value, TextStyle& style);

// Gives the named attribute back its value in defaults; a name that is not
// a tag attribute changes nothing.
void ResetStyleAttribute(std::string_view name, const TextStyle& defaults, TextStyle& style);

// "#rrggbb" (one or two hex digits a channel, anything after the sixth
// character ignored) or a lower-case name: black, white, red, green, blue,
// cyan, magenta, yellow, gray and the dark- forms of the six colours. Alpha
// is 1. Empty, unreadable or unknown: white.
Color ParseStyleColor(std::string_view value);

// The longest decimal prefix after leading white space (sign, digits, point,
// exponent); 0 without one. No hex, "inf" or "nan".
float ReadStyleNumber(std::string_view text);

// The loaded resource named by markup: the name with extension appended
// unless it ends in it. Empty when the name is not a plain resource name
// (no scheme, "/", "\\", "!" or "..") or the resource cannot be loaded.
HandleBase LoadMarkupResource(std::string_view name, const char* extension, MetaClassDescription* type);
