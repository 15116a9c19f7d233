// A 10,000-glyph text of words and spaces laid out into wrapped lines and
// pages (parsed, wrapped into boxes, measured, paginated), against the floor
// of summing the same glyphs' advances from the same font in one loop, in
// the same run (the "vs_sum_advances" counter is the ratio of the two).

#include "GameEngine/core/Thread.h"
#include "GameEngine/handles/HandleObjectInfoRegistry.h"
#include "GameEngine/render/objects/TextLayout.h"
#include "GameEngine/render/resources/Font.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

namespace {

constexpr int kGlyphCount = 10000;

struct LayoutText {
    Font* mpFont = nullptr;
    Handle<Font> mhFont;
    String mText;

    LayoutText() {
        Thread::Initialize();
        HandleObjectInfoRegistry::Initialize();
        InstallHandleServices();
        HandleObjectInfoRegistry::CreateNullRecord();
        mpFont = new Font();
        mpFont->mHeight = 20.0f;
        mpFont->mBase = 16.0f;
        for (uint32_t c = 0; c < 128; ++c) {
            Font::GlyphInfo& glyph = mpFont->EditGlyph(c);
            glyph.mGlyph = {0.0f, 0.0625f, 0.0f, 0.0625f};
            glyph.mWidth = 8.0f;
            glyph.mXAdvance = c == ' ' ? 5.0f : 10.0f;
        }
        HandleObjectInfoRegistry::Get()->SetObject(mhFont, ResourceAddress::ConstructFromString(String("bench.font")),
                                                   mpFont, GetMetaClassDescription<Font>());
        // Words of 3 to 9 letters, one space apart.
        std::string text;
        for (int word = 0; int(text.size()) < kGlyphCount; ++word) {
            text.append(size_t(3 + word % 7), char('a' + word % 26));
            text.push_back(' ');
        }
        text.resize(kGlyphCount);
        mText = String(text);
    }
};

LayoutText& TheText() {
    static LayoutText* const text = new LayoutText();
    return *text;
}

void BM_LayOutText(benchmark::State& state) {
    LayoutText& text = TheText();
    double layoutSeconds = 0;
    double floorSeconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        {
            TextLayout layout;
            layout.SetFont(text.mhFont);
            layout.SetText(text.mText);
            layout.SetWrapWidth(800.0f);
            layout.SetMaxLinesPerPage(10);
            layout.SetAlignment(TextLayout::eAlignment_Centered);
            benchmark::DoNotOptimize(layout.GetTotalGlyphs());
        }
        const auto middle = std::chrono::steady_clock::now();
        const Font* const font = text.mhFont.Get();
        float width = 0.0f;
        for (const char c : text.mText)
            width += font->GetGlyph(c).mXAdvance;
        benchmark::DoNotOptimize(width);
        const auto end = std::chrono::steady_clock::now();
        const double layoutTime = std::chrono::duration<double>(middle - start).count();
        layoutSeconds += layoutTime;
        floorSeconds += std::chrono::duration<double>(end - middle).count();
        state.SetIterationTime(layoutTime);
    }
    state.SetItemsProcessed(state.iterations() * kGlyphCount);
    state.counters["vs_sum_advances"] = floorSeconds > 0 ? layoutSeconds / floorSeconds : 0;
}
BENCHMARK(BM_LayOutText)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace
