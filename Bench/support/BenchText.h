#pragma once

// The text the text benchmarks lay out: 10,000 glyphs of words of 3 to 9
// letters, one space apart, in a font of one page whose codes below 128 are
// 8 x 16 glyphs advancing 10 (a space 5), held by a handle in a registry
// made once for the process.

#include "GameEngine/core/Thread.h"
#include "GameEngine/handles/HandleObjectInfoRegistry.h"
#include "GameEngine/render/resources/Font.h"

#include <string>

namespace BenchText {

constexpr int kGlyphCount = 10000;

struct Text {
    Font* mpFont = nullptr;
    Handle<Font> mhFont;
    String mText;

    Text() {
        Thread::Initialize();
        HandleObjectInfoRegistry::Initialize();
        InstallHandleServices();
        HandleObjectInfoRegistry::CreateNullRecord();
        mpFont = new Font();
        mpFont->mHeight = 20.0f;
        mpFont->mBase = 16.0f;
        mpFont->mTexturePages.AddElement();
        for (uint32_t c = 0; c < 128; ++c) {
            Font::GlyphInfo& glyph = mpFont->EditGlyph(c);
            glyph.mGlyph = {0.0f, 0.0625f, 0.0f, 0.0625f};
            glyph.mWidth = 8.0f;
            glyph.mHeight = 16.0f;
            glyph.mXAdvance = c == ' ' ? 5.0f : 10.0f;
        }
        HandleObjectInfoRegistry::Get()->SetObject(mhFont, ResourceAddress::ConstructFromString(String("bench.font")),
                                                   mpFont, GetMetaClassDescription<Font>());
        std::string text;
        for (int word = 0; int(text.size()) < kGlyphCount; ++word) {
            text.append(size_t(3 + word % 7), char('a' + word % 26));
            text.push_back(' ');
        }
        text.resize(kGlyphCount);
        mText = String(text);
    }
};

// One for the process, never freed: the benchmarks run to its end.
inline Text& Get() {
    static Text* const text = new Text();
    return *text;
}

} // namespace BenchText
