#pragma once

// The older text object on a font written by text_font/make_layout_font.py:
// line height 10, letters and punctuation advance 10, the space 5, line
// ends 0, U+6F22, U+3001, U+300C and U+2026 20, code 0 7.

#include "../../metastream/MetaStreamTestSupport.h"
#include "../../scene/SceneTestSupport.h"
#include "../../script/ScriptTestSupport.h"

#include "GameEngine/render/objects/RenderObject_Text.h"
#include "GameEngine/render/resources/Font.h"
#include "TextAlignments.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

namespace OlderTextTest {

inline std::string FixturePath(const char* name) {
    return (std::filesystem::path(ENGINE_TEXT_FONT_FIXTURES) / name).string();
}

inline MetaStreamTest::Bytes ReadFixture(const char* name) {
    std::ifstream file(FixturePath(name), std::ios::binary);
    return MetaStreamTest::Bytes(std::istreambuf_iterator<char>(file), {});
}

class Fixture : public SceneTest::SceneFixture {
protected:
    void SetUp() override {
        SceneFixture::SetUp();
        ASSERT_EQ(MetaStreamTest::ReadObject(ReadFixture("layout.font"), mFont), eMetaOp_Succeed);
        ASSERT_EQ(MetaStreamTest::ReadObject(ReadFixture("layout_bytes.font"), mBytesFont), eMetaOp_Succeed);
        ASSERT_TRUE(mFont.mbUnicode);
        ASSERT_FALSE(mBytesFont.mbUnicode);
        mhFont = Handle<Font>(mHeld.Hold("layout.font", &mFont));
        mhBytesFont = Handle<Font>(mHeld.Hold("layout_bytes.font", &mBytesFont));
    }
    void TearDown() override {
        mpText.reset();
        mhFont.Clear();
        mhBytesFont.Clear();
        mHeld.Release();
        SceneFixture::TearDown();
    }

    // A fresh object on the Unicode font without alignment, word wrap at
    // width (in key units; 0 is off) and at most maxLines lines a page (0:
    // no limit).
    RenderObject_Text& MakeText(float wrapWidth = 0.0f, int32_t maxLines = 0) {
        mpText.reset(new RenderObject_Text());
        mpText->SetFont(mhFont);
        mpText->SetWrapWidth(wrapWidth);
        mpText->SetMaxLines(maxLines);
        return *mpText;
    }


    Font mFont;
    Font mBytesFont;
    ScriptTest::HeldObjects mHeld;
    Handle<Font> mhFont;
    Handle<Font> mhBytesFont;
    std::unique_ptr<RenderObject_Text> mpText;
};

} // namespace OlderTextTest
