// A 10,000-glyph text of words and spaces laid out into wrapped lines and
// pages (parsed, wrapped into boxes, measured, paginated), against the floor
// of summing the same glyphs' advances from the same font in one loop, in
// the same run (the "vs_sum_advances" counter is the ratio of the two).

#include "../support/BenchText.h"

#include "GameEngine/render/objects/TextLayout.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace {

void BM_LayOutText(benchmark::State& state) {
    BenchText::Text& text = BenchText::Get();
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
    state.SetItemsProcessed(state.iterations() * BenchText::kGlyphCount);
    state.counters["vs_sum_advances"] = floorSeconds > 0 ? layoutSeconds / floorSeconds : 0;
}
BENCHMARK(BM_LayOutText)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace
