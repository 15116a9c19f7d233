#pragma once

// What the font fuzzer does with one input, shared with the test that
// replays its saved inputs: the bytes are a "font" file, read into a font.
// A read either fails, or gives finite line metrics, pages counted as font
// textures, each with mips x faces regions whose sizes add up to no more
// than the input holds, and a glyph look-up that answers every stored code
// with that glyph, the glyph of code 0 or the empty glyph. When every page's pixel data then
// arrives, the font writes, and the written file reads back with the same
// glyphs and the same pages.

#include "../metastream/MetaStreamTestSupport.h"
#include "TextureFuzzInputs.h"

#include "GameEngine/render/resources/Font.h"

#include <cmath>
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
    if (!std::isfinite(font.mHeight) || !std::isfinite(font.mBase) || !std::isfinite(font.mFontScale))
        return false;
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

// A "font" file written from the stored layout, without the engine: the
// members in order, the glyph map and the page array each in a block, every
// page a whole texture stream whose pixel data follows the previous page's
// in the asynchronous section.
struct StoredGlyph {
    uint32_t mCode = 0;
    int32_t mPage = 0;
    int32_t mChannel = 0;
    float mRect[4] = {};                // left, right, top, bottom
    float mAdvance = 0.0f;
};

struct StoredFont {
    const char* mpName = "seed.font";
    std::vector<StoredGlyph> mGlyphs;   // in code order, as the map stores them
    std::vector<TextureFuzz::StoredTexture> mPages;
};

inline Bytes WriteStoredFont(const StoredFont& f) {
    using MetaStreamTest::ByteWriter;
    ByteWriter glyphs;
    glyphs.U32(uint32_t(f.mGlyphs.size()));
    for (const StoredGlyph& g : f.mGlyphs) {
        glyphs.U32(g.mCode).I32(g.mPage).I32(g.mChannel);
        for (const float v : g.mRect)
            glyphs.F32(v);
        const float width = g.mRect[1] > g.mRect[0] ? 6.0f : 0.0f;
        glyphs.F32(width).F32(width > 0.0f ? 10.0f : 0.0f);         // mWidth, mHeight
        glyphs.F32(0.0f).F32(1.0f).F32(g.mAdvance);                 // offsets, advance
    }
    ByteWriter pages;
    ByteWriter debug;
    ByteWriter pixels;
    pages.U32(uint32_t(f.mPages.size()));
    for (const TextureFuzz::StoredTexture& page : f.mPages) {
        const TextureFuzz::TextureSections sections = TextureFuzz::WriteStoredTextureSections(page);
        pages.Append(sections.mBody);
        debug.Append(sections.mDebug);
        pixels.Append(sections.mPixels);
    }
    ByteWriter body;
    body.Block(ByteWriter().Str(f.mpName).bytes);
    body.Text("1");                                                 // mbUnicode
    body.F32(12.0f).F32(10.0f).F32(0.5f).F32(1.0f);                 // height, base, platform and font scales
    body.Block(glyphs.bytes);
    body.Block(pages.bytes);
    body.Text("0");                                                 // mIsDistanceField
    return MetaStreamTest::MakeVersion5(body.bytes, debug.bytes, pixels.bytes);
}

// Fonts as the stored layout has them: two pages (a solid colour and a
// ramp row) with code 0, a glyph without area and one on the second page;
// a font without pages or glyphs.
inline std::vector<StoredFont> StoredFonts() {
    TextureFuzz::StoredTexture solid;
    solid.mpName = "seed_0.d3dtx";
    solid.mWidth = solid.mHeight = solid.mMips = 1;
    TextureFuzz::StoredTexture ramp = solid;
    ramp.mpName = "seed_1.d3dtx";
    ramp.mWidth = 64;
    StoredFont font;
    font.mGlyphs = {{0, 0, 0, {0.0f, 1.0f, 0.0f, 1.0f}, 7.0f},
                    {' ', 0, 0, {}, 4.0f},
                    {0x263A, 1, 3, {0.25f, 0.5f, 0.0f, 1.0f}, 7.0f}};
    font.mPages = {solid, ramp};
    StoredFont empty;
    empty.mpName = "empty.font";
    return {font, empty};
}

inline std::vector<Bytes> MakeSeeds() {
    return MetaStreamTest::WriteEach(StoredFonts(), WriteStoredFont);
}

} // namespace FontFuzz
