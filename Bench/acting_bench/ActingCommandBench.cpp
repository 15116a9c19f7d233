// Parsing 100,000 acting commands of the kinds dialog lines carry, against
// splitting the same texts at "," and " " into string views, the floor of
// any tokeniser. The "vs_split" counter of the parse is the ratio; the aim
// is 10 or less. The project casts three actors, one with a style guide of
// palette classes, and the scene has an agent of a two-word name.

#include "../../Tests/support/HeldObject.h"
#include "../animation_bench/BenchHandles.h"
#include "GameEngine/acting/ActingCommandSequence.h"
#include "GameEngine/acting/ActingPaletteClass.h"
#include "GameEngine/acting/AgentMap.h"
#include "GameEngine/acting/StyleGuide.h"
#include "GameEngine/chores/ChoresServices.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/services/EnginePreferences.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace {

// The ten texts in the kinds array repeat in turn, so 100,000 commands give 10,000 of each kind.
constexpr int32_t kCommands = 100000;

// The cast and the commands, kept for the process.
struct Commands {
    Handle<AgentMap> map;
    Handle<StyleGuide> guide;
    Ptr<Agent> stranger;
    std::vector<String> texts;

    // The runtime, the services and the preferences are started first, because the map, the guide,
    // the preference value and the agent below are all made on top of them.
    Commands() {
        StartBenchHandles();
        InstallChoresServices();
        CreatePreferences();
        map = HoldLoadedObject<AgentMap>("cast.amap");
        for (const char* actor : {"ANNA", "BORIS", "BOB"})
            map.Get()->SetActor(String(actor), String(actor));
        // BORIS is the one actor given a guide, and the guide object below is held under that same
        // name with ".style" added.
        map.Get()->AddGuide(String("BORIS"), String("BORIS"));
        guide = HoldLoadedObject<StyleGuide>("BORIS.style");
        // "BORIS act very angry" below names one of these classes.
        for (const char* name : {"angry", "calm", "sad"})
            guide.Get()->CreatePaletteClass(true)->mName = String(name);
        // The value is the cache name the map was held under above, so the two strings must stay
        // the same.
        GetPreferences()->SetKeyValue(Symbol(AgentMap::kPreferenceKey), String("cast.amap"));
        // The pointer is kept in the struct so that the agent outlives the setup and "look at
        // Mister Smith" has somebody to name.
        stranger = Agent::Create(String("Mister Smith"), nullptr);

        const char* const kinds[] = {
            "look at ANNA", "BORIS look at ANNA", "pause 2",        "s 3.5",
            "immediately",  "BORIS act very angry", "stop look", "look at Mister Smith",
            "BORIS stop act", "look, at, cam",
        };
        for (int32_t i = 0; i < kCommands; ++i)
            texts.emplace_back(kinds[i % std::size(kinds)]);
    }
};

// The object is built on the first call and never deleted, so no destructor runs at exit. Both
// benchmarks call this before their timed loops, which keeps the setup out of the figures.
Commands& TheCommands() {
    static Commands* const commands = new Commands();
    return *commands;
}

// Seconds for one pass over all the texts. It stays 0 until the split benchmark has run, and the
// parse then leaves its ratio out.
double gSplitSeconds = 0.0;

void BM_ActingCommands_Split(benchmark::State& state) {
    const Commands& commands = TheCommands();
    std::vector<std::string_view> tokens;
    double seconds = 0.0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (const String& text : commands.texts) {
            tokens.clear();
            const std::string_view view(text.data(), text.size());
            size_t pos = 0;
            // For "look, at, cam" the first separator is at 4, giving "look". The next search
            // starts at 5, finds the space there and pushes nothing because stop equals pos. "at"
            // then starts at 6 and "cam" at 10, where no separator is left and the end of the text
            // closes the token.
            while (pos < view.size()) {
                const size_t end = view.find_first_of(", ", pos);
                const size_t stop = end == std::string_view::npos ? view.size() : end;
                if (stop > pos)
                    tokens.push_back(view.substr(pos, stop - pos));
                pos = stop + 1;
            }
            // Without this the optimiser could drop the tokens, as nothing else reads them.
            benchmark::DoNotOptimize(tokens.data());
        }
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    gSplitSeconds = seconds / double(state.iterations());
}
BENCHMARK(BM_ActingCommands_Split)->Unit(benchmark::kMillisecond);

void BM_ActingCommands_Parse(benchmark::State& state) {
    const Commands& commands = TheCommands();
    double seconds = 0.0;
    int64_t complete = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (const String& text : commands.texts) {
            // Each text gets a new context inside the timed span, so its construction and
            // destruction count towards the parse.
            ActingCommandSequence::Context context;
            complete += context.Parse(text, String());
            benchmark::DoNotOptimize(context.mKind);
        }
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    // The sum of what Parse returned, averaged per pass. A change here means that the parser
    // treats some of the texts differently.
    state.counters["complete"] = double(complete) / double(state.iterations());
    if (gSplitSeconds > 0.0)
        state.counters["vs_split"] = seconds / double(state.iterations()) / gSplitSeconds;
}
BENCHMARK(BM_ActingCommands_Parse)->Unit(benchmark::kMillisecond);

} // namespace
