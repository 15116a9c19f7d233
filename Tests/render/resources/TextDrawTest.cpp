// Immediate text: glyph lookup with its fall-backs, line breaks, spaces and
// signed character codes, and the draws a string leaves in the frame, with
// long strings cut within reach of the shared quad list and the default font
// taken when the settings name none.

#include "GameEngine/render/resources/TextDraw.h"

#include "GameEngine/core/Service.h"
#include "GameEngine/render/core/BuiltInRenderResources.h"
#include "GameEngine/render/resources/Font.h"
#include "../core/ImmediateDrawFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// An 8-wide glyph whose texture rectangle starts at u = code / 256.
Font::GlyphInfo TextGlyph(float width, float advance, float code) {
    Font::GlyphInfo glyph;
    glyph.mGlyph = {code / 256.0f, (code + 8.0f) / 256.0f, 0.25f, 0.5f};
    glyph.mWidth = width;
    glyph.mHeight = 16.0f;
    glyph.mXOffset = 1.0f;
    glyph.mYOffset = 2.0f;
    glyph.mXAdvance = advance;
    return glyph;
}

void FillTextFont(Font& font) {
    font.mHeight = 20.0f;
    font.EditGlyph(0) = TextGlyph(8.0f, 9.0f, 0.0f);
    font.EditGlyph('A') = TextGlyph(8.0f, 10.0f, 'A');
    font.EditGlyph('B') = TextGlyph(8.0f, 11.0f, 'B');
    font.EditGlyph(' ') = TextGlyph(8.0f, 5.0f, ' ');       // a space never draws
    font.EditGlyph('_') = TextGlyph(0.0f, 7.0f, '_');       // no width: only advances
    font.EditGlyph(uint32_t(-23)) = TextGlyph(8.0f, 12.0f, 100.0f);   // byte 0xE9
    font.mTexturePages.AddElement()->mName = "page_0.d3dtx";
}

struct Quad {
    float mValues[16];   // four corners of x, y, u, v
};

TEST(TextLayout, GlyphsAndPenMoves) {
    struct LayoutCase {
        const char* mpName;
        std::string mText;
        std::vector<std::array<float, 3>> mQuads;   // x0, y0, u left of each quad
        Vector2 mPen;
    };
    const LayoutCase cases[] = {
        {"one glyph", "A", {{1, 2, 'A' / 256.0f}}, {10, 0}},
        {"a line feed starts again at the origin's x", "A\nB", {{1, 2, 'A' / 256.0f}, {1, 22, 'B' / 256.0f}}, {11, 20}},
        {"a carriage return too", "AB\rA", {{1, 2, 'A' / 256.0f}, {11, 2, 'B' / 256.0f}, {1, 22, 'A' / 256.0f}},
         {10, 20}},
        {"spaces only advance", "  ", {}, {10, 0}},
        {"no width only advances", "_A", {{8, 2, 'A' / 256.0f}}, {17, 0}},
        {"an unknown code takes code 0", "Z", {{1, 2, 0.0f}}, {9, 0}},
        {"a high byte is a negative code", "\xE9", {{1, 2, 100.0f / 256.0f}}, {12, 0}},
    };
    Font font;
    FillTextFont(font);
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(c.mpName);
        std::vector<Quad> quads(c.mText.size());
        Vector2 pen(0.0f, 0.0f);
        const uint32_t written = WriteGlyphQuads(quads.data(), font, c.mText.data(), uint32_t(c.mText.size()), pen);
        ASSERT_EQ(c.mQuads.size(), written);
        for (size_t i = 0; i < written; ++i) {
            const float* v = quads[i].mValues;
            const auto [x0, y0, u0] = c.mQuads[i];
            // (x0, y0), (x0, y1), (x1, y1), (x1, y0) with the rectangle's u and v.
            const float expected[16] = {x0, y0, u0, 0.25f, x0, y0 + 16, u0, 0.5f,
                                        x0 + 8, y0 + 16, u0 + 8 / 256.0f, 0.5f, x0 + 8, y0, u0 + 8 / 256.0f, 0.25f};
            for (int j = 0; j < 16; ++j)
                EXPECT_FLOAT_EQ(expected[j], v[j]) << i << " " << j;
        }
        EXPECT_EQ(c.mPen.x, pen.x);
        EXPECT_EQ(c.mPen.y, pen.y);
    }
    // A font without the code or code 0 answers the empty glyph: it moves
    // the pen back by its advance of -1 and draws nothing.
    Font empty;
    std::vector<Quad> none(1);
    Vector2 pen(0.0f, 0.0f);
    EXPECT_EQ(0u, WriteGlyphQuads(none.data(), empty, "A", 1, pen));
    EXPECT_EQ(-1.0f, pen.x);
}

class TextDrawTest : public ImmediateDrawTest {
protected:
    void SetUp() override {
        ImmediateDrawTest::SetUp();
        FillTextFont(mFont);
        mSettings.mpFont = &mFont;
        mSettings.mpName = "Title";
    }
    Font mFont;
};

TEST_F(TextDrawTest, OneDrawOfTheGlyphsWritten) {
    struct DrawCase {
        std::string mText;
        uint32_t mGlyphs;   // 0: a draw without geometry
    };
    const DrawCase cases[] = {{"A\nB", 2}, {"   ", 0}, {"AB A", 3}};
    for (const DrawCase& c : cases) {
        SCOPED_TRACE(c.mText);
        mpPass->mDraws.Clear();
        DrawString(*mpView, mSettings, {0.1f, 0.5f}, String(c.mText.c_str()));
        const std::vector<RenderInst*> draws = Draws();
        ASSERT_EQ(1u, draws.size());
        EXPECT_EQ("DrawString[Title]: " + c.mText, draws[0]->mpLabel);
        ExpectVariant(draws[0], kEffectType_SceneSimpleTexture, 0, kBlendFlag_Alpha);
        EXPECT_EQ(0x10409u, GroupMask(draws[0]));
        EXPECT_EQ(&mFont.mTexturePages[0],
                  draws[0]->mParameterGroups.GetFirst()->GetSlotTexture(
                      draws[0]->mParameterGroups.GetFirst()->FindBinding(eImmediateParameter_DiffuseMap)));
        // The pen origin in pixels of the 1,000 by 500 target.
        const float* object = Block(draws[0], eImmediateParameter_Object);
        EXPECT_EQ(100.0f, object[3]);
        EXPECT_EQ(250.0f, object[7]);
        if (c.mGlyphs == 0) {
            EXPECT_EQ(0, draws[0]->mPrimitiveType);
            EXPECT_EQ(nullptr, draws[0]->mpVertexState);
            continue;
        }
        EXPECT_EQ(ePrimitive_TriangleList, draws[0]->mPrimitiveType);
        EXPECT_EQ(2 * c.mGlyphs, draws[0]->mPrimitiveCount);
        EXPECT_EQ(4 * c.mGlyphs - 1, draws[0]->mMaxVertexIndex);
    }
    EXPECT_EQ(uint32_t(kFrame), mFont.GetLastUsedFrame());
}

TEST_F(TextDrawTest, NothingWithoutFontTextOrPass) {
    DrawSettings2D noFont = mSettings;
    noFont.mpFont = nullptr;
    DrawString(*mpView, noFont, {0, 0}, "A", 1);
    DrawString(*mpView, mSettings, {0, 0}, nullptr, 1);
    DrawString(*mpView, mSettings, {0, 0}, "A", 0);
    DrawSettings2D otherPass = mSettings;
    otherPass.mPassType = 6;
    DrawString(*mpView, otherPass, {0, 0}, "A", 1);
    const std::string tooLong(2048, 'A');
    DrawStringFormatted(*mpView, mSettings, {0, 0}, "%s", tooLong.c_str());
    EXPECT_EQ(0, mpPass->mDraws.GetCount());
    DrawStringFormatted(*mpView, mSettings, {0, 0}, "%s", tooLong.c_str() + 1);
    EXPECT_EQ(1, mpPass->mDraws.GetCount());
}

// The texture layer's built-in service as far as text asks it: the font.
class DefaultFontService final : public BuiltInTextureService {
public:
    explicit DefaultFontService(Font* font) : mpFont(font) {}
    void CreateStaticTextures() override {}
    K3Texture* GetLookupTexture(int32_t, uint32_t) override { return nullptr; }
    void LoadDefaultFont() override {}
    Font* GetDefaultFont() override { return mpFont; }
    void ReleaseDefaultFont() override {}
    void ReleaseTextures() override {}

private:
    Font* mpFont;
};

TEST_F(TextDrawTest, WithoutAFontTheDefaultFontDraws) {
    DefaultFontService service(&mFont);
    const ScopedService<BuiltInTextureService> installed(service);
    DrawSettings2D noFont = mSettings;
    noFont.mpFont = nullptr;
    DrawString(*mpView, noFont, {0, 0}, "AB", 2);
    const std::vector<RenderInst*> draws = Draws();
    ASSERT_EQ(1u, draws.size());
    EXPECT_EQ(4u, draws[0]->mPrimitiveCount);
    EXPECT_EQ(uint32_t(kFrame), mFont.GetLastUsedFrame());
}

TEST_F(TextDrawTest, LongTextIsCutWithinTheSharedQuadList) {
    struct LongCase {
        uint32_t mLength;
        std::vector<uint32_t> mGlyphs;
    };
    const LongCase cases[] = {{16384, {16384}}, {16385, {16384, 1}}, {40000, {16384, 16384, 7232}}};
    for (const LongCase& c : cases) {
        SCOPED_TRACE(c.mLength);
        mpPass->mDraws.Clear();
        std::string text(c.mLength, 'A');
        DrawString(*mpPass, mSettings, {0, 0}, text.data(), int32_t(text.size()));
        const std::vector<RenderInst*> draws = Draws();
        ASSERT_EQ(c.mGlyphs.size(), draws.size());
        float x = 1.0f;
        for (size_t i = 0; i < draws.size(); ++i) {
            EXPECT_EQ(2 * c.mGlyphs[i], draws[i]->mPrimitiveCount);
            EXPECT_LE(draws[i]->mMaxVertexIndex, 0xFFFFu);
            // The pen goes on from the previous draw.
            float first = 0;
            std::memcpy(&first, UploadedVertices(draws[i]), sizeof(first));
            EXPECT_EQ(x, first);
            x += 10.0f * float(c.mGlyphs[i]);
        }
    }
}

} // namespace
