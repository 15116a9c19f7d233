// A marked-up text of 5,451 characters parsed into element spans, against
// parsing the same 5,451 characters with no markup, in the same run (the
// "vs_plain" counter is the ratio of the two). Every n-th word (the
// argument) is marked, by turns in a colour and in a kerning, each tag
// followed by its reset: a span starts at each tag.

#include "../support/BenchText.h"

#include "GameEngine/render/objects/RichText.h"

#include <benchmark/benchmark.h>

#include <chrono>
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

size_t CountCharacters(const ElementSpanList& spans) {
    size_t count = 0;
    for (const Ptr<IElementSpan>& span : spans)
        count += size_t(span->GetCount());
    return count;
}

void BM_ParseMarkedUpText(benchmark::State& state) {
    BenchText::Text& text = BenchText::Get();
    const MarkedUpText texts(int(state.range(0)));
    TextStyle style;
    style.mhFont = text.mhFont;
    double markupSeconds = 0;
    double plainSeconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        size_t shown = 0;
        {
            ElementSpanList spans;
            ParseRichText(texts.mMarkup, style, spans);
            shown = CountCharacters(spans);
        }
        const auto middle = std::chrono::steady_clock::now();
        {
            ElementSpanList spans;
            ParseRichText(texts.mPlain, style, spans);
            benchmark::DoNotOptimize(CountCharacters(spans));
        }
        const auto end = std::chrono::steady_clock::now();
        if (shown != kCharacterCount) {
            state.SkipWithError("the marked-up text does not show its characters");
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
BENCHMARK(BM_ParseMarkedUpText)->Arg(7)->Arg(30)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace
