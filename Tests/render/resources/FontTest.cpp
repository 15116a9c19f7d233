// The font resource: its description, its stored form through both meta
// streams, the page fix-up after a read and its deferred destruction.

#include "../../metastream/MetaStreamFixture.h"
#include "../../support/MetaExpect.h"

#include "GameEngine/core/Thread.h"
#include "GameEngine/meta/MetaMathTypes.h"
#include "GameEngine/render/core/RenderThread.h"
#include "GameEngine/render/resources/Font.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace MetaStreamTest;
using MetaExpect::MemberNames;
using Names = std::vector<std::string>;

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
    font.mName = "title.font";
    font.mbUnicode = true;
    font.mHeight = 24.0f;
    font.mBase = 19.0f;
    font.mWiiScale = 0.25f;
    font.mFontScale = 2.0f;
    font.mIsDistanceField = true;
    font.mGlyphInfo[32] = Glyph(0, 0.0f, 6.0f);
    font.mGlyphInfo[0x263A] = Glyph(1, 16.0f, 9.0f);
    for (const char* name : {"title_0.d3dtx", "title_1.d3dtx"}) {
        K3Texture* const page = font.mTexturePages.AddElement();
        page->mName = name;
        page->SetMemoryCategory(eGFXKind_DiffuseTexture);
        page->SetAccountedBytes(64);
    }
}

void ExpectSameFont(const Font& read, const Font& written) {
    EXPECT_EQ(read.mName, written.mName);
    EXPECT_EQ(read.mbUnicode, written.mbUnicode);
    EXPECT_EQ(read.mHeight, written.mHeight);
    EXPECT_EQ(read.mBase, written.mBase);
    EXPECT_EQ(read.mWiiScale, written.mWiiScale);
    EXPECT_EQ(read.mFontScale, written.mFontScale);
    EXPECT_EQ(read.mIsDistanceField, written.mIsDistanceField);
    ASSERT_EQ(read.mGlyphInfo.size(), written.mGlyphInfo.size());
    for (const auto& [code, glyph] : written.mGlyphInfo) {
        const auto found = read.mGlyphInfo.find(code);
        ASSERT_NE(found, read.mGlyphInfo.end()) << code;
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
    EXPECT_EQ(MemberNames(font), (Names{"mName", "mbUnicode", "mHeight", "mBase", "mWiiScale", "mFontScale",
                                        "mGlyphInfo", "mTexturePages", "mIsDistanceField"}));
    EXPECT_EQ(font->mpObjectOperations->mpCopyConstruct, nullptr);
    EXPECT_NE(font->GetOperation(eMetaOpSerialize), nullptr);
    EXPECT_NE(font->GetOperation(eMetaOpDestroy), nullptr);

    MetaClassDescription* const glyph = GetMetaClassDescription<Font::GlyphInfo>();
    EXPECT_STREQ(glyph->mpTypeInfoName, "struct Font::GlyphInfo");
    EXPECT_EQ(MemberNames(glyph), (Names{"mTexturePage", "mChannel", "mGlyph", "mWidth", "mHeight", "mXOffset",
                                         "mYOffset", "mXAdvance"}));
    MetaClassDescription* const rect = GetMetaClassDescription<TRect<float>>();
    EXPECT_EQ(MemberNames(rect), (Names{"left", "right", "top", "bottom"}));
    EXPECT_NE(rect->mFlags & MetaFlag_NoBlock, 0u);
    EXPECT_STREQ((GetMetaClassDescription<Map<uint32_t, Font::GlyphInfo>>()->mpTypeInfoName),
                 "class Map<unsigned int,struct Font::GlyphInfo,struct std::less<unsigned int> >");
    EXPECT_STREQ(GetMetaClassDescription<DCArray<K3Texture>>()->mpTypeInfoName, "class DCArray<class K3Texture>");

    const Font made;
    EXPECT_EQ(made.mWiiScale, 0.5f);
    EXPECT_EQ(made.mFontScale, 1.0f);
    const Font::GlyphInfo info;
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
    const int32_t total = stats.mTotalBytes;
    const int32_t diffuse = stats.mBytesByKind[eGFXKind_DiffuseTexture];

    for (const StoredForm& form : kStoredForms) {
        SCOPED_TRACE(form.name);
        Font read;
        ASSERT_EQ(WriteAndReadBack(written, read, form), eMetaOp_Succeed) << console.Text();
        ExpectSameFont(read, written);
        for (int32_t i = 0; i < read.mTexturePages.GetSize(); ++i)
            EXPECT_EQ(read.mTexturePages[i].GetMemoryCategory(), eGFXKind_FontTexture) << i;
        for (int32_t i = 0; i < written.mTexturePages.GetSize(); ++i) {
            EXPECT_EQ(written.mTexturePages[i].GetMemoryCategory(), eGFXKind_DiffuseTexture) << i;
            EXPECT_EQ(written.mTexturePages[i].GetAccountedBytes(), 64) << i;
        }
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
    ASSERT_GT(file.size(), 20u) << console.Text();
    const auto u32 = [&](size_t at) {
        return uint32_t(file[at]) | uint32_t(file[at + 1]) << 8 | uint32_t(file[at + 2]) << 16 |
               uint32_t(file[at + 3]) << 24;
    };
    // Header: magic, three section sizes, the version-table count and its
    // 12-byte entries; then the first section.
    const uint32_t section1 = u32(4);
    ASSERT_EQ(u32(8) + u32(12), 0u);
    const size_t start = 20 + 12 * size_t(u32(16));
    ASSERT_EQ(start + section1, file.size());
    file.pop_back();
    for (int i = 0; i < 4; ++i)
        file[4 + i] = uint8_t((section1 - 1) >> (8 * i));

    Font read;
    EXPECT_NE(ReadObject(file, read), eMetaOp_Succeed);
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
        const int32_t total = stats.mTotalBytes;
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
            EXPECT_EQ(stats.mTotalBytes, total + 128);
            RenderThread::EndFrame();
            RenderThread::Flush();
        }
        EXPECT_EQ(stats.mTotalBytes, total);
        RenderThread::Shutdown();
    }
    K3RenderResourceLists::Destroy();
}

} // namespace
