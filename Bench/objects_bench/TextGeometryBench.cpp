// A 10,000-glyph text laid out and built into glyph batches (parsed,
// wrapped, paginated onto one page, every glyph's quad written into the
// batch's vertex buffer), against the floor of one loop that sums the same
// glyphs' advances and writes the same quad bytes, in the same run (the
// "vs_sum_and_write" counter is the ratio of the two).

#include "../support/BenchText.h"

#include "GameEngine/render/objects/GlyphBuilder.h"
#include "GameEngine/render/objects/TextGeometry.h"
#include "GameEngine/render/objects/TextLayout.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

namespace {

// The floor: each glyph's advance summed and its quad's four vertices
// written, as plainly as it can be done.
float SumAdvancesAndWriteQuads(const Font& font, const String& text, std::vector<GlyphVertex>& vertices) {
    float x = 0.0f;
    GlyphVertex* out = vertices.data();
    for (const char c : text) {
        const Font::GlyphInfo& glyph = font.GetGlyph(c);
        const float right = x + glyph.mWidth;
        out[0] = {x, 0.0f, 0.0f, 0xFFFFFFFFu, glyph.mGlyph.left, glyph.mGlyph.top};
        out[1] = {x, -glyph.mHeight, 0.0f, 0xFFFFFFFFu, glyph.mGlyph.left, glyph.mGlyph.bottom};
        out[2] = {right, -glyph.mHeight, 0.0f, 0xFFFFFFFFu, glyph.mGlyph.right, glyph.mGlyph.bottom};
        out[3] = {right, 0.0f, 0.0f, 0xFFFFFFFFu, glyph.mGlyph.right, glyph.mGlyph.top};
        out += 4;
        x += glyph.mXAdvance;
    }
    return x;
}

void BM_BuildTextGeometry(benchmark::State& state) {
    BenchText::Text& text = BenchText::Get();
    std::vector<GlyphVertex> floorVertices(size_t(4 * BenchText::kGlyphCount));
    double buildSeconds = 0;
    double floorSeconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        {
            TextLayout layout;
            layout.SetFont(text.mhFont);
            layout.SetText(text.mText);
            layout.SetWrapWidth(800.0f);
            layout.SetAlignment(TextLayout::eAlignment_Centered);
            TextMeshSettings settings;
            settings.mFlags = eTextFlag_Centered;
            const std::unique_ptr<TextMesh> mesh = TextMesh::Build(layout, 0, settings, nullptr, nullptr);
            benchmark::DoNotOptimize(mesh->GetBatches().size());
        }
        const auto middle = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(SumAdvancesAndWriteQuads(*text.mhFont.Get(), text.mText, floorVertices));
        benchmark::ClobberMemory();
        const auto end = std::chrono::steady_clock::now();
        const double buildTime = std::chrono::duration<double>(middle - start).count();
        buildSeconds += buildTime;
        floorSeconds += std::chrono::duration<double>(end - middle).count();
        state.SetIterationTime(buildTime);
    }
    state.SetItemsProcessed(state.iterations() * BenchText::kGlyphCount);
    state.counters["vs_sum_and_write"] = floorSeconds > 0 ? buildSeconds / floorSeconds : 0;
}
BENCHMARK(BM_BuildTextGeometry)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace
