#pragma once

// What the font fuzzer does with one input, shared with the test that
// replays its saved inputs: the bytes are a "font" file, read into a font.
// A read either fails, or gives pages counted as font textures, each with
// mips x faces regions whose sizes add up to no more than the input holds,
// and a glyph look-up that answers every stored code with that glyph, the
// glyph of code 0 or the empty glyph. When every page's pixel data then
// arrives, the font writes, and the written file reads back with the same
// glyphs and the same pages.

#include "../metastream/MetaStreamTestSupport.h"
#include "TextureFuzzInputs.h"

#include "GameEngine/render/resources/Font.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace FontFuzz {

using MetaStreamTest::Bytes;

inline bool SameGlyph(const Font::GlyphInfo& a, const Font::GlyphInfo& b) {
    return std::memcmp(&a, &b, sizeof(Font::GlyphInfo)) == 0;
}

// The look-up rule, checked for one stored code.
inline bool LooksUpAsStored(const Font& font, uint32_t code, const Font::GlyphInfo& stored) {
    const Font::GlyphInfo& found = font.GetGlyph(int32_t(code));
    if (stored.mGlyph.right - stored.mGlyph.left != 0.0f)
        return &found == &stored;
    const auto zero = font.GetGlyphs().find(0u);
    if (zero != font.GetGlyphs().end())
        return &found == &zero->second;
    return found.mXAdvance == -1.0f && found.mWidth == -1.0f && found.mHeight == -1.0f;
}

inline bool SamePages(const Font& a, const Font& b) {
    if (a.mTexturePages.GetSize() != b.mTexturePages.GetSize())
        return false;
    for (int32_t i = 0; i < a.mTexturePages.GetSize(); ++i) {
        const K3Texture& x = a.mTexturePages[i];
        const K3Texture& y = b.mTexturePages[i];
        if (x.mName != y.mName || x.mWidth != y.mWidth || x.mHeight != y.mHeight ||
            x.mSurfaceFormat != y.mSurfaceFormat)
            return false;
        if (!TextureFuzz::HasWidePadding(x) && !TextureFuzz::SameRegions(x, y))
            return false;
    }
    return true;
}

// False when a read breaks the rules above.
inline bool ReadFontInput(const uint8_t* data, size_t size) {
    const Bytes file(data, data + size);
    Font font;
    if (MetaStreamTest::ReadObject(file, font) != eMetaOp_Succeed)
        return true;
    uint64_t total = 0;
    for (int32_t i = 0; i < font.mTexturePages.GetSize(); ++i) {
        const K3Texture& page = font.mTexturePages[i];
        if (page.GetMemoryCategory() != eGFXKind_FontTexture || !TextureFuzz::RegionsFollowDescription(page, total))
            return false;
    }
    if (total > size)
        return false;
    for (const auto& [code, glyph] : font.GetGlyphs()) {
        if (!LooksUpAsStored(font, code, glyph))
            return false;
    }
    for (int32_t i = 0; i < font.mTexturePages.GetSize(); ++i) {
        if (!font.mTexturePages[i].LoadPendingRegions())
            return true;
    }
    const Bytes written = MetaStreamTest::WriteObject(font);
    if (written.empty())
        return false;
    Font again;
    if (MetaStreamTest::ReadObject(written, again) != eMetaOp_Succeed)
        return false;
    for (int32_t i = 0; i < again.mTexturePages.GetSize(); ++i) {
        if (!again.mTexturePages[i].LoadPendingRegions())
            return false;
    }
    if (again.GetGlyphs().size() != font.GetGlyphs().size())
        return false;
    for (const auto& [code, glyph] : font.GetGlyphs()) {
        const auto found = again.GetGlyphs().find(code);
        if (found == again.GetGlyphs().end() || !SameGlyph(found->second, glyph))
            return false;
    }
    return SamePages(font, again);
}

// Fonts the engine stores: two pages (a solid colour and a toon ramp) with
// code 0, a glyph without area and one on the second page; a font without
// pages or glyphs.
inline std::vector<Bytes> MakeSeeds() {
    std::vector<Bytes> seeds;
    Font font;
    font.mName = "seed.font";
    font.mbUnicode = true;
    font.mHeight = 12.0f;
    font.mBase = 10.0f;
    font.mTexturePages.AddElement()->CreateSolidColor(Color(1.0f, 1.0f, 1.0f, 1.0f));
    font.mTexturePages.AddElement()->CreateToonGradient(Color(0.0f, 0.0f, 0.0f, 1.0f), Color(1.0f, 1.0f, 1.0f, 1.0f),
                                                        4);
    Font::GlyphInfo box;
    box.mGlyph = {0.0f, 1.0f, 0.0f, 1.0f};
    box.mWidth = 6.0f;
    box.mHeight = 10.0f;
    box.mXAdvance = 7.0f;
    font.EditGlyph(0) = box;
    Font::GlyphInfo space;
    space.mXAdvance = 4.0f;
    font.EditGlyph(' ') = space;
    Font::GlyphInfo second = box;
    second.mTexturePage = 1;
    second.mChannel = 3;
    second.mGlyph = {0.25f, 0.5f, 0.0f, 1.0f};
    font.EditGlyph(0x263A) = second;
    seeds.push_back(MetaStreamTest::WriteObject(font));
    Font empty;
    seeds.push_back(MetaStreamTest::WriteObject(empty));
    return seeds;
}

} // namespace FontFuzz
