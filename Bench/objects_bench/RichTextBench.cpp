// A marked-up text of 5,451 characters, the most one glyph batch holds,
// against the same 5,451 characters with no markup, in the same run (the
// "vs_plain" counter is the ratio of the two):
// - parsed into element spans;
// - built as a group: parsed, wrapped into lines of boxes and written as
//   the quads of one glyph batch.
// Every n-th word (the argument) is marked, by turns in a colour and in a
// kerning, each tag followed by its reset: a span starts at each tag.

#include "../support/BenchText.h"

#include "GameEngine/render/objects/RichText.h"
#include "GameEngine/render/objects/TextGeometry.h"
#include "GameEngine/render/objects/TextLayout.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>

namespace {

constexpr size_t kCharacterCount = 5451;

struct MarkedUpText {
    String mMarkup;
    String mPlain;   // the characters the markup shows

    explicit MarkedUpText(int period) {
        std::string markup;
        std::string plain;
        for (int word = 0; plain.size() < kCharacterCount; ++word) {
            std::string letters(size_t(3 + word % 7), char('a' + word % 26));
            const size_t room = kCharacterCount - plain.size();
            if (letters.size() + 1 > room) {
                // The last word fills the count exactly, unmarked.
                letters.resize(room, 'z');
                markup += letters;
                plain += letters;
                break;
            }
            if (word % period == 0 && word / period % 2 == 0) {
                markup += "^color:#ff8000^" + letters + "^color:^";
            } else if (word % period == 0) {
                markup += "^kerning:1.25^" + letters + "^kerning:^";
            } else {
                markup += letters;
            }
            plain += letters + " ";
            markup.push_back(' ');
        }
        mMarkup = String(markup);
        mPlain = String(plain);
    }
};

// Runs work on the marked-up text, then on the plain one, each iteration;
// the iteration's time is the marked-up run's, and "vs_plain" the ratio of
// the two over the run. Work answers the characters it shows, which must
// be all of them.
template <class Work>
void TimeAgainstPlain(benchmark::State& state, const MarkedUpText& texts, Work work, const char* failure) {
    double markupSeconds = 0;
    double plainSeconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const size_t shown = work(texts.mMarkup);
        const auto middle = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(work(texts.mPlain));
        const auto end = std::chrono::steady_clock::now();
        if (shown != kCharacterCount) {
            state.SkipWithError(failure);
            break;
        }
        const double markupTime = std::chrono::duration<double>(middle - start).count();
        markupSeconds += markupTime;
        plainSeconds += std::chrono::duration<double>(end - middle).count();
        state.SetIterationTime(markupTime);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(kCharacterCount));
    state.counters["vs_plain"] = plainSeconds > 0 ? markupSeconds / plainSeconds : 0;
}

void BM_ParseMarkedUpText(benchmark::State& state) {
    TextStyle style;
    style.mhFont = BenchText::Get().mhFont;
    const auto parse = [&style](const String& text) {
        ElementSpanList spans;
        ParseRichText(text, style, spans);
        size_t count = 0;
        for (const Ptr<IElementSpan>& span : spans)
            count += size_t(span->GetCount());
        return count;
    };
    TimeAgainstPlain(state, MarkedUpText(int(state.range(0))), parse,
                     "the marked-up text does not show its characters");
}
BENCHMARK(BM_ParseMarkedUpText)->Arg(7)->Arg(30)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_BuildMarkedUpGroup(benchmark::State& state) {
    const Handle<Font> font = BenchText::Get().mhFont;
    // The text's layout built into its one glyph batch.
    const auto build = [&font](const String& text) {
        TextLayout layout;
        layout.SetFont(font);
        layout.SetText(text);
        layout.SetWrapWidth(800.0f);
        const std::unique_ptr<TextMesh> mesh = TextMesh::Build(layout, 0, {}, nullptr, nullptr);
        return mesh->GetBatches().size() == 1 ? size_t(mesh->GetBatches()[0]->GetGlyphCapacity()) : size_t(0);
    };
    TimeAgainstPlain(state, MarkedUpText(int(state.range(0))), build,
                     "the marked-up group is not one batch of its characters");
}
BENCHMARK(BM_BuildMarkedUpGroup)->Arg(7)->Arg(30)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace
