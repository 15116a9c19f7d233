// The font resource: its description, glyph look-up with its fall-backs,
// its stored form through both meta streams, files written by
// font/make_font.py with their metrics and texels, the page fix-up after a
// read, the handle and memory operations, and destruction (deferred, and
// waiting for held frames).

#include "../../fuzz/FontFuzzInputs.h"
#include "../../fuzz/SavedFuzzInputs.h"
#include "../../metastream/MetaStreamFixture.h"
#include "../../support/MetaExpect.h"

#include "GameEngine/core/Event.h"
#include "GameEngine/core/Thread.h"
#include "GameEngine/handles/HandleObjectInfo.h"
#include "GameEngine/meta/MetaMathTypes.h"
#include "GameEngine/render/core/RenderFrameContext.h"
#include "GameEngine/render/core/RenderThread.h"
#include "GameEngine/render/resources/Font.h"
#include "GameEngine/resources/ResourceAddress.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace MetaStreamTest;
using MetaExpect::MemberNames;
using Names = std::vector<std::string>;

// The rectangle is 8 wide and 16 high (top 4, bottom 20), matching mWidth and mHeight. Its width
// is not zero, so look-up accepts the glyph; callers vary the advance to tell glyphs apart.
Font::GlyphInfo Glyph(int32_t page, float left, float advance) {
    Font::GlyphInfo glyph;
    glyph.mTexturePage = page;
    glyph.mChannel = 2;
    glyph.mGlyph = {left, left + 8.0f, 4.0f, 20.0f};
    glyph.mWidth = 8.0f;
    glyph.mHeight = 16.0f;
    glyph.mXOffset = -1.0f;
    glyph.mYOffset = 3.5f;
    glyph.mXAdvance = advance;
    return glyph;
}

// Two pages, each counted as a diffuse texture of 64 bytes.
void FillFont(Font& font) {
    // The scales differ from a new font's 0.5 and 1, so a member that a read skips is noticed.
    font.mName = "title.font";
    font.mbUnicode = true;
    font.mHeight = 24.0f;
    font.mBase = 19.0f;
    font.mWiiScale = 0.25f;
    font.mFontScale = 2.0f;
    font.mIsDistanceField = true;
    font.EditGlyph(32) = Glyph(0, 0.0f, 6.0f);
    // Code 0x263A lies past 255 and the glyph names page 1. It survives a read only because
    // mbUnicode is set and two pages are added below; otherwise the read would drop it.
    font.EditGlyph(0x263A) = Glyph(1, 16.0f, 9.0f);
    for (const char* name : {"title_0.d3dtx", "title_1.d3dtx"}) {
        K3Texture* const page = font.mTexturePages.AddElement();
        page->mName = name;
        page->SetMemoryCategory(eGFXKind_DiffuseTexture);
        page->SetAccountedBytes(64);
    }
}

// Floats are compared exactly, so the stored form must bring them back unchanged. Pages are
// compared by name only, because a read deliberately gives them another memory category.
void ExpectSameFont(const Font& read, const Font& written) {
    EXPECT_EQ(read.mName, written.mName);
    EXPECT_EQ(read.mbUnicode, written.mbUnicode);
    EXPECT_EQ(read.mHeight, written.mHeight);
    EXPECT_EQ(read.mBase, written.mBase);
    EXPECT_EQ(read.mWiiScale, written.mWiiScale);
    EXPECT_EQ(read.mFontScale, written.mFontScale);
    EXPECT_EQ(read.mIsDistanceField, written.mIsDistanceField);
    // The loop below walks the written glyphs only, so this count is what catches extra glyphs in
    // the font read. A failed ASSERT here leaves just this helper, and the calling test carries
    // on.
    ASSERT_EQ(read.GetGlyphs().size(), written.GetGlyphs().size());
    for (const auto& [code, glyph] : written.GetGlyphs()) {
        const auto found = read.GetGlyphs().find(code);
        ASSERT_NE(found, read.GetGlyphs().end()) << code;
        const Font::GlyphInfo& back = found->second;
        EXPECT_EQ(back.mTexturePage, glyph.mTexturePage);
        EXPECT_EQ(back.mChannel, glyph.mChannel);
        EXPECT_EQ(back.mGlyph.left, glyph.mGlyph.left);
        EXPECT_EQ(back.mGlyph.right, glyph.mGlyph.right);
        EXPECT_EQ(back.mGlyph.top, glyph.mGlyph.top);
        EXPECT_EQ(back.mGlyph.bottom, glyph.mGlyph.bottom);
        EXPECT_EQ(back.mWidth, glyph.mWidth);
        EXPECT_EQ(back.mHeight, glyph.mHeight);
        EXPECT_EQ(back.mXOffset, glyph.mXOffset);
        EXPECT_EQ(back.mYOffset, glyph.mYOffset);
        EXPECT_EQ(back.mXAdvance, glyph.mXAdvance);
    }
    ASSERT_EQ(read.mTexturePages.GetSize(), written.mTexturePages.GetSize());
    for (int32_t i = 0; i < written.mTexturePages.GetSize(); ++i)
        EXPECT_EQ(read.mTexturePages[i].mName, written.mTexturePages[i].mName) << i;
}

class FontStream : public MetaStreamFixture {};

TEST(FontDescription, MembersExtensionAndDefaults) {
    MetaClassDescription* const font = GetMetaClassDescription<Font>();
    EXPECT_STREQ(font->mpTypeInfoName, "class Font");
    EXPECT_STREQ(font->mpExt, "font");
    EXPECT_NE(font->mFlags & 0x200000u, 0u);
    // The order matters as well as the names: mIsDistanceField comes last, after the pages, so it
    // is what a read cut short at the end has not yet completed.
    EXPECT_EQ(MemberNames(font), (Names{"mName", "mbUnicode", "mHeight", "mBase", "mWiiScale", "mFontScale",
                                        "mGlyphInfo", "mTexturePages", "mIsDistanceField"}));
    // No copy constructor is offered, so code that holds only the description cannot duplicate a
    // font and has to expect null here.
    EXPECT_EQ(font->mpObjectOperations->mpCopyConstruct, nullptr);
    EXPECT_NE(font->GetOperation(eMetaOpSerialize), nullptr);
    EXPECT_NE(font->GetOperation(eMetaOpDestroy), nullptr);
    EXPECT_NE(font->GetOperation(eMetaOpAttachToHandle), nullptr);
    EXPECT_NE(font->GetOperation(eMetaOpRenderIntegerQuery), nullptr);

    MetaClassDescription* const glyph = GetMetaClassDescription<Font::GlyphInfo>();
    EXPECT_STREQ(glyph->mpTypeInfoName, "struct Font::GlyphInfo");
    EXPECT_EQ(MemberNames(glyph), (Names{"mTexturePage", "mChannel", "mGlyph", "mWidth", "mHeight", "mXOffset",
                                         "mYOffset", "mXAdvance"}));
    MetaClassDescription* const rect = GetMetaClassDescription<TRect<float>>();
    EXPECT_EQ(MemberNames(rect), (Names{"left", "right", "top", "bottom"}));
    EXPECT_NE(rect->mFlags & MetaFlag_NoBlock, 0u);
    // The extra parentheses keep the comma between the template arguments from splitting the
    // macro's arguments.
    EXPECT_STREQ((GetMetaClassDescription<Map<uint32_t, Font::GlyphInfo>>()->mpTypeInfoName),
                 "class Map<unsigned int,struct Font::GlyphInfo,struct std::less<unsigned int> >");
    EXPECT_STREQ(GetMetaClassDescription<DCArray<K3Texture>>()->mpTypeInfoName, "class DCArray<class K3Texture>");

    const Font made;
    EXPECT_EQ(made.mWiiScale, 0.5f);
    EXPECT_EQ(made.mFontScale, 1.0f);
    const Font::GlyphInfo info;
    // The values of -1 are also what look-up returns when it finds nothing, which lets the glyph
    // tests recognise the empty glyph by its advance.
    EXPECT_EQ(info.mWidth, -1.0f);
    EXPECT_EQ(info.mHeight, -1.0f);
    EXPECT_EQ(info.mXAdvance, -1.0f);
    EXPECT_EQ(info.mXOffset, 0.0f);
    EXPECT_EQ(info.mYOffset, 0.0f);
}

// Reading counts every page as a font texture; writing leaves the pages and
// the counters as they are.
TEST_F(FontStream, ReadsBackThroughBothStreamsAndMovesPagesToFontTextures) {
    Font written;
    FillFont(written);
    GFXMemoryStats& stats = GetGFXMemoryStats();
    // Taken after FillFont, so both counters already include the 128 bytes of the two written
    // pages.
    const int32_t total = stats.mTotalBytes;
    const int32_t diffuse = stats.mBytesByKind[eGFXKind_DiffuseTexture];

    for (const StoredForm& form : kStoredForms) {
        SCOPED_TRACE(form.name);
        // A new font for each stored form, so nothing from the first read can pass for the second.
        Font read;
        ASSERT_EQ(WriteAndReadBack(written, read, form), eMetaOp_Succeed) << console.Text();
        ExpectSameFont(read, written);
        for (int32_t i = 0; i < read.mTexturePages.GetSize(); ++i)
            EXPECT_EQ(read.mTexturePages[i].GetMemoryCategory(), eGFXKind_FontTexture) << i;
        for (int32_t i = 0; i < written.mTexturePages.GetSize(); ++i) {
            EXPECT_EQ(written.mTexturePages[i].GetMemoryCategory(), eGFXKind_DiffuseTexture) << i;
            EXPECT_EQ(written.mTexturePages[i].GetAccountedBytes(), 64) << i;
        }
        // Compared while the font just read is still alive, so its pages must not have added bytes
        // to the counters either.
        EXPECT_EQ(stats.mTotalBytes, total);
        EXPECT_EQ(stats.mBytesByKind[eGFXKind_DiffuseTexture], diffuse);
    }
}

// The last byte of the object is cut off: the pages are read, then the read
// fails, and the pages keep the kind their stored texture type gives them
// (a diffuse map), not the font's.
TEST_F(FontStream, FailedReadReturnsBeforeTouchingThePages) {
    Font written;
    FillFont(written);
    Bytes file = WriteObject(written);
    // The fixed part of the header is 20 bytes; the reads below index into it without a check of
    // their own.
    ASSERT_GT(file.size(), 20u) << console.Text();
    // Reads four bytes with the lowest first. Each is widened before its shift so that the top
    // byte does not land in a sign bit.
    const auto u32 = [&](size_t at) {
        return uint32_t(file[at]) | uint32_t(file[at + 1]) << 8 | uint32_t(file[at + 2]) << 16 |
               uint32_t(file[at + 3]) << 24;
    };
    // Header: magic, three section sizes, the version-table count and its
    // 12-byte entries; then the first section.
    const uint32_t section1 = u32(4);
    // The other two sections must be empty, otherwise the last byte of the file would not belong
    // to the font.
    ASSERT_EQ(u32(8) + u32(12), 0u);
    // Three version entries, for example, would put the first section at 20 + 36 = 56. The next
    // check confirms that this section runs exactly to the end of the file.
    const size_t start = 20 + 12 * size_t(u32(16));
    ASSERT_EQ(start + section1, file.size());
    file.pop_back();
    // Lowers the stored section size to match the shortened file, lowest byte first: 300 becomes
    // 299, stored as 2B 01 00 00. Header and length still agree, so the failure comes from reading
    // the object and not from a size mismatch.
    for (int i = 0; i < 4; ++i)
        file[4 + i] = uint8_t((section1 - 1) >> (8 * i));

    Font read;
    EXPECT_NE(ReadObject(file, read), eMetaOp_Succeed);
    // Both pages must be present, or the loop below would pass without having checked anything.
    ASSERT_EQ(read.mTexturePages.GetSize(), 2);
    for (int32_t i = 0; i < read.mTexturePages.GetSize(); ++i)
        EXPECT_EQ(read.mTexturePages[i].GetMemoryCategory(), eGFXKind_DiffuseTexture) << i;
}

// Destroy hands the font to deferred deletion: at once without a render
// thread, after the next frame with one. A page's counted bytes show when.
TEST(FontDestroy, GoesThroughDeferredDeletion) {
    Thread::Initialize();
    // Renderer start-up makes the lists deleted resources wait in.
    K3RenderResourceLists::Create();
    MetaClassDescription* const description = GetMetaClassDescription<Font>();
    GFXMemoryStats& stats = GetGFXMemoryStats();
    for (const bool running : {false, true}) {
        SCOPED_TRACE(running ? "render thread" : "no render thread");
        if (running)
            RenderThread::Create();
        // Taken anew in each pass, before the font exists, so that a return to this value means
        // the page's 128 bytes are gone.
        const int32_t total = stats.mTotalBytes;
        // Made with mpNew because the destroy operation takes the font over. The test must not
        // delete it or use the pointer afterwards.
        auto* font = static_cast<Font*>(description->mpObjectOperations->mpNew());
        ASSERT_NE(font, nullptr);
        K3Texture* const page = font->mTexturePages.AddElement();
        page->SetMemoryCategory(eGFXKind_FontTexture);
        page->SetAccountedBytes(128);
        EXPECT_EQ(stats.mTotalBytes, total + 128);

        EXPECT_EQ(PerformMetaOperation(font, description, nullptr, eMetaOpDestroy, MetaOperation_DestroyDefault,
                                       nullptr),
                  eMetaOp_Succeed);
        if (running) {
            // With a render thread the font is only queued at this point, so its bytes are still
            // counted. Ending a frame and flushing lets the deletion go through.
            EXPECT_EQ(stats.mTotalBytes, total + 128);
            RenderThread::EndFrame();
            RenderThread::Flush();
        }
        EXPECT_EQ(stats.mTotalBytes, total);
        // Runs in both passes, also in the one that never created the thread.
        RenderThread::Shutdown();
    }
    // Comes after the loop, because the deletions in both passes need the lists.
    K3RenderResourceLists::Destroy();
}

// A glyph counts when its rectangle has width; otherwise code 0 stands in,
// whatever its own size, and without code 0 the empty glyph (-1 advance).
TEST(FontGlyphs, LookUpFallsBackToCodeZeroThenToTheEmptyGlyph) {
    Font withZero;
    withZero.EditGlyph(0) = Glyph(0, 0.0f, 4.0f);
    // Only the rectangle is cleared; the advance of 4 stays and marks code 0 in the table below.
    withZero.EditGlyph(0).mGlyph = {0.0f, 0.0f, 0.0f, 0.0f};   // code 0 is taken even without area
    withZero.EditGlyph('A') = Glyph(0, 16.0f, 9.0f);
    withZero.EditGlyph(' ') = Glyph(0, 32.0f, 5.0f);
    withZero.EditGlyph(' ').mGlyph = {32.0f, 32.0f, 0.0f, 16.0f};   // a space stored without area
    withZero.EditGlyph('-') = Glyph(0, 48.0f, 7.0f);
    // Right minus left is 40 - 48 = -8. Look-up must test for a width other than zero, not for a
    // positive one.
    withZero.EditGlyph('-').mGlyph = {48.0f, 40.0f, 0.0f, 16.0f};   // drawn mirrored: width -8 counts
    // Either side of the codes found without a search.
    withZero.EditGlyph(255) = Glyph(0, 64.0f, 3.0f);
    // Codes 255 and 256 get different advances, so an error of one at the boundary returns the
    // wrong glyph visibly.
    withZero.EditGlyph(256) = Glyph(0, 80.0f, 2.0f);
    withZero.EditGlyph(0x263A) = Glyph(0, 96.0f, 11.0f);
    Font withoutZero;
    withoutZero.EditGlyph('A') = Glyph(0, 16.0f, 9.0f);
    withoutZero.EditGlyph(' ') = withZero.GetGlyphs().at(' ');

    struct GlyphCase {
        const char* mpName;
        // A reference, so the table works on the two fonts above and not on copies.
        const Font& mFont;
        // Signed so that negative codes can be tried. Were the sign dropped, -65 would become 65,
        // the code of 'A', and give advance 9 instead of 4.
        int32_t mCode;
        float mAdvance;   // tells the glyphs apart
    };
    const GlyphCase cases[] = {
        {"a stored glyph", withZero, 'A', 9.0f},
        {"a negative width is a width", withZero, '-', 7.0f},
        {"an unknown code takes code 0", withZero, 'Z', 4.0f},
        {"a glyph without area takes code 0", withZero, ' ', 4.0f},
        {"code 0 itself, without area", withZero, 0, 4.0f},
        {"a negative code is unknown", withZero, -65, 4.0f},
        {"the last code without a search", withZero, 255, 3.0f},
        {"the first code searched", withZero, 256, 2.0f},
        {"a searched code", withZero, 0x263A, 11.0f},
        {"an unknown searched code takes code 0", withZero, 0x2000, 4.0f},
        {"no code 0: a stored glyph", withoutZero, 'A', 9.0f},
        {"no code 0: an unknown code is empty", withoutZero, 'Z', -1.0f},
        {"no code 0: a glyph without area is empty", withoutZero, ' ', -1.0f},
    };
    for (const GlyphCase& c : cases) {
        SCOPED_TRACE(c.mpName);
        EXPECT_EQ(c.mFont.GetGlyph(c.mCode).mXAdvance, c.mAdvance);
    }
    // Glyphs edited after a look-up are seen as they are now.
    withZero.EditGlyph('A').mXAdvance = 10.0f;
    // 'A' was already looked up in the table above, so an answer remembered from then would still
    // say 9.
    EXPECT_EQ(withZero.GetGlyph('A').mXAdvance, 10.0f);
    withZero.EditGlyph(' ').mGlyph.right = 40.0f;
    // Moving right from 32 to 40 gives the space a width of 8, so it now counts as itself (advance
    // 5) and no longer falls back to code 0 (advance 4).
    EXPECT_EQ(withZero.GetGlyph(' ').mXAdvance, 5.0f);

    // The temporary font is gone at the end of this statement, yet the reference is used below.
    // That works because the empty glyph is one object shared between fonts, as the address
    // comparison shows, and not part of a font.
    const Font::GlyphInfo& empty = Font().GetGlyph('A');
    EXPECT_EQ(&empty, &withoutZero.GetGlyph('Z'));
    EXPECT_EQ(empty.mTexturePage, 0);
    EXPECT_EQ(empty.mChannel, 0);
    EXPECT_EQ(empty.mGlyph.left, 0.0f);
    EXPECT_EQ(empty.mGlyph.right, 0.0f);
    EXPECT_EQ(empty.mGlyph.top, 0.0f);
    EXPECT_EQ(empty.mGlyph.bottom, 0.0f);
    EXPECT_EQ(empty.mWidth, -1.0f);
    EXPECT_EQ(empty.mHeight, -1.0f);
    EXPECT_EQ(empty.mXOffset, 0.0f);
    EXPECT_EQ(empty.mYOffset, 0.0f);
    // A code 0 added later is the fall-back from then on.
    withoutZero.EditGlyph(0) = Glyph(0, 0.0f, 4.0f);
    EXPECT_EQ(withoutZero.GetGlyph('Z').mXAdvance, 4.0f);
}

// Binary mode keeps the bytes as stored. A file that cannot be opened gives an empty result, so
// tests that expect a failed read must first check that there are bytes.
Bytes FontFixture(const char* name) {
    std::ifstream file(std::filesystem::path(ENGINE_FONT_FIXTURES) / name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(file), {});
}

// The pixel tables of make_font.py: '#' 255, '+' 128, '.' 0.
const std::vector<std::string> kPage0 = {"####.#####.####.", "#..#.#...#.#...#", "#..#.#...#.####.",
                                         "#..#.#####.#...#", "####.#...#.####.", "................",
                                         "++++++++++++++++", "................"};
const std::vector<std::string> kPage1 = {".####...", "#....#..", "#.#.##..", "#....#..",
                                         ".####...", "........", "........", "........"};

// Flattens the rows from top to bottom, one byte per texel: "#.+" becomes 255, 0, 128. The result
// can be compared directly with the data of a one-byte surface.
Bytes TexelsOf(const std::vector<std::string>& rows) {
    Bytes texels;
    for (const std::string& row : rows) {
        for (const char c : row)
            texels.push_back(c == '#' ? 255 : c == '+' ? 128 : 0);
    }
    return texels;
}

TEST_F(FontStream, ScriptWrittenFontLoadsWithItsMetricsAndTexels) {
    Font font;
    ASSERT_EQ(ReadObject(FontFixture("title.font"), font), eMetaOp_Succeed) << console.Text();
    EXPECT_EQ(font.mName, "title.font");
    EXPECT_TRUE(font.mbUnicode);
    EXPECT_EQ(font.mHeight, 10.0f);
    EXPECT_EQ(font.mBase, 8.0f);
    EXPECT_EQ(font.mWiiScale, 0.5f);
    EXPECT_EQ(font.mFontScale, 1.0f);
    EXPECT_FALSE(font.mIsDistanceField);

    struct PageCase {
        const char* mpName;
        uint32_t mWidth;
        const std::vector<std::string>& mRows;
    };
    // The pages differ in width, 16 and 8, so applying one page's width to the other would spoil
    // both the texels and the rectangles.
    const PageCase pages[] = {{"title_0.d3dtx", 16, kPage0}, {"title_1.d3dtx", 8, kPage1}};
    ASSERT_EQ(font.mTexturePages.GetSize(), 2);
    for (int32_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(pages[i].mpName);
        K3Texture& page = font.mTexturePages[i];
        EXPECT_EQ(page.mName, pages[i].mpName);
        EXPECT_EQ(page.mSurfaceFormat, eSurface_A8);
        EXPECT_EQ(page.mWidth, pages[i].mWidth);
        EXPECT_EQ(page.mHeight, 8u);
        EXPECT_EQ(page.GetMemoryCategory(), eGFXKind_FontTexture);
        // Each page's pixel data follows the one before in the file.
        ASSERT_TRUE(page.LoadPendingRegions()) << console.Text();
        // The read of the font leaves the pixel data pending, so the region may be looked at only
        // after LoadPendingRegions has succeeded.
        const std::span<const uint8_t> texels = page.GetRegionData(0);
        EXPECT_EQ(Bytes(texels.begin(), texels.end()), TexelsOf(pages[i].mRows));
    }

    // Rectangles in texels of their page; what lies inside is the glyph.
    struct GlyphCase {
        uint32_t mCode;
        int32_t mPage;
        int32_t mChannel;
        float mLeft, mRight, mTop, mBottom;
        float mWidth, mHeight, mXOffset, mYOffset, mXAdvance;
        std::vector<std::string> mPicture;
    };
    const GlyphCase glyphs[] = {
        {0, 0, 0, 0, 4, 0, 5, 4, 5, 0, 1, 5, {"####", "#..#", "#..#", "#..#", "####"}},
        {' ', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, {}},
        {'A', 0, 0, 5, 10, 0, 5, 5, 5, 0, 1, 6, {"#####", "#...#", "#...#", "#####", "#...#"}},
        {'B', 0, 0, 11, 16, 0, 5, 5, 5, 0, 1, 6, {"####.", "#...#", "####.", "#...#", "####."}},
        {'_', 0, 0, 0, 16, 6, 7, 16, 1, 0, 8, 16, {"++++++++++++++++"}},
        {0x263A, 1, 3, 0, 6, 0, 5, 6, 5, -1, 1, 7, {".####.", "#....#", "#.#.##", "#....#", ".####."}},
    };
    // The loop looks up only the glyphs it expects, so the count is what rules out additional
    // ones.
    ASSERT_EQ(font.GetGlyphs().size(), std::size(glyphs));
    for (const GlyphCase& c : glyphs) {
        SCOPED_TRACE(c.mCode);
        const auto found = font.GetGlyphs().find(c.mCode);
        ASSERT_NE(found, font.GetGlyphs().end());
        const Font::GlyphInfo& glyph = found->second;
        EXPECT_EQ(glyph.mTexturePage, c.mPage);
        EXPECT_EQ(glyph.mChannel, c.mChannel);
        const K3Texture& page = font.mTexturePages[c.mPage];
        const float width = float(page.mWidth);
        const float height = float(page.mHeight);
        // Glyph rectangles are stored as fractions of the page. 'A' has left 5/16 = 0.3125 and
        // right 10/16 = 0.625, which scale back to 5 and 10. Page sizes are powers of two, so the
        // exact comparison holds.
        EXPECT_EQ(glyph.mGlyph.left * width, c.mLeft);
        EXPECT_EQ(glyph.mGlyph.right * width, c.mRight);
        EXPECT_EQ(glyph.mGlyph.top * height, c.mTop);
        EXPECT_EQ(glyph.mGlyph.bottom * height, c.mBottom);
        EXPECT_EQ(glyph.mWidth, c.mWidth);
        EXPECT_EQ(glyph.mHeight, c.mHeight);
        EXPECT_EQ(glyph.mXOffset, c.mXOffset);
        EXPECT_EQ(glyph.mYOffset, c.mYOffset);
        EXPECT_EQ(glyph.mXAdvance, c.mXAdvance);
        std::vector<std::string> picture;
        const std::span<const uint8_t> texels = page.GetRegionData(0);
        // Right and bottom are exclusive: '_' spans rows 6 to 7 and so gives one row of 16 texels.
        // The space has no rows, which leaves its picture empty.
        for (uint32_t y = uint32_t(c.mTop); y < uint32_t(c.mBottom); ++y) {
            std::string row;
            for (uint32_t x = uint32_t(c.mLeft); x < uint32_t(c.mRight); ++x) {
                // Texels lie row after row, so the left edge of the second row of 'A' is at 1 * 16
                // + 5 = 21.
                const uint8_t texel = texels[y * page.mWidth + x];
                // Other values also turn into '.', which hides nothing, since the whole page was
                // compared byte by byte above.
                row += texel == 255 ? '#' : texel == 128 ? '+' : '.';
            }
            picture.push_back(row);
        }
        EXPECT_EQ(picture, c.mPicture);
    }
    // The space is stored without area, so it draws as code 0.
    EXPECT_EQ(&font.GetGlyph(' '), &font.GetGlyphs().at(0));
    // Pages by index: a glyph may name one the file lacks.
    EXPECT_EQ(font.GetTexturePage(1), &font.mTexturePages[1]);
    // Two pages give the valid indices 0 and 1. Both ends of the range return null, so a caller
    // has to check before drawing.
    EXPECT_EQ(font.GetTexturePage(2), nullptr);
    EXPECT_EQ(font.GetTexturePage(-1), nullptr);
}

TEST_F(FontStream, DamagedFilesAreRefused) {
    struct BadCase {
        const char* mpFile;
        const char* mpMessage;   // part of what the console shows
    };
    const BadCase cases[] = {
        {"bad_glyph_count.font", "count or size does not fit"},
        {"bad_short_pages.font", "pixel data"},
        {"height_not_a_number.font", "its line height, baseline or scale is not a finite number"},
        {"base_infinite.font", "its line height, baseline or scale is not a finite number"},
        {"scale_not_a_number.font", "its line height, baseline or scale is not a finite number"},
    };
    for (const BadCase& c : cases) {
        SCOPED_TRACE(c.mpFile);
        const Bytes file = FontFixture(c.mpFile);
        // An empty file would fail to read too, and a missing fixture could then pass for a
        // refused one.
        ASSERT_FALSE(file.empty());
        // Several cases expect the same message, so text left over from the case before could
        // satisfy the search below.
        console.Clear();
        Font font;
        EXPECT_NE(ReadObject(file, font), eMetaOp_Succeed);
        EXPECT_NE(console.Text().find(c.mpMessage), std::string::npos) << console.Text();
    }
}

// A glyph no text can draw as stored is reported with the file's name and
// dropped; 'A' before it stays, and the dropped code draws as unknown.
TEST_F(FontStream, UndrawableGlyphsAreReportedAndDropped) {
    const struct {
        const char* mpFile;
        uint32_t mCode;
        const char* mpMessage;
    } cases[] = {
        {"glyph_page_past.font", 'B', "it names page 1000 of 2 pages"},
        {"glyph_page_negative.font", 'B', "it names page -1000 of 2 pages"},
        {"glyph_channel.font", 'B', "it names channel 1000 of 4 channels"},
        {"glyph_code_past_byte.font", 300, "its code lies past the last code 255 of a one-byte font"},
        {"glyph_code_past_unicode.font", 0x110000, "its code lies past the last code 1114111 of a Unicode font"},
        {"glyph_infinite.font", 'B', "its rectangle or metrics are not finite numbers"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mpFile);
        const Bytes file = FontFixture(c.mpFile);
        ASSERT_FALSE(file.empty());
        console.Clear();
        Font font;
        // The file name is passed in because the report has to contain it. The read itself
        // succeeds: one bad glyph does not cost the whole font.
        ASSERT_EQ(ReadObject(file, font, c.mpFile), eMetaOp_Succeed) << console.Text();
        // The whole console text is compared, so exactly one report is allowed. A 'B' is named by
        // its number, as in "glyph 66: it names channel 1000 of 4 channels".
        EXPECT_EQ(console.Text(), std::string("ERROR: font ") + c.mpFile + ": glyph " + std::to_string(c.mCode) + ": " +
                                      c.mpMessage + "; the glyph is dropped\n");
        ASSERT_EQ(font.GetGlyphs().size(), 1u);
        EXPECT_EQ(font.GetGlyph('A').mXAdvance, 6.0f);
        // Only 'A' is left and there is no code 0 to stand in, so the dropped code gives the empty
        // glyph with its advance of -1.
        EXPECT_EQ(font.GetGlyph(int32_t(c.mCode)).mXAdvance, -1.0f);
    }
}

// The fuzzer's seeds, written from the stored layout, all load with their
// glyphs and pages; they and the saved inputs replay through the fuzzer's
// own code.
TEST_F(FontStream, SeedsAndSavedFuzzInputsReadConsistently) {
    for (const FontFuzz::StoredFont& f : FontFuzz::StoredFonts()) {
        SCOPED_TRACE(f.mpName);
        const Bytes seed = FontFuzz::WriteStoredFont(f);
        Font font;
        ASSERT_EQ(eMetaOp_Succeed, ReadObject(seed, font)) << console.Text();
        // The stored layouts share one line height and one baseline, so the expected values are
        // fixed here and not taken from the seed.
        EXPECT_EQ(12.0f, font.mHeight);
        EXPECT_EQ(10.0f, font.mBase);
        ASSERT_EQ(int32_t(f.mPages.size()), font.mTexturePages.GetSize());
        for (int32_t p = 0; p < font.mTexturePages.GetSize(); ++p) {
            K3Texture& page = font.mTexturePages[p];
            EXPECT_EQ(f.mPages[size_t(p)].mWidth, page.mWidth);
            // Reading the font does not yet fetch the pixel data, so a seed with too little of it
            // would show up only here.
            EXPECT_TRUE(page.LoadPendingRegions()) << console.Text();
        }
        ASSERT_EQ(f.mGlyphs.size(), font.GetGlyphs().size());
        for (const FontFuzz::StoredGlyph& g : f.mGlyphs) {
            const auto found = font.GetGlyphs().find(g.mCode);
            ASSERT_NE(font.GetGlyphs().end(), found) << g.mCode;
            EXPECT_EQ(g.mPage, found->second.mTexturePage);
            EXPECT_EQ(g.mChannel, found->second.mChannel);
            // The rectangle is stored as left, right, top, bottom, so index 1 is the right edge.
            EXPECT_EQ(g.mRect[1], found->second.mGlyph.right);
            EXPECT_EQ(g.mAdvance, found->second.mXAdvance);
        }
        // The same bytes go through the fuzzer's entry as well, so the seeds are checked by its
        // own rules and not only by the comparisons above.
        EXPECT_TRUE(FontFuzz::ReadFontInput(seed.data(), seed.size()));
    }
    const std::vector<FuzzInputs::SavedInput> inputs = FuzzInputs::Load(ENGINE_FUZZ_INPUTS, "font");
    // Without inputs the loop below would pass without having tried anything.
    EXPECT_FALSE(inputs.empty());
    for (const FuzzInputs::SavedInput& input : inputs)
        EXPECT_TRUE(FontFuzz::ReadFontInput(input.bytes.data(), input.bytes.size())) << input.name;
}

// The object size counts the font, each page and each glyph record; the
// device memory is the pages' accounted bytes.
TEST(FontOperations, ObjectSizeAndDeviceBytes) {
    MetaClassDescription* const type = GetMetaClassDescription<Font>();
    struct SizeCase {
        int32_t mPages;
        uint32_t mGlyphs;
        int32_t mBytesPerPage;
    };
    const SizeCase cases[] = {{0, 0, 0}, {2, 6, 96}, {1, 500, 4096}, {3, 40, 1 << 20}};
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.mPages << " pages, " << c.mGlyphs << " glyphs");
        Font font;
        for (int32_t i = 0; i < c.mPages; ++i)
            font.mTexturePages.AddElement()->SetAccountedBytes(c.mBytesPerPage);
        // Codes run from 0 without repeats, so each adds one record. With 500 glyphs they pass
        // 255, so codes on both sides of the look-up boundary must be counted.
        for (uint32_t code = 0; code < c.mGlyphs; ++code)
            font.EditGlyph(code) = Glyph(0, 0.0f, 1.0f);
        // Starts at -1 so that an operation which never writes its result cannot pass the case
        // that expects 0.
        int32_t bytes = -1;
        EXPECT_EQ(PerformMetaOperation(&font, type, nullptr, eMetaOpRenderIntegerQuery, nullptr, &bytes),
                  eMetaOp_Succeed);
        EXPECT_EQ(bytes, c.mPages * c.mBytesPerPage);
        // The attach operation reports the size through this object, which therefore has to be set
        // up with the font's address, type and pointer beforehand.
        HandleObjectInfo info(ResourceAddress::ConstructFromSymbol(Symbol("title.font")), type, &font);
        EXPECT_EQ(PerformMetaOperation(&font, type, nullptr, eMetaOpAttachToHandle, nullptr, &info), eMetaOp_Succeed);
        const uint64_t size = sizeof(Font) + uint64_t(c.mPages) * sizeof(K3Texture) + c.mGlyphs * sizeof(Font::GlyphInfo);
        // Rounds up to whole kilobytes: 1024 bytes give 1 and 1025 give 2.
        EXPECT_EQ(info.mObjectSizeKB, (size + 1023) / 1024);
        for (int32_t i = 0; i < c.mPages; ++i)
            font.mTexturePages[i].SetAccountedBytes(0);
    }
}

// A frame callback that waits for its gate, then says it ran.
struct HeldFrame {
    // Both pointers lead to locals of the test, which must stay alive until the render thread has
    // finished the frame.
    Event* mpGate;
    std::atomic<bool>* mpRan;
};
bool RunHeldFrame(void* argument) {
    const HeldFrame& frame = *static_cast<HeldFrame*>(argument);
    frame.mpGate->Wait();
    // Set only after the wait, so a true value proves that the gate was opened and the frame got
    // past it.
    frame.mpRan->store(true);
    return true;
}

// Deleting a font on the main thread lets the render thread finish the
// frame it holds first: the frame opens its gate only later.
TEST(FontDestroy, MainThreadDeleteWaitsForHeldFrames) {
    Thread::Initialize();
    RenderThread::SetMultithreaded(true);
    RenderThread::Create();
    Event gate;
    std::atomic<bool> ran{false};
    HeldFrame held{&gate, &ran};
    // A frame has to be open before a callback can be added to the current one; EndFrame then
    // hands it to the render thread, where it stops at the gate.
    ASSERT_TRUE(RenderThread::BeginRenderFrame());
    GetCurrentRenderFrame()->AddFrameCallback(&RunHeldFrame, &held);
    RenderThread::EndFrame();
    // Nobody has opened the gate yet, so the frame must still be in flight. Otherwise the delete
    // below would have nothing to wait for.
    ASSERT_GT(RenderThread::GetFramesInFlight(), 0);
    // The gate needs a thread of its own, because the main thread blocks inside the delete and
    // could never open it. The 50 ms give the delete time to start; one that did not wait would
    // return with ran still false.
    std::thread opener([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        gate.Set();
    });
    Font* const font = new Font;
    font->mTexturePages.AddElement();
    delete font;
    // Read straight after the delete, before joining the opener, so that the delete alone can
    // account for the finished frame.
    EXPECT_TRUE(ran.load());
    EXPECT_EQ(RenderThread::GetFramesInFlight(), 0);
    // A std::thread that is still joinable when destroyed ends the program, and the opener uses
    // the local gate, so it must be joined before the test returns.
    opener.join();
    RenderThread::Shutdown();
}

} // namespace
