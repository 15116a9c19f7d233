// HttpToJson and HttpParseJson of a table whose JSON text is about 1 MiB,
// called from Lua, against yajl alone in the same run: generating the same
// text from its recorded parse events, and parsing it with callbacks that do
// nothing. The "vs_yajl" counter is the ratio of the two times; for the
// parse, "vs_lua_tables" compares with Lua building the same tables itself.

#include "../support/LuaLoops.h"

#include "GameEngine/net/HttpScriptFunctions.h"
#include "GameEngine/script/ScriptFunctions.h"

#include <yajl/yajl_gen.h>
#include <yajl/yajl_parse.h>

#include <string>
#include <vector>

namespace {

// One parse event of the text, as the generator is given it again.
struct JsonEvent {
    // The kind decides which other field matters: text for numbers, strings and keys, bValue for
    // booleans, and neither for the rest.
    enum Kind { eNull, eBool, eNumber, eString, eMapOpen, eKey, eMapClose, eArrayOpen, eArrayClose } kind;
    std::string text;
    bool bValue = false;
};

// yajl passes the context given to yajl_alloc as the first argument of each callback; here it is
// the vector being filled. The recorders use the comma operator to push an event and return 1,
// because a return of 0 would cancel the parse.
std::vector<JsonEvent>& Events(void* context) { return *static_cast<std::vector<JsonEvent>*>(context); }
int RecordNull(void* c) { return Events(c).push_back({JsonEvent::eNull, {}}), 1; }
int RecordBool(void* c, int v) { return Events(c).push_back({JsonEvent::eBool, {}, v != 0}), 1; }
// The number is kept as its original characters, so generating it again involves no conversion and
// reproduces the same digits.
int RecordNumber(void* c, const char* s, size_t n) { return Events(c).push_back({JsonEvent::eNumber, {s, n}}), 1; }
// yajl hands over a pointer and a length without a terminator, so the length must be used. The
// characters are copied because the pointer is not valid after the callback.
int RecordString(void* c, const unsigned char* s, size_t n) {
    return Events(c).push_back({JsonEvent::eString, {reinterpret_cast<const char*>(s), n}}), 1;
}
int RecordMapOpen(void* c) { return Events(c).push_back({JsonEvent::eMapOpen, {}}), 1; }
int RecordKey(void* c, const unsigned char* s, size_t n) {
    return Events(c).push_back({JsonEvent::eKey, {reinterpret_cast<const char*>(s), n}}), 1;
}
int RecordMapClose(void* c) { return Events(c).push_back({JsonEvent::eMapClose, {}}), 1; }
int RecordArrayOpen(void* c) { return Events(c).push_back({JsonEvent::eArrayOpen, {}}), 1; }
int RecordArrayClose(void* c) { return Events(c).push_back({JsonEvent::eArrayClose, {}}), 1; }

// The entries are positional and must follow the order of yajl_callbacks. The two null entries are
// the integer and double callbacks: yajl sends all numbers to the number callback when one is set.
const yajl_callbacks kRecord = {&RecordNull,    &RecordBool, nullptr,         nullptr,          &RecordNumber,
                                &RecordString,  &RecordMapOpen, &RecordKey,   &RecordMapClose,  &RecordArrayOpen,
                                &RecordArrayClose};

int Ignore(void*) { return 1; }
int IgnoreBool(void*, int) { return 1; }
int IgnoreNumber(void*, const char*, size_t) { return 1; }
int IgnoreString(void*, const unsigned char*, size_t) { return 1; }
// The same positions are filled as in kRecord, so yajl makes the same calls and only the work
// inside them differs. Map keys share IgnoreString because the signatures match.
const yajl_callbacks kIgnore = {&Ignore,       &IgnoreBool, nullptr,       nullptr, &IgnoreNumber, &IgnoreString,
                                &Ignore,       &IgnoreString, &Ignore,     &Ignore, &Ignore};

bool Parse(const std::string& text, const yajl_callbacks* callbacks, void* context) {
    yajl_handle parser = yajl_alloc(callbacks, nullptr, context);
    yajl_config(parser, yajl_allow_comments, 1);
    const auto* const bytes = reinterpret_cast<const unsigned char*>(text.data());
    // yajl_complete_parse tells the parser that the input has ended, which is what exposes a text
    // cut off in the middle. It runs only if the first call succeeded, and the parser is freed
    // either way.
    const bool bParsed =
        yajl_parse(parser, bytes, text.size()) == yajl_status_ok && yajl_complete_parse(parser) == yajl_status_ok;
    yajl_free(parser);
    return bParsed;
}

// Replays the recorded events into a new generator, which adds the commas and colons itself from
// its state; that is why keys and strings can share one call.
size_t Generate(const std::vector<JsonEvent>& events) {
    yajl_gen generator = yajl_gen_alloc(nullptr);
    yajl_gen_config(generator, yajl_gen_validate_utf8, 1);
    for (const JsonEvent& e : events) {
        const auto* const text = reinterpret_cast<const unsigned char*>(e.text.data());
        switch (e.kind) {
        case JsonEvent::eNull: yajl_gen_null(generator); break;
        case JsonEvent::eBool: yajl_gen_bool(generator, e.bValue); break;
        case JsonEvent::eNumber: yajl_gen_number(generator, e.text.data(), e.text.size()); break;
        case JsonEvent::eString:
        case JsonEvent::eKey: yajl_gen_string(generator, text, e.text.size()); break;
        case JsonEvent::eMapOpen: yajl_gen_map_open(generator); break;
        case JsonEvent::eMapClose: yajl_gen_map_close(generator); break;
        case JsonEvent::eArrayOpen: yajl_gen_array_open(generator); break;
        case JsonEvent::eArrayClose: yajl_gen_array_close(generator); break;
        }
    }
    // The buffer belongs to the generator and goes away with it, so only the length is returned.
    const unsigned char* buffer = nullptr;
    size_t length = 0;
    yajl_gen_get_buf(generator, &buffer, &length);
    yajl_gen_free(generator);
    return length;
}

// The engine's state with the global "bench_news" (a list of records whose
// text is about 1 MiB), its text "bench_news_text" and the loop functions.
struct JsonSetUp {
    lua_State* L;
    std::string text;
    std::vector<JsonEvent> events;
};

const JsonSetUp& SetUp() {
    // Runs once, and its order matters: the Http functions are registered first because the script
    // calls HttpToJson while it is being loaded, and the text must exist before its events can be
    // recorded.
    static JsonSetUp setUp = [] {
        JsonSetUp s{LuaLoops::EngineState(), {}, {}};
        RegisterScriptCollection(GetScriptCollection_Http());
        // Record 2, for example, has rating 0.5 and unlocked true. The loops return a total of
        // their results, so ParseJsonLoop(5) gives 5 * 7000 = 35000. BuildLoop calls the same
        // MakeNews that made the original list.
        LuaLoops::Define(s.L, R"(
            local function MakeNews()
                local news = {}
                for i = 1, 7000 do
                    news[i] = {headline = "Item " .. i .. " of the harbour's news", chapter = i,
                               rating = i * 0.25, unlocked = i % 2 == 0,
                               scenes = {"harbour", "lighthouse", "cellar"},
                               author = {name = "Quobrine", year = 2026}}
                end
                return news
            end
            bench_news = MakeNews()
            bench_news_text = HttpToJson(bench_news)
            function ToJsonLoop(n)
                local size = 0
                for i = 1, n do size = size + #HttpToJson(bench_news) end
                return size
            end
            -- The same tables built by Lua itself, for how much of a parse is
            -- the tables' own cost.
            function BuildLoop(n)
                local count = 0
                for _ = 1, n do count = count + #MakeNews() end
                return count
            end
            function ParseJsonLoop(n)
                local count = 0
                for i = 1, n do count = count + #HttpParseJson(bench_news_text) end
                return count
            end
        )");
        lua_getglobal(s.L, "bench_news_text");
        // The text is copied before the stack is cleared, since Lua guarantees the pointer only
        // while the value is on the stack. A value that is not a string or number gives an empty
        // text.
        s.text = lua_tostring(s.L, -1) ? lua_tostring(s.L, -1) : "";
        lua_settop(s.L, 0);
        Parse(s.text, &kRecord, &s.events);
        return s;
    }();
    return setUp;
}

// Calls per timed sample. The Lua loops and the yajl floor both use it, so it cancels out in the
// ratios, while the byte count must be multiplied by it.
constexpr int kRuns = 5;

// Times one protected call of a global loop function. SetUp must already have run, as its first
// call would otherwise fall inside the measured span; RunAgainstYajl sees to that.
double LuaSeconds(const char* loop) {
    const auto start = std::chrono::steady_clock::now();
    lua_State* const L = SetUp().L;
    lua_getglobal(L, loop);
    lua_pushnumber(L, kRuns);
    // A failed call leaves its message on the stack in place of the result. It is printed, and the
    // elapsed time is still returned.
    if (lua_pcall(L, 1, 1, 0) != LUA_OK)
        std::fprintf(stderr, "%s failed: %s\n", loop, lua_tostring(L, -1));
    lua_settop(L, 0);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Each iteration times the Lua loop, then the optional Lua floor, then the yajl floor. Taking them
// in turn spreads slow changes in machine speed over all of them, which steadies the ratios.
template <class Floor>
void RunAgainstYajl(benchmark::State& state, const char* loop, Floor floor, const char* luaFloor = nullptr) {
    const JsonSetUp& s = SetUp();
    double loopSeconds = 0, floorSeconds = 0, luaSeconds = 0;
    for (auto _ : state) {
        const double seconds = LuaSeconds(loop);
        loopSeconds += seconds;
        if (luaFloor)
            luaSeconds += LuaSeconds(luaFloor);
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kRuns; ++i)
            floor(s);
        floorSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // Only the Lua loop's time is reported, so the floors do not count even though they run in
        // the same iteration. This relies on UseManualTime at registration.
        state.SetIterationTime(seconds);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kRuns * int64_t(s.text.size()));
    state.counters["text_bytes"] = double(s.text.size());
    // A ratio of summed times: 0.3 s in the loop against 0.1 s in yajl gives 3. A floor time of
    // zero gives 0 instead of a division by zero.
    state.counters["vs_yajl"] = floorSeconds > 0 ? loopSeconds / floorSeconds : 0;
    if (luaFloor)
        state.counters["vs_lua_tables"] = luaSeconds > 0 ? loopSeconds / luaSeconds : 0;
}

void BM_HttpToJsonOneMebibyte(benchmark::State& state) {
    RunAgainstYajl(state, "ToJsonLoop", [](const JsonSetUp& s) { benchmark::DoNotOptimize(Generate(s.events)); });
}
BENCHMARK(BM_HttpToJsonOneMebibyte)->UseManualTime()->Unit(benchmark::kMillisecond);

// Parsing creates Lua tables, which yajl alone does not, so this run also passes BuildLoop to show
// how much of the time the tables account for.
void BM_HttpParseJsonOneMebibyte(benchmark::State& state) {
    RunAgainstYajl(state, "ParseJsonLoop", [](const JsonSetUp& s) {
        benchmark::DoNotOptimize(Parse(s.text, &kIgnore, nullptr));
    }, "BuildLoop");
}
BENCHMARK(BM_HttpParseJsonOneMebibyte)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
