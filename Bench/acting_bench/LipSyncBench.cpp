// The lip-sync pass over 50 agents with 8 phonemes playing each (400 plays
// whose controllers take a new contribution every frame), against a plain
// loop computing the same 400 contributions into an array. The
// "vs_plain_loop" counter of the pass is the ratio; the aim is 2 or less.

#include "../animation_bench/BenchHandles.h"
#include "GameEngine/acting/LipSync.h"
#include "GameEngine/acting/PhonemeTable.h"
#include "GameEngine/animation/mixing/AnimationMixer.h"
#include "GameEngine/animation/mixing/AnimationMixerGlue.h"
#include "GameEngine/animation/values/Animation.h"
#include "GameEngine/animation/values/KeyframedValue.h"
#include "GameEngine/chores/ChoresServices.h"
#include "GameEngine/playback/PlaybackController.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/scene/Agent.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int32_t kAgents = 50;
constexpr int32_t kPlaysPerAgent = 8;
// Frames of a sixtieth of a second, used both for the setup and for the two measured loops.
constexpr float kStep = 1.0f / 60.0f;
const char* const kPhonemes[kPlaysPerAgent] = {"AA", "EE", "I", "O", "U", "MM", "FV", "TH"};

// Holds that never end: every frame computes the curve of every play.
constexpr float kFadeIn = 0.1f;
constexpr float kHold = 1.0e6f;
// This fade starts only after the fade-in and the hold, about a million seconds in, so it is not
// reached at 60 steps per simulated second in a run of ordinary length.
constexpr float kFadeOut = 0.5f;

// 50 agents, each with a lip-sync object on one table whose phonemes each
// animate the float "Jaw"; 8 phonemes started on each. Kept for the process.
struct Mouths {
    Handle<PhonemeTable> table;
    std::vector<Handle<Animation>> animations;
    std::vector<Ptr<Agent>> agents;
    // Plain pointers that nothing here deletes. They last as long as this struct, which is the
    // whole process.
    std::vector<LipSync*> lipSyncs;

    Mouths() {
        StartBenchHandles();
        InstallChoresServices();
        // The curves below are float values, so the float mixer is installed before anything plays
        // them.
        InstallAnimationMixerCreation<float>();
        // Made through the type description and not with a plain new, to match the registry, which
        // later deletes the object through its type.
        auto* const phonemes = static_cast<PhonemeTable*>(GetMetaClassDescription<PhonemeTable>()->New());
        phonemes->mName = "bench_mouth";
        for (const char* phoneme : kPhonemes) {
            auto* const animation = static_cast<Animation*>(GetMetaClassDescription<Animation>()->New());
            animation->mLength = 0.5f;
            // The curve climbs from 0 at the start to 1 at 0.5 s, which is also the length set on
            // the animation.
            auto jaw = std::make_unique<KeyframedValue<float>>(Symbol("Jaw"));
            jaw->AddSample(0.0f, 0.0f, eTangentKnot);
            jaw->AddSample(0.5f, 1.0f, eTangentKnot);
            animation->AddAnimatedValue(std::move(jaw));
            // The handle is kept in the vector as well as in the table, under a name such as
            // "bench_AA.anm". The names must differ, since each is a cache address.
            animations.push_back(HoldBenchObject((std::string("bench_") + phoneme + ".anm").c_str(), animation));
            phonemes->SetPhonemeAnimation(Symbol(phoneme), animations.back());
        }
        // The table is filled through its plain pointer first. From here on the registry owns it
        // and the agents share it by handle.
        table = HoldBenchObject("bench_mouth.ptable", phonemes);
        for (int32_t a = 0; a < kAgents; ++a) {
            const String name(("talker_" + std::to_string(a)).c_str());
            agents.push_back(Agent::Create(name, nullptr));
            agents.back()->SetPropertySets(Agent::CreateAgentProperties(name), Handle<PropertySet>());
            auto* const lipSync = new LipSync();
            // The agent and the table are set before the first key, because a key carries only a
            // phoneme's symbol and its times, and needs both to become a play.
            lipSync->SetAgent(agents.back().Get());
            lipSync->SetPhonemeTable(table);
            for (const char* phoneme : kPhonemes) {
                PhonemeKey key;
                key.mPhoneme = Symbol(phoneme);
                key.mFadeInTime = kFadeIn;
                key.mHoldTime = kHold;
                key.mFadeOutTime = kFadeOut;
                lipSync->SetPhonemeKey(key);
            }
            lipSyncs.push_back(lipSync);
        }
        // Ten steps of 1/60 s come to about 0.17 s of playback time before anything is measured,
        // which is more than the 0.1 s fade-in.
        for (int32_t frame = 0; frame < 10; ++frame)
            PlaybackController::UpdateAll(kStep, kStep);
    }
};

// Built on first use and never deleted, so the agents and handles are not torn down at exit.
Mouths& TheMouths() {
    static Mouths* const mouths = new Mouths();
    return *mouths;
}

// The floor: the same curve over 400 plays held in plain arrays.
struct PlainPlay {
    // Starts at 0, so the first six or so frames of a run take the fade-in branch and the later
    // ones the hold branch.
    float elapsed = 0.0f;
    float fadeIn = kFadeIn;
    float hold = kHold;
    float fadeOut = kFadeOut;
    float target = 1.0f;
};

// Kept out of line so that the compiler can't fold the constant fade times and the known vector
// sizes of the caller into the loop. The out vector must be at least as long as plays, since both
// are indexed by i.
__attribute__((noinline)) void PlainPass(std::vector<PlainPlay>& plays, std::vector<float>& out, float dt) {
    for (size_t i = 0; i < plays.size(); ++i) {
        PlainPlay& p = plays[i];
        // A finished play is skipped, which leaves its old output in place and stops its clock.
        if (!(p.elapsed < p.fadeIn + p.hold + p.fadeOut))
            continue;
        float c;
        if (p.elapsed < p.fadeIn) {
            // The fade-in cubic runs from 0 to the target. At u = 0.5 it gives -0.125 + 0.375 +
            // 0.25 = 0.5, and at u = 1 it gives -1 + 1.5 + 0.5 = 1.
            const float u = std::clamp(p.elapsed / p.fadeIn, 0.0f, 1.0f);
            c = p.target * (-u * u * u + 1.5f * u * u + 0.5f * u);
        } else if (p.elapsed < p.fadeIn + p.hold) {
            // The hold starts and ends at the target and bulges between them: at u = 0.5 the
            // factor is -0.125 + 0.25 + 1 = 1.125. It equals 1 at both ends, so it joins the two
            // fades without a jump.
            const float u = std::clamp((p.elapsed - p.fadeIn) / p.hold, 0.0f, 1.0f);
            c = p.target * (-0.5f * u * u + 0.5f * u + 1.0f);
        } else {
            // The fade-out cubic mirrors the fade-in: 1 at u = 0, 0.5 at u = 0.5 and 1 - 1.5 - 0.5
            // + 1 = 0 at u = 1.
            const float u = std::clamp((p.elapsed - p.fadeIn - p.hold) / p.fadeOut, 0.0f, 1.0f);
            c = p.target * (u * u * u - 1.5f * u * u - 0.5f * u + 1.0f);
        }
        out[i] = c;
        // The clock moves after the curve is computed, so the first frame of a play is computed
        // for time 0.
        p.elapsed += dt;
    }
    // Makes the compiler treat the written array as read, so the stores can't be removed.
    benchmark::ClobberMemory();
}

// Seconds for one plain pass. It is 0 when the plain loop was not run, and the lip-sync benchmark
// then reports no ratio.
double gPlainSeconds = 0.0;

void BM_LipSyncPass_PlainLoop(benchmark::State& state) {
    // The library may call this function several times with growing iteration counts. Each call
    // starts with new plays at time 0, and the last call's average is the one that stays in
    // gPlainSeconds.
    std::vector<PlainPlay> plays(size_t(kAgents * kPlaysPerAgent));
    std::vector<float> out(plays.size());
    double seconds = 0.0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        PlainPass(plays, out, kStep);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    gPlainSeconds = seconds / double(state.iterations());
}
BENCHMARK(BM_LipSyncPass_PlainLoop);

void BM_LipSyncPass(benchmark::State& state) {
    Mouths& mouths = TheMouths();
    double seconds = 0.0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        // The objects are stepped directly and not through the playback controllers' update, so
        // the figure holds the lip-sync work alone.
        for (LipSync* const lipSync : mouths.lipSyncs)
            lipSync->Step(kStep);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["agents"] = double(mouths.lipSyncs.size());
    if (gPlainSeconds > 0.0)
        state.counters["vs_plain_loop"] = seconds / double(state.iterations()) / gPlainSeconds;
}
BENCHMARK(BM_LipSyncPass);

} // namespace
