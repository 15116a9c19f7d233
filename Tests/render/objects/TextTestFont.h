#pragma once

// The font of the text tests: height 20 with its baseline 16 down (descent
// 4); letters advance 10, the space 5, 'W' 60, the kana and Japanese
// punctuation 20, code 0 (what a missing character gets) 7.

#include "GameEngine/render/resources/Font.h"

#include <cstdint>

namespace TextTest {

inline Font::GlyphInfo LayoutGlyph(float advance) {
    Font::GlyphInfo glyph;
    glyph.mGlyph = {0.0f, 0.125f, 0.0f, 0.125f};
    glyph.mWidth = 8.0f;
    glyph.mHeight = 16.0f;
    glyph.mXAdvance = advance;
    return glyph;
}

inline void FillLayoutFont(Font& font) {
    font.mHeight = 20.0f;
    font.mBase = 16.0f;
    font.EditGlyph(0) = LayoutGlyph(7.0f);
    for (uint32_t c = '!'; c <= '~'; ++c)
        font.EditGlyph(c) = LayoutGlyph(10.0f);
    font.EditGlyph(' ') = LayoutGlyph(5.0f);
    font.EditGlyph('\t') = LayoutGlyph(5.0f);
    font.EditGlyph('W') = LayoutGlyph(60.0f);
    for (const uint32_t c : {0x3042u, 0x3044u, 0x3046u, 0x3002u, 0x300Cu, 0x300Du})
        font.EditGlyph(c) = LayoutGlyph(20.0f);
}

} // namespace TextTest
