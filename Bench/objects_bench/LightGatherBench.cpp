// 64 point lights and 500 light-group instances of one group: every light
// moves, then every instance gathers again (key slots, weights, further
// lights), against the floor of a brute-force distance sort of the 64
// lights for each instance, keeping the nearest four, in the same run (the
// "vs_distance_sort" counter is the ratio of the two; the aim is 2 or less).

#include "GameEngine/core/Ptr.h"
#include "GameEngine/core/Service.h"
#include "GameEngine/render/core/Node.h"
#include "GameEngine/render/core/RenderDevice.h"
#include "GameEngine/render/objects/LightGroup.h"
#include "GameEngine/render/objects/LightGroupInstance.h"
#include "GameEngine/render/objects/LightInstance.h"
#include "GameEngine/render/objects/RenderObjectServices.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <utility>
#include <vector>

namespace {

constexpr int kLightCount = 64;
constexpr int kInstanceCount = 500;

// One group, made on demand; nothing else of a scene.
class OneGroupScene : public RenderObjectSceneService {
public:
    void AddRenderObject(Scene*, RenderObjectInterface*, int32_t) override {}
    void RemoveRenderObject(Scene*, RenderObjectInterface*) override {}
    void RegisterRenderMesh(Scene*, RenderObject_Mesh*, bool) override {}
    void AdjustFeatureCount(Scene*, int32_t, bool) override {}
    void SetAutoFocusObject(Scene*, RenderObjectInterface*, bool) override {}
    void AddLight(Scene*, LightInstance*) override {}
    // Uses mpGroup without a test, so GetLightGroup must have been called before a light is
    // removed.
    void RemoveLight(Scene*, LightInstance* light) override { mpGroup->RemoveLight(light); }
    // The symbol and the flag are ignored: every name leads to the same group, built for the scene
    // of the first call. The caller gets a plain pointer and the scene object keeps ownership.
    LightGroup* GetLightGroup(Scene* scene, Symbol, bool) override {
        if (!mpGroup)
            mpGroup = std::make_unique<LightGroup>(scene);
        return mpGroup.get();
    }
    void InvalidateLighting(Scene*) override {}
    bool GetSelectableBox(const Agent&, BoundingBox&) override { return false; }
    void GetLightEnvironment(Scene*, SceneLightEnvironment& out) override { out = SceneLightEnvironment(); }
    void GetDrawSettings(const Scene*, RenderSceneDrawSettings& out) override { out = RenderSceneDrawSettings(); }
    void GetCameraState(const Camera&, RenderSceneCamera& out) override { out = RenderSceneCamera(); }

    std::unique_ptr<LightGroup> mpGroup;
    // Only the address of this member is used, as a stand-alone Scene pointer.
    int32_t mSceneTag = 0;
};

// A spread of points in a 40-unit cube, the same every run.
Vector3 Spread(uint32_t index, uint32_t salt) {
    // The remainder runs from 0 to 4000, so coordinates run from -20 to 20 in steps of 0.01: 0
    // gives -20, 2000 gives 0 and 4000 gives 20.
    const auto coordinate = [](uint32_t value) { return float(value % 4001u) * 0.01f - 20.0f; };
    // The product wraps in 32 bits, which scatters neighbouring indices. The salt separates sets
    // of points: lights pass the frame number and so move, while objects pass a constant and stay.
    // The shifts below give each axis different bits of the same value.
    const uint32_t h = (index + 1u) * 2654435761u ^ salt;
    return Vector3(coordinate(h), coordinate(h >> 7), coordinate(h >> 14));
}

struct LightField {
    OneGroupScene mScene;
    std::vector<Ptr<Node>> mNodes;
    std::vector<std::unique_ptr<LightInstance>> mLights;
    std::vector<std::unique_ptr<LightGroupInstance>> mInstances;
    std::vector<Vector3> mObjectCentres;

    LightField() {
        // Installed before any light or instance exists, because what follows attaches to a scene
        // that has no other implementation than this service.
        Service<RenderObjectSceneService>::Install(mScene);
        RenderDevice::GetRenderPrefs().mbLegacyLightLimits = false;
        // There is no Scene behind this pointer, so it may be passed on and compared but never
        // dereferenced.
        Scene* const scene = reinterpret_cast<Scene*>(&mScene.mSceneTag);
        for (int i = 0; i < kLightCount; ++i) {
            // Node i carries light i. The benchmark later moves the nodes and does not touch the
            // lights themselves.
            mNodes.push_back(Node::Create());
            mLights.push_back(std::make_unique<LightInstance>());
            LightInstance& light = *mLights.back();
            light.SetName(String("light ") + String(std::to_string(i).c_str()));
            light.SetLightType(eLightType_Point);
            light.SetMaxDistance(12.0f);
            light.SetMinDistance(1.0f);
            light.SetGroupNames({Symbol("default")});
            light.AttachToScene(scene);
            light.SetNode(mNodes.back().Get());
        }
        for (int i = 0; i < kInstanceCount; ++i) {
            mInstances.push_back(std::make_unique<LightGroupInstance>());
            mInstances.back()->AttachToGroup(mScene.GetLightGroup(scene, Symbol("default"), true));
            // The centre is kept beside the instance so that the distance sort measures from the
            // same points as the gather.
            mObjectCentres.push_back(Spread(uint32_t(i), 0x5bd1e995u));
            mInstances.back()->SetSphere(mObjectCentres.back(), 1.0f);
        }
    }
};

LightField& TheField() {
    // Allocated and never deleted, so the lights, nodes and installed scene are not torn down
    // while the process exits.
    static LightField* const field = new LightField();
    return *field;
}

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point from, Clock::time_point to) { return std::chrono::duration<double>(to - from).count(); }

// Each iteration runs the same frame twice over: first the engine's move and gather, then the
// plain distance sort, each with its own clock interval.
void BM_GatherAfterLightsMove(benchmark::State& state) {
    LightField& field = TheField();
    // These buffers are sized before the loop, so the floor is not charged for allocation.
    std::vector<Vector3> positions(kLightCount);
    std::vector<std::pair<float, int32_t>> order(kLightCount);
    int32_t keyed[4] = {};
    uint32_t frame = 0;
    int64_t gathers = 0;
    int64_t keyLights = 0;
    double gatherSeconds = 0;
    double floorSeconds = 0;
    for (auto _ : state) {
        // Starts at 1 on every entry and serves as the salt, so each iteration has new light
        // positions but every run sees the same sequence.
        ++frame;
        const Clock::time_point start = Clock::now();
        for (int i = 0; i < kLightCount; ++i)
            field.mNodes[size_t(i)]->SetLocalPosition(Spread(uint32_t(i), frame));
        for (const std::unique_ptr<LightGroupInstance>& instance : field.mInstances) {
            // Moving the nodes above is what should make an instance ask for a gather. Those that
            // do not ask are skipped and not counted, which gathers_per_instance would reveal as a
            // value below 1.
            if (instance->NeedsGather()) {
                instance->Gather(Transform(), 1.0f);
                instance->MarkGathered();
                ++gathers;
                keyLights += instance->GetKeyLightCount();
            }
        }
        benchmark::DoNotOptimize(field.mInstances.back()->GetKeyLight(0).mpLight);
        const Clock::time_point middle = Clock::now();
        // Same index and same salt as the nodes received, so both halves work on identical lights.
        // Computing the positions falls within the floor's time, as it does within the gather's.
        for (int i = 0; i < kLightCount; ++i)
            positions[size_t(i)] = Spread(uint32_t(i), frame);
        for (const Vector3& centre : field.mObjectCentres) {
            for (int i = 0; i < kLightCount; ++i) {
                const Vector3 d = positions[size_t(i)] - centre;
                // The distance comes first in the pair, so the sort orders by distance and settles
                // ties by the lower light index.
                order[size_t(i)] = {std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z), i};
            }
            std::sort(order.begin(), order.end());
            // The first four entries after sorting are the nearest lights; their indices are all
            // that is kept.
            for (int slot = 0; slot < 4; ++slot)
                keyed[slot] = order[size_t(slot)].second;
            benchmark::DoNotOptimize(keyed);
        }
        const Clock::time_point end = Clock::now();
        const double gatherTime = Seconds(start, middle);
        gatherSeconds += gatherTime;
        floorSeconds += Seconds(middle, end);
        // Only the gather half becomes the reported time, while the floor goes into the ratio
        // alone.
        state.SetIterationTime(gatherTime);
    }
    state.SetItemsProcessed(state.iterations() * kInstanceCount);
    // Every instance gathers every frame; how many key lights it keeps.
    state.counters["gathers_per_instance"] =
        double(gathers) / double(std::max<int64_t>(1, int64_t(state.iterations()) * kInstanceCount));
    // An average over gathers made, not over instances, and 0 when none took place.
    state.counters["key_lights"] = gathers > 0 ? double(keyLights) / double(gathers) : 0;
    state.counters["vs_distance_sort"] = floorSeconds > 0 ? gatherSeconds / floorSeconds : 0;
}
// Manual time makes the library use the value passed to SetIterationTime; otherwise the sort would
// count as well.
BENCHMARK(BM_GatherAfterLightsMove)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
