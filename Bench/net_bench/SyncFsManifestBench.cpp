// Loading a synced file system's manifest of 10,000 objects from memory,
// against yajl alone parsing the same text in the same run with callbacks
// that do nothing (comments allowed, UTF-8 checked, as the manifest reader
// sets it up). The "vs_yajl" counter is the ratio of the two times.

#include "GameEngine/net/SyncFsManifest.h"
#include "GameEngine/resources/DataStreamBuffer.h"

#include <benchmark/benchmark.h>

#include <yajl/yajl_parse.h>

#include <chrono>
#include <cstdio>
#include <string>

namespace {

constexpr int kObjectCount = 10000;

// The text is made once and shared, since the benchmark function can be entered more than once in
// a run.
const std::string& ManifestText() {
    static const std::string text = [] {
        std::string t = R"({"fsk":"bench-key","objects":[)";
        char object[256];
        for (int i = 0; i < kObjectCount; ++i) {
            // The digest is i % 9000, so objects 9000 to 9999 repeat the digests of 0 to 999 while
            // all names stay distinct. An entry takes at most 134 characters, well inside the
            // buffer; snprintf would cut a longer one and spoil the JSON.
            std::snprintf(object, sizeof(object),
                          R"(%s{"name":"Pack_%05d.pack","md5":"%032x","url":"https://cdn.example/objects/%05d",)"
                          R"("content-length":%d})",
                          i ? "," : "", i, i % 9000, i, 1000 + i * 37);
            t += object;
        }
        t += "]}";
        return t;
    }();
    return text;
}

// A yajl callback returns nonzero to go on; zero would cancel the parse.
int Ignore(void*) { return 1; }
int IgnoreBool(void*, int) { return 1; }
int IgnoreInteger(void*, long long) { return 1; }
int IgnoreDouble(void*, double) { return 1; }
int IgnoreString(void*, const unsigned char*, size_t) { return 1; }
// The order is fixed by yajl's struct. The null entry is the raw number callback: if it were set,
// yajl would call it in place of the integer and double ones, and no number would be converted.
const yajl_callbacks kIgnore = {&Ignore, &IgnoreBool, &IgnoreInteger, &IgnoreDouble, nullptr,  &IgnoreString,
                                &Ignore, &IgnoreString, &Ignore,      &Ignore,       &Ignore};

bool YajlAlone(const std::string& text) {
    yajl_handle parser = yajl_alloc(&kIgnore, nullptr, nullptr);
    yajl_config(parser, yajl_allow_comments, 1);
    const auto* const bytes = reinterpret_cast<const unsigned char*>(text.data());
    // The second call tells yajl that the input has ended, which settles a pending value and
    // reports a text cut short. The parser is freed on either outcome.
    const bool parsed =
        yajl_parse(parser, bytes, text.size()) == yajl_status_ok && yajl_complete_parse(parser) == yajl_status_ok;
    yajl_free(parser);
    return parsed;
}

void BM_SyncFsManifestTenThousandObjects(benchmark::State& state) {
    std::string text = ManifestText();
    const Ptr<DataStream> stream = DataStreamBuffer::Create(Symbol("bench.json"), text.data(), text.size());
    double loadSeconds = 0, yajlSeconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        SyncFs::Manifest manifest;
        if (!manifest.LoadFromStream(stream) || manifest.GetFiles().size() != size_t(kObjectCount))
            state.SkipWithError("the manifest did not load");
        // This moment ends the load and starts the yajl pass. The manifest is destroyed at the end
        // of the loop body, outside both intervals.
        const auto loaded = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(YajlAlone(text));
        const auto end = std::chrono::steady_clock::now();
        const double seconds = std::chrono::duration<double>(loaded - start).count();
        loadSeconds += seconds;
        yajlSeconds += std::chrono::duration<double>(end - loaded).count();
        // Only the load is reported as the iteration's time; the yajl pass feeds just the ratio
        // below.
        state.SetIterationTime(seconds);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kObjectCount);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
    state.counters["text_bytes"] = double(text.size());
    // A load total of 3 s against 2 s for yajl gives 1.5. The test avoids a division by zero.
    state.counters["vs_yajl"] = yajlSeconds > 0 ? loadSeconds / yajlSeconds : 0;
}
BENCHMARK(BM_SyncFsManifestTenThousandObjects)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
