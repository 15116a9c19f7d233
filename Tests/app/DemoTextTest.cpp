// The demo's text as write_demo_content writes it, in a whole engine: the
// harbour master shows his name through the "Text ..." keys of his class,
// laid out in the demo's font (its glyphs drawn from our pixel table onto a
// d3dtx page), and the project's loading screen fades in while the
// lighthouse opens.

#include "DemoContent.h"
#include "EngineTestSupport.h"
#include "HarbourPicture.h"

#include "GameEngine/render/core/RenderOverlayManager.h"
#include "GameEngine/render/core/RenderThread.h"
#include "GameEngine/render/objects/K3OverlayData.h"
#include "GameEngine/render/objects/RenderObject_Text.h"
#include "GameEngine/render/objects/RenderObject_Text2.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/render/objects/TextGeometry.h"
#include "GameEngine/render/resources/Font.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/AgentRenderObjects.h"
#include "GameEngine/scene/TextModules.h"
#include "GameEngine/scene/Scene.h"
#include "GameEngine/script/ScriptManager.h"
#include "GameEngine/services/EngineProcess.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <span>
#include <string>

namespace {

class DemoText : public EngineTest::EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        // Its "project_overlay.prop" names the loading screen.
        UseGameFolderAsProject();
        EngineTest::CopyDemoPlaces(GameFolder());
    }
};

// Two letters of the name as a reader draws them, '#' inked.
struct LetterRows {
    uint32_t mCode;
    const char* mRows[7];
};
constexpr LetterRows kLetters[] = {
    {'H', {"#...#", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"}},
    {'M', {"#...#", "##.##", "#.#.#", "#.#.#", "#...#", "#...#", "#...#"}},
};

TEST_F(DemoText, TheHarbourMasterShowsHisNameInTheDemoFont) {
    // The live page streams into the device on the render thread; the
    // stored texels are read from a copy of the file, before any frame is
    // built (a texture read while a frame is built asks it for its mips).
    Font stored;
    ASSERT_TRUE(EngineTest::ReadDemoFont(stored));
    ASSERT_TRUE(StartEngine());
    ScriptManager::ExecuteText(String("SceneOpen(\"harbour\")"));
    RunFrames(2);
    const Ptr<Agent> master = Agent::FindAgent(Symbol("harbour_master"));
    ASSERT_TRUE(master);
    RenderObject_Text2* const text = FindTextRenderObject(*master);
    ASSERT_NE(text, nullptr);

    DCArray<String> lines;
    text->GetLines(lines);
    ASSERT_EQ(lines.GetSize(), 1);
    EXPECT_EQ(std::string(lines[0].c_str()), "HARBOUR MASTER");
    TextLayout& layout = text->GetLayout();
    EXPECT_EQ(layout.GetNumPages(), 1);
    EXPECT_EQ(layout.GetTotalGlyphs(), 14);
    // Fourteen characters of 6 units on a line of 9, centred and scaled 3.
    const TextPage* const page = layout.GetPage(0);
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(page->mLines.size(), 1u);
    EXPECT_FLOAT_EQ(page->mLines[0].mWidth, 84.0f);
    EXPECT_FLOAT_EQ(page->mLines[0].mHeight, 9.0f);
    EXPECT_TRUE(text->GetFlags() & eTextFlag_Centered);
    Vector2 min, max;
    text->GetExtents(min, max);
    EXPECT_FLOAT_EQ(min.x, -126.0f);
    EXPECT_FLOAT_EQ(max.x, 126.0f);
    EXPECT_FLOAT_EQ(min.y, -27.0f);
    EXPECT_FLOAT_EQ(max.y, 0.0f);
    // Two units above his feet.
    const Vector3 at = text->GetWorldPosition();
    EXPECT_FLOAT_EQ(at.y, master->GetWorldPosition().y + 2.0f);

    // The font's page holds the letters of our pixel table where the glyphs
    // say, opaque where inked and transparent around them.
    Handle<Font> font(Symbol("demo.font"));
    Font* const loaded = font.Get();
    ASSERT_NE(loaded, nullptr);
    ASSERT_NE(loaded->GetFirstTexturePage(), nullptr);
    K3Texture* const pageTexture = stored.GetFirstTexturePage();
    const std::span<const uint8_t> texels = pageTexture->GetRegionData(0);
    const uint32_t pitch = uint32_t(pageTexture->mRegionHeaders[0].mPitch);
    for (const LetterRows& letter : kLetters) {
        SCOPED_TRACE(char(letter.mCode));
        const Font::GlyphInfo& glyph = loaded->GetGlyph(int32_t(letter.mCode));
        EXPECT_FLOAT_EQ(glyph.mXAdvance, 6.0f);
        ASSERT_FLOAT_EQ(glyph.mWidth, 5.0f);
        ASSERT_FLOAT_EQ(glyph.mHeight, 7.0f);
        const uint32_t left = uint32_t(std::lround(glyph.mGlyph.left * float(pageTexture->mWidth)));
        const uint32_t top = uint32_t(std::lround(glyph.mGlyph.top * float(pageTexture->mHeight)));
        for (uint32_t y = 0; y < 7; ++y) {
            for (uint32_t x = 0; x < 5; ++x) {
                const uint8_t alpha = texels[size_t(top + y) * pitch + size_t(left + x) * 4 + 3];
                EXPECT_EQ(alpha, letter.mRows[y][x] == '#' ? 0xFF : 0x00) << x << "," << y;
            }
        }
    }
}

// The harbour's sign and tide board inherit the older text module, which
// the content writes with its 36 keys: each gets the older text object,
// bound to its keys, the sign on its board with a shadow, the board's two
// lines one a page.
TEST_F(DemoText, TheSignAndTheTideBoardShowTheOlderTextModule) {
    ASSERT_TRUE(StartEngine());
    ScriptManager::ExecuteText(String("SceneOpen(\"harbour\")"));
    RunFrames(2);
    PropertySet* const module = Handle<PropertySet>(Symbol(RenderObject_Text::kModuleSetName)).Get();
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(module->GetNumKeys(false), 36);

    const struct {
        const char* mpAgent;
        const char* mpText;
        int32_t mPages;
        uint32_t mFlags;
    } cases[] = {
        {"lighthouse_sign", "LIGHTHOUSE", 1,
         RenderObject_Text::eFlag_Centred | RenderObject_Text::eFlag_Background | RenderObject_Text::eFlag_Shadow},
        {"tide_board", "HIGH TIDE\nAT NINE", 2,
         RenderObject_Text::eFlag_Centred | RenderObject_Text::eFlag_Shadow | RenderObject_Text::eFlag_WordWrap},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mpAgent);
        const Ptr<Agent> agent = Agent::FindAgent(Symbol(c.mpAgent));
        ASSERT_TRUE(agent);
        RenderObject_Text* const text = FindOlderTextRenderObject(*agent);
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(text->GetAgent(), agent.Get());
        EXPECT_EQ(std::string(text->GetDisplayText().c_str()), c.mpText);
        EXPECT_EQ(text->GetNumPages(), c.mPages);
        EXPECT_EQ(text->GetFlags() & (RenderObject_Text::eFlag_Centred | RenderObject_Text::eFlag_Background |
                                      RenderObject_Text::eFlag_Shadow | RenderObject_Text::eFlag_WordWrap),
                  c.mFlags);
    }
}

// A newcomer's text draws whole: every printable ASCII character has a
// glyph of its own on the page, inked (the space blank), never the blank
// cell that a missing character falls back to, and no two share a shape.
TEST_F(DemoText, TheDemoFontCoversPrintableAscii) {
    Font font;
    ASSERT_TRUE(EngineTest::ReadDemoFont(font));
    K3Texture* const page = font.GetFirstTexturePage();
    const std::span<const uint8_t> texels = page->GetRegionData(0);
    const uint32_t pitch = uint32_t(page->mRegionHeaders[0].mPitch);
    // The glyph's texels as a string of '#' and '.', read off the page.
    const auto shape = [&](const Font::GlyphInfo& glyph) {
        const uint32_t left = uint32_t(std::lround(glyph.mGlyph.left * float(page->mWidth)));
        const uint32_t top = uint32_t(std::lround(glyph.mGlyph.top * float(page->mHeight)));
        std::string ink;
        for (uint32_t y = 0; y < uint32_t(glyph.mHeight); ++y)
            for (uint32_t x = 0; x < uint32_t(glyph.mWidth); ++x)
                ink += texels[size_t(top + y) * pitch + size_t(left + x) * 4 + 3] == 0xFF ? '#' : '.';
        return ink;
    };
    const std::string blank = shape(font.GetGlyph(0));
    EXPECT_EQ(blank.find('#'), std::string::npos);
    EXPECT_EQ(shape(font.GetGlyph(' ')), blank);
    std::map<std::string, char> shapes;
    for (int32_t code = 0x21; code <= 0x7E; ++code) {
        SCOPED_TRACE(char(code));
        const Font::GlyphInfo& glyph = font.GetGlyph(code);
        EXPECT_FLOAT_EQ(glyph.mXAdvance, 6.0f);
        ASSERT_FLOAT_EQ(glyph.mWidth, 5.0f);
        ASSERT_FLOAT_EQ(glyph.mHeight, 7.0f);
        const std::string ink = shape(glyph);
        EXPECT_NE(ink.find('#'), std::string::npos) << "no ink";
        const auto [other, bNew] = shapes.emplace(ink, char(code));
        EXPECT_TRUE(bNew) << "drawn as " << other->second;
    }
}

// Shown as the lighthouse opens, the loading screen is with the render side
// and, having a background, takes the screen fade: the screen darkens, then
// the overlay's level rises.
TEST_F(DemoText, TheLoadingScreenFadesInWhileTheLighthouseOpens) {
    ASSERT_TRUE(StartEngine());
    const Handle<K3OverlayData>& overlay = K3OverlayData::GetLoadingScreenOverlay();
    ASSERT_EQ(overlay.GetObjectName(), Symbol("demo_loading.overlay"));
    const K3OverlayData* const data = overlay.Get();
    ASSERT_NE(data, nullptr);
    EXPECT_FLOAT_EQ(data->mParams.mFadeTime, 0.5f);
    ASSERT_EQ(data->mSpriteObjects.GetSize(), 1);
    ASSERT_EQ(data->mTextObjects.GetSize(), 1);
    EXPECT_EQ(std::string(data->mTextObjects[0].mParams.mText.c_str()), "LOADING");

    ScriptManager::ExecuteText(String("OverlayShowLoadingScreen(true)\nSceneOpen(\"lighthouse\")"));
    RunFrames(2);
    RenderThread::Flush();
    EXPECT_TRUE(IsOverlayShowing(overlay));
    EXPECT_TRUE(Scene::FindOpenScene(Symbol("lighthouse.scene")));
    OverlayManager* const manager = OverlayManager::Get();
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(manager->GetFadeOwner(), Symbol("demo_loading.overlay"));
    // The screen darkens first, then the overlay fades in over it. The fade
    // runs on the render side's clock, so on a loaded machine the darkening
    // may be over by now; it never starts with the overlay already shown.
    const int32_t first = manager->GetFadeState();
    EXPECT_TRUE(first == OverlayManager::kFadeScreenDarkening || first == OverlayManager::kFadeOverlayIn) << first;
    constexpr int kMaxFadeFrames = 500;
    for (int frame = 0; frame < kMaxFadeFrames && manager->GetFadeState() != OverlayManager::kFadeOverlayIn; ++frame) {
        RunFrames(1);
        RenderThread::Flush();
    }
    ASSERT_EQ(manager->GetFadeState(), OverlayManager::kFadeOverlayIn);
    const float before = manager->GetFadeLevel();
    RunFrames(2);
    RenderThread::Flush();
    EXPECT_TRUE(manager->GetFadeLevel() > before || manager->GetFadeState() == OverlayManager::kFadeIdle);
}

// The project names the loading screen for every life of the engine in one
// process: after a restart and after a full shutdown and a new start.
TEST_F(DemoText, EveryStartInTheProcessReadsTheLoadingScreen) {
    struct Life {
        const char* why;
        bool bRestart;
    };
    const Life lives[] = {
        {"after a restart", true},
        {"after a full shutdown", false},
        {"after a second full shutdown", false},
    };
    ASSERT_TRUE(StartEngine());
    ASSERT_EQ(K3OverlayData::GetLoadingScreenOverlay().GetObjectName(), Symbol("demo_loading.overlay"));
    for (const Life& life : lives) {
        SCOPED_TRACE(life.why);
        if (life.bRestart)
            EngineProcess::RequestRestart();
        StopEngine();
        EXPECT_EQ(K3OverlayData::GetLoadingScreenOverlay().GetHandleObjectInfo(), nullptr) << "dropped at shutdown";
        ASSERT_TRUE(StartEngine());
        const Handle<K3OverlayData>& overlay = K3OverlayData::GetLoadingScreenOverlay();
        EXPECT_EQ(overlay.GetObjectName(), Symbol("demo_loading.overlay"));
        EXPECT_NE(overlay.Get(), nullptr);
    }
}

} // namespace
