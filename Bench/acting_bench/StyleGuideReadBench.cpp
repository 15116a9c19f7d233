// Reading a style guide of 200 palette classes x 10 palettes x 10 acting
// resources from memory, against reading the same property sets alone
// (each level's own acting values, in the guide's order, from one stream).
// The "vs_sets" counter of the guide read is the ratio; the aim is 2 or less.

#include "../support/HandleRuntime.h"
#include "../support/StreamBytes.h"
#include "GameEngine/acting/ActingPalette.h"
#include "GameEngine/acting/ActingPaletteClass.h"
#include "GameEngine/acting/ActingResource.h"
#include "GameEngine/acting/StyleGuide.h"
#include "GameEngine/animation/values/Animation.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/metastream/MetaStreamBinary.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/resources/DataStreamMemory.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

using BenchSupport::StreamBytes;

// With the guide itself these counts give 1 + 200 + 2,000 + 20,000 = 22,201 levels, and as many
// property sets.
constexpr int32_t kClasses = 200;
constexpr int32_t kPalettes = 10;
constexpr int32_t kResources = 10;

// Puts the bytes into a new memory stream. The const_cast is needed because the operation's buffer
// pointer is not const, though a write only takes bytes from it.
Ptr<DataStream> StreamOf(const std::vector<uint8_t>& bytes, const char* name) {
    const Ptr<DataStream> stream = DataStreamMemory::Create(Symbol(name));
    DataStreamOp op;
    op.mpBuffer = const_cast<uint8_t*>(bytes.data());
    op.mSize = uint32_t(bytes.size());
    stream->Write(op);
    return stream;
}

// Every level carries its own priority and fade time, so that every level
// writes a property set.
void GiveValues(ActingOverridablePropOwner& owner, int32_t n) {
    // Small cycles, so neighbouring levels differ: n = 8 gives priority 1 and a fade time of 0.25
    // + 3 * 0.1 = 0.55.
    owner.SetPriority(n % 7);
    owner.SetFadeTime(0.25f + float(n % 5) * 0.1f);
}

struct Fixture {
    // Either vector stays empty if its write failed. The benchmarks test for that before they
    // start timing.
    std::vector<uint8_t> guideBytes;
    std::vector<uint8_t> setBytes;
    int32_t setCount = 0;

    Fixture() {
        BenchSupport::SetUpHandleRuntime();
        StyleGuide guide;
        GiveValues(guide, 0);
        // Borrowed pointers into the levels of the guide, good only while the local guide lives,
        // so everything made from them is finished within this constructor. The order is depth
        // first: the guide, a class, one of its palettes, that palette's ten resources, then the
        // next palette.
        std::vector<PropertySet*> sets{guide.GetOverridableValues()};
        char name[64];
        for (int32_t c = 0; c < kClasses; ++c) {
            // Only the first class is created with true.
            ActingPaletteClass* const paletteClass = guide.CreatePaletteClass(c == 0);
            std::snprintf(name, sizeof(name), "Mood %d", c);
            paletteClass->mName = name;
            GiveValues(*paletteClass, c);
            sets.push_back(paletteClass->GetOverridableValues());
            for (int32_t p = 0; p < kPalettes; ++p) {
                ActingPalette* const palette = paletteClass->AddPalette();
                GiveValues(*palette, p);
                sets.push_back(palette->GetOverridableValues());
                for (int32_t r = 0; r < kResources; ++r) {
                    // The three indices make each resource name unique. The longest,
                    // "gesture_199_9_9.anm", fits the buffer easily.
                    std::snprintf(name, sizeof(name), "gesture_%d_%d_%d.anm", c, p, r);
                    ActingResource* const resource =
                        palette->AddResource(Symbol(name), GetMetaClassDescription<Animation>());
                    GiveValues(*resource, r);
                    sets.push_back(resource->GetOverridableValues());
                }
            }
        }
        // The lambda takes the guide by reference, which is fine because Write runs it before
        // returning.
        guideBytes = Write([&guide](MetaStream& stream) {
            return MetaSerializeFull(&stream, &guide, GetMetaClassDescription<StyleGuide>()) == eMetaOp_Succeed;
        });
        // The guide's write leaves each level linked to the one above; the
        // sets alone are written without their parents.
        std::vector<std::unique_ptr<PropertySet>> alone;
        for (PropertySet* set : sets) {
            // A new set has no parent link, so copying just the two values leaves the links
            // behind. The keys must be the ones that SetPriority and SetFadeTime fill, or the
            // copies would hold the zeros set here.
            auto copy = std::make_unique<PropertySet>();
            int32_t priority = 0;
            float fadeTime = 0.0f;
            set->GetKeyValue(Symbol("Priority"), priority, 0);
            set->GetKeyValue(Symbol("Fade Time"), fadeTime, 0);
            copy->SetKeyValue(Symbol("Priority"), priority);
            copy->SetKeyValue(Symbol("Fade Time"), fadeTime);
            alone.push_back(std::move(copy));
        }
        // The stream holds the sets one after another with no count in front, so the reader has to
        // be told how many there are.
        setCount = int32_t(alone.size());
        // Stops at the first set that fails, which makes Write return an empty vector.
        setBytes = Write([&alone](MetaStream& stream) {
            for (const auto& set : alone) {
                if (PerformMetaOperation(set.get(), GetMetaClassDescription<PropertySet>(), nullptr, eMetaOpSerialize,
                                         &MetaOperation_Serialize, &stream) != eMetaOp_Succeed)
                    return false;
            }
            return true;
        });
    }

    // Opens a binary meta stream on memory, lets the body fill it and returns the bytes. If the
    // stream does not open or the body returns false, the result is empty.
    template <typename F>
    static std::vector<uint8_t> Write(F&& body) {
        MetaStream_Binary stream;
        const Ptr<DataStream> target = DataStreamMemory::Create(Symbol("bench.style"));
        if (!stream.Open(target, MetaStream::eMetaStream_Write) || !body(stream))
            return {};
        // Close is an argument, so it has run before StreamBytes starts to read the target.
        return StreamBytes(target, stream.Close());
    }
};

Fixture& TheFixture() {
    // Built by whichever benchmark asks first, then shared, so both read data made from the same
    // guide.
    static Fixture fixture;
    return fixture;
}

// Seconds to read all the sets once, or 0 until that benchmark has run. The guide read then leaves
// its ratio out.
double gSetsSeconds = 0.0;

void BM_StyleGuideRead_SetsAlone(benchmark::State& state) {
    Fixture& fixture = TheFixture();
    if (fixture.setBytes.empty()) {
        state.SkipWithError("the sets were not written");
        return;
    }
    double seconds = 0.0;
    for (auto _ : state) {
        // The timed span covers making the memory stream, the read and the destruction of the
        // result. The guide benchmark times the same steps, so this overhead is in both sides of
        // the ratio.
        const auto start = std::chrono::steady_clock::now();
        MetaStream_Binary stream;
        stream.Open(StreamOf(fixture.setBytes, "sets.prop"), MetaStream::eMetaStream_Read);
        std::vector<std::unique_ptr<PropertySet>> sets;
        // Reserved up front so that growing the vector does not add to the floor.
        sets.reserve(size_t(fixture.setCount));
        for (int32_t i = 0; i < fixture.setCount; ++i) {
            sets.push_back(std::make_unique<PropertySet>());
            PerformMetaOperation(sets.back().get(), GetMetaClassDescription<PropertySet>(), nullptr,
                                 eMetaOpSerialize, &MetaOperation_Serialize, &stream);
        }
        stream.Close();
        benchmark::DoNotOptimize(sets.data());
        // Destroys the sets before the clock is read, as guide.reset() does in the other
        // benchmark.
        sets.clear();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    gSetsSeconds = seconds / double(state.iterations());
    state.counters["sets"] = double(fixture.setCount);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(fixture.setBytes.size()));
}
BENCHMARK(BM_StyleGuideRead_SetsAlone)->Unit(benchmark::kMillisecond);

void BM_StyleGuideRead(benchmark::State& state) {
    Fixture& fixture = TheFixture();
    if (fixture.guideBytes.empty()) {
        state.SkipWithError("the guide was not written");
        return;
    }
    double seconds = 0.0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        MetaStream_Binary stream;
        stream.Open(StreamOf(fixture.guideBytes, "bench.style"), MetaStream::eMetaStream_Read);
        // A new guide for each iteration, so no read finds classes left over from the one before.
        auto guide = std::make_unique<StyleGuide>();
        if (MetaSerializeFull(&stream, guide.get(), GetMetaClassDescription<StyleGuide>()) != eMetaOp_Succeed)
            state.SkipWithError("the guide did not read");
        stream.Close();
        benchmark::DoNotOptimize(guide.get());
        // Freed inside the timed span, to match sets.clear() in the floor.
        guide.reset();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    // Both are average seconds per iteration, so the ratio does not depend on how many iterations
    // each benchmark ran.
    if (gSetsSeconds > 0.0)
        state.counters["vs_sets"] = seconds / double(state.iterations()) / gSetsSeconds;
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(fixture.guideBytes.size()));
}
BENCHMARK(BM_StyleGuideRead)->Unit(benchmark::kMillisecond);

} // namespace
