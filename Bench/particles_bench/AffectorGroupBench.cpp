// Rebuilding an affector group of 64 affectors (forces, attractors, kill
// planes, kill boxes and collision planes in turn, each on its own turned
// node), against the floor of copying the same affectors' settings, world
// positions and directions into plain arrays, in the same run (the
// "vs_copy_settings" counter is the ratio of the two; the aim is 2 or less).
// Each iteration rebuilds 1,000 times.

#include "GameEngine/core/Thread.h"
#include "GameEngine/handles/HandleObjectInfoRegistry.h"
#include "GameEngine/particles/SceneParticleSet.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <vector>

namespace {

constexpr int kAffectorCount = 64;
constexpr int kRebuildsPerIteration = 1000;

// Members are destroyed in reverse order, so the affectors would go first, while the nodes and the
// set they were attached to still exist. mpGroup is a plain pointer that owns nothing.
struct Field {
    std::unique_ptr<SceneParticleSet> mpSet;
    std::vector<Ptr<Node>> mNodes;
    std::vector<std::unique_ptr<ParticleAffector>> mAffectors;
    ParticleAffectorGroup* mpGroup = nullptr;

    Field() {
        // These four calls come before the first set, node or affector is made.
        Thread::Initialize();
        HandleObjectInfoRegistry::Initialize();
        InstallHandleServices();
        HandleObjectInfoRegistry::CreateNullRecord();
        // The set never looks at its scene.
        mpSet = std::make_unique<SceneParticleSet>(nullptr);
        const Symbol name("field");
        for (int i = 0; i < kAffectorCount; ++i) {
            mNodes.push_back(Node::Create());
            // Gives each node its own place: i = 10 lands at (10, 3, -1).
            mNodes.back()->SetLocalPosition(Vector3(float(i), float(i % 7), -float(i % 3)));
            Quaternion turn;
            turn.SetAxisAngle(Vector3(0.0f, 1.0f, 0.0f), 0.1f * float(i));
            mNodes.back()->SetLocalRotation(turn);
            ParticleAffectorSettings settings;
            // Counts on five consecutive enum values starting at the force. As 64 is 12 * 5 + 4,
            // the first four types get 13 affectors each and the fifth gets 12.
            settings.mType = EnumParticleAffectorType::eParticleAffector_Force + i % 5;
            settings.mbKillInside = i % 2 == 0;
            // Runs 0 to 3 against the five types, so settings and type repeat together only after
            // 20 affectors: i = 7 has type offset 2, mbKillInside false and distance 3.
            settings.mAttractorMaxDistance = float(i % 4);
            mAffectors.push_back(std::make_unique<ParticleAffector>());
            mAffectors.back()->SetSettings(settings);
            // One shared name, so the single lookup below finds the group for them all.
            mAffectors.back()->SetGroupNames({name});
            mAffectors.back()->Attach(mNodes.back().Get(), mpSet.get());
        }
        // A step of zero time, run once after every attach and before the lookup, outside any
        // timing.
        mpSet->Update(0.0f);
        mpGroup = mpSet->FindAffectorGroup(name, false);
    }
};

// Built on the first call and never deleted, so no destructor runs at exit.
Field& TheField() {
    static Field* const field = new Field();
    return *field;
}

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point from, Clock::time_point to) { return std::chrono::duration<double>(to - from).count(); }

void BM_RebuildAffectorGroup(benchmark::State& state) {
    ParticleAffectorGroup& group = *TheField().mpGroup;
    std::vector<ParticleAffectorSettings> settings;
    std::vector<Vector3> positions;
    std::vector<Vector3> directions;
    // Room is taken before timing starts, and clear() keeps it, so the floor's passes don't pay
    // for growing the arrays.
    settings.reserve(kAffectorCount);
    positions.reserve(kAffectorCount);
    directions.reserve(kAffectorCount);
    double rebuildSeconds = 0;
    double floorSeconds = 0;
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        for (int r = 0; r < kRebuildsPerIteration; ++r) {
            // Marked before each rebuild, so that every pass starts from a dirty group.
            group.MarkDirty();
            group.Rebuild();
            benchmark::DoNotOptimize(group.GetKillPlanes().data());
        }
        const Clock::time_point middle = Clock::now();
        for (int r = 0; r < kRebuildsPerIteration; ++r) {
            settings.clear();
            positions.clear();
            directions.clear();
            // Walks the group's own list, so both halves cover the same affectors.
            for (const ParticleAffector* const affector : group.GetAffectors()) {
                settings.push_back(affector->GetSettings());
                positions.push_back(affector->GetWorldPosition());
                directions.push_back(affector->GetWorldDirection());
            }
            benchmark::DoNotOptimize(settings.data());
            benchmark::DoNotOptimize(positions.data());
            benchmark::DoNotOptimize(directions.data());
        }
        const Clock::time_point end = Clock::now();
        const double rebuildTime = Seconds(start, middle);
        rebuildSeconds += rebuildTime;
        floorSeconds += Seconds(middle, end);
        // Only the rebuild half is reported as the iteration's time; the floor shows up in the
        // ratio alone.
        state.SetIterationTime(rebuildTime);
    }
    // 1,000 rebuilds of 64 affectors count as 64,000 items an iteration.
    state.SetItemsProcessed(state.iterations() * kRebuildsPerIteration * kAffectorCount);
    state.counters["vs_copy_settings"] = floorSeconds > 0 ? rebuildSeconds / floorSeconds : 0;
}
BENCHMARK(BM_RebuildAffectorGroup)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
