// The per-frame pass over 1,000 established palette idles (250 agents, each
// with an idle in the four style idle slots), against 1,000 empty virtual
// calls. The "vs_empty_calls" counter of the pass is the ratio; the aim is
// 2 or less.

#include "../animation_bench/BenchHandles.h"
#include "GameEngine/acting/ActingPaletteClass.h"
#include "GameEngine/acting/ActingPaletteGroup.h"
#include "GameEngine/acting/PaletteClassMonitor.h"
#include "GameEngine/acting/PaletteClassStatus.h"
#include "GameEngine/chores/Chore.h"
#include "GameEngine/chores/ChoresServices.h"
#include "GameEngine/core/Periodic.h"
#include "GameEngine/playback/PlaybackController.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/services/EnginePreferences.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace {

using Status = ActingPaletteClass::PaletteClassStatus;

constexpr int32_t kAgents = 250;
// Four slots on each of 250 agents make the 1,000 idles that the pass and the empty calls are both
// sized by.
constexpr int32_t kSlots = 4;
constexpr float kStep = 1.0f / 60.0f;

// The chore is made through its type description, because the registry will delete it that way.
// Its own name and its cache name are the same string.
Handle<Chore> HoldIdleChore() {
    auto* const chore = static_cast<Chore*>(GetMetaClassDescription<Chore>()->New());
    chore->mName = "palette_idle.chore";
    chore->mLength = 2.0f;
    chore->AddAgent(String("default"));
    return HoldBenchObject("palette_idle.chore", chore);
}

// 250 agents, each playing the class's idle in slots 1 to 4, run until
// every idle is established. Kept for the process.
struct Cast {
    Handle<Chore> idle;
    // Owned here and handed to the statuses as a plain pointer, so it has to outlive them. It
    // does, as the whole cast is kept for the process.
    std::unique_ptr<ActingPaletteClass> paletteClass;
    std::vector<Ptr<Agent>> agents;
    int32_t established = 0;

    Cast() {
        StartBenchHandles();
        InstallChoresServices();
        CreatePreferences();
        // The monitor is created before the first SetPaletteClass call, so that it is there when
        // the statuses start.
        ActingPaletteClass::PaletteClassMonitor::Create();
        idle = HoldIdleChore();
        paletteClass = std::make_unique<ActingPaletteClass>();
        // Relies on a new palette class already holding one group. The idle goes on that group,
        // and the group's id is what each status below is told to play.
        paletteClass->mPaletteGroupPtrs.front()->mIdle.SetChore(idle);
        const int32_t group = paletteClass->mPaletteGroupPtrs.front()->miUniqueID;
        for (int32_t a = 0; a < kAgents; ++a) {
            const String name(("actor_" + std::to_string(a)).c_str());
            agents.push_back(Agent::Create(name, nullptr));
            agents.back()->SetPropertySets(Agent::CreateAgentProperties(name), Handle<PropertySet>());
            // Slots count from 1, so the loop includes kSlots itself.
            for (int32_t slot = 1; slot <= kSlots; ++slot)
                Status::SetPaletteClass(slot, name, Handle<StyleGuide>(), paletteClass.get(), true, group, -1);
        }
        // 120 steps of 1/60 s are 2 s, the full length of the idle chore. Playback moves before
        // the periodic objects in each frame, so the statuses see the controllers already at the
        // new time.
        for (int32_t frame = 0; frame < 120; ++frame) {
            PlaybackController::UpdateAll(kStep, kStep);
            Periodic::UpdateAll(kStep);
        }
        for (const Ptr<Agent>& agent : agents) {
            for (int32_t slot = 1; slot <= kSlots; ++slot) {
                const Status* const status = Status::FindSlotStatus(slot, agent->GetName());
                // Adds 1 for an established status and 0 for a slot that has no status or is in
                // another state, so the total reaches 1,000 only if all of them made it.
                established += status && status->GetState() == Status::eStateEstablished;
            }
        }
    }
};

// Built on first use and never deleted. The setup of 120 frames therefore runs once, outside the
// timed loops.
Cast& TheCast() {
    static Cast* const cast = new Cast();
    return *cast;
}

struct Updatable {
    virtual ~Updatable() = default;
    virtual void Update(float step) = 0;
};

// The body clobbers memory and is not inlined, so each call really happens although it does no
// work.
struct Empty final : Updatable {
    __attribute__((noinline)) void Update(float) override { benchmark::ClobberMemory(); }
};

// Seconds for one pass of 1,000 empty calls, or 0 if that benchmark was not run.
double gEmptySeconds = 0.0;

void BM_PaletteStatusPass_EmptyCalls(benchmark::State& state) {
    // Held by base pointer, so that the loop has to go through the virtual table as a real update
    // pass would.
    std::vector<std::unique_ptr<Updatable>> objects;
    for (int32_t i = 0; i < kAgents * kSlots; ++i)
        objects.push_back(std::make_unique<Empty>());
    double seconds = 0.0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (const auto& object : objects)
            object->Update(kStep);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    gEmptySeconds = seconds / double(state.iterations());
}
BENCHMARK(BM_PaletteStatusPass_EmptyCalls);

void BM_PaletteStatusPass(benchmark::State& state) {
    Cast& cast = TheCast();
    // A cast with idles still fading in or missing would measure a different kind of work, so the
    // benchmark reports an error and gives no number.
    if (cast.established != kAgents * kSlots) {
        state.SkipWithError("not every idle is established");
        return;
    }
    double seconds = 0.0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        // This steps every registered periodic object, not just the statuses. The
        // "periodic_objects" counter shows how many there are, so a figure that rises can be
        // checked against it. Playback controllers are not advanced here.
        Periodic::UpdateAll(kStep);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["statuses"] = double(cast.established);
    state.counters["periodic_objects"] = double(Periodic::GetCount());
    // Both figures are seconds per pass over the same number of objects, so their quotient is the
    // cost per status in empty calls.
    if (gEmptySeconds > 0.0)
        state.counters["vs_empty_calls"] = seconds / double(state.iterations()) / gEmptySeconds;
}
BENCHMARK(BM_PaletteStatusPass);

} // namespace
