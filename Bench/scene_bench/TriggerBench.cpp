// Triggers: one frame's pass of 50 triggers over 1,000 selectable agents of
// their scene, against the floor of the same pass, a bare loop of
// bounding-sphere rejections over placements gathered beforehand.

#include "CrowdGame.h"

#include "GameEngine/core/BoundingBox.h"
#include "GameEngine/meta/MetaMathTypes.h"
#include "GameEngine/render/core/Node.h"
#include "GameEngine/scene/LocationInfo.h"
#include "GameEngine/scene/Scene.h"
#include "GameEngine/scene/SceneKeys.h"
#include "GameEngine/scene/Selectable.h"
#include "GameEngine/scene/Trigger.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

using CrowdBench::CrowdGame;

constexpr int kTriggerCount = 50;
constexpr int kSelectableCount = 1000;
const char* const kTriggerSceneName = "triggers.scene";

// Adds one agent whose properties live in its scene record: the module's property file as a
// parent, which supplies the extents, and the agent's own visibility and place. If the scene
// returns no record the agent is skipped silently, and the counts in IsTriggerSceneReady then stop
// the benchmark.
void AddAgent(Scene& scene, const std::string& name, const char* module, const Vector3& position) {
    Scene::AgentInfo* const record = scene.AddAgentInfo(String(name.c_str()));
    if (!record)
        return;
    record->mAgentSceneProps.AddParent(Handle<PropertySet>(Symbol(module)));
    record->mAgentSceneProps.SetKeyBool(SceneKeys::StartVisibility(), true);
    Transform place;
    place.mTrans = position;
    record->mAgentSceneProps.SetKeyValue(SceneKeys::LocationInfo(), LocationInfo(String(), Symbol(), place));
}

// 1,000 boxes of 1 x 1 x 1 over a field of 100 x 100, and 50 triggers of
// 4 x 2 x 4 among them: a few boxes stand inside a trigger.
bool WriteTriggerScene(const std::string& game) {
    // The extents run from 0 to 1 in y, so a box stands on its agent's position instead of being
    // centred on it. The file is named by the same constant that AddAgent receives as the parent.
    bool bWritten = CrowdBench::WritePropFile(game + Selectable::kModuleSetName, [](PropertySet& set) {
        set.SetKeyValue(Symbol("Extents Min"), Vector3(-0.5f, 0, -0.5f));
        set.SetKeyValue(Symbol("Extents Max"), Vector3(0.5f, 1, 0.5f));
    });
    // The module's own properties are built first and the extents set after them, so the 4 x 2 x 4
    // size is what the file ends up with. The call stands left of the &&, so this file is written
    // even when the one before failed.
    bWritten = CrowdBench::WritePropFile(game + Trigger::kModuleSetName, [](PropertySet& set) {
        Trigger::BuildModuleProperties(set);
        set.SetKeyValue(Symbol("Extents Min"), Vector3(-2, 0, -2));
        set.SetKeyValue(Symbol("Extents Max"), Vector3(2, 2, 2));
    }) && bWritten;

    Scene* const scene = new Scene();
    scene->SetName(String(kTriggerSceneName));
    scene->AddAgentInfo(String(kTriggerSceneName));
    // Multiplying and taking the remainder scatters the agents the same way on every run: trigger
    // 4 stands at x = 116 % 97 = 19, z = 212 % 89 = 34. The moduli are primes above 50, so no two
    // triggers share a place.
    for (int i = 0; i < kTriggerCount; ++i)
        AddAgent(*scene, "trigger_" + std::to_string(i), Trigger::kModuleSetName,
                 Vector3(float((i * 29) % 97), 0, float((i * 53) % 89)));
    // Box 3 stands at x = 111 % 101 = 10, z = 183 % 103 = 80. The pair of remainders repeats only
    // after 101 * 103 = 10,403 boxes, so all 1,000 places differ.
    for (int i = 0; i < kSelectableCount; ++i)
        AddAgent(*scene, "box_" + std::to_string(i), Selectable::kModuleSetName,
                 Vector3(float((i * 37) % 101), 0, float((i * 61) % 103)));
    bWritten = CrowdBench::WriteObjectFile(game + kTriggerSceneName, scene, GetMetaClassDescription<Scene>()) && bWritten;
    delete scene;
    return bWritten;
}

bool IsTriggerSceneReady(benchmark::State& state, const CrowdGame& game) {
    if (!game.IsReady(state, true))
        return false;
    // The trigger agents are expected in the Selectable list as well, hence 50 + 1,000 = 1,050
    // entries there.
    if (Trigger::GetList().GetCount() != uint32_t(kTriggerCount) ||
        Selectable::GetList().GetCount() != uint32_t(kTriggerCount + kSelectableCount)) {
        state.SkipWithError("the triggers or the boxes are missing");
        return false;
    }
    return true;
}

// Asks IsInside for all 50 * 1,050 = 52,500 pairs. It is called after the timed loop, so its cost
// stays out of the result.
int64_t CountInside() {
    int64_t inside = 0;
    for (Trigger* trigger : Trigger::GetList())
        for (Selectable* selectable : Selectable::GetList())
            inside += trigger->IsInside(selectable);
    return inside;
}

void BM_TriggerUpdateAll(benchmark::State& state) {
    CrowdGame game(kTriggerSceneName, WriteTriggerScene);
    if (!IsTriggerSceneReady(state, game))
        return;
    // One untimed pass goes first, so the timed ones repeat over a scene that has already been
    // updated once and in which nothing here moves.
    Trigger::UpdateAll();
    for (auto _ : state)
        Trigger::UpdateAll();
    state.counters["inside"] = double(CountInside());
    state.SetLabel("50 triggers over 1,000 selectables");
}
BENCHMARK(BM_TriggerUpdateAll)->Unit(benchmark::kMicrosecond);

// The floor: every trigger's sphere against every other box's, from world
// positions and radii gathered beforehand; no list, scene or box test.
void BM_SphereRejectLoopReference(benchmark::State& state) {
    CrowdGame game(kTriggerSceneName, WriteTriggerScene);
    if (!IsTriggerSceneReady(state, game))
        return;
    struct Sphere {
        Vector3 mCentre;
        float mRadius;
    };
    std::vector<Sphere> volumes;
    std::vector<Sphere> boxes;
    for (Trigger* trigger : Trigger::GetList()) {
        // A trigger's radius comes from the bounding box of the Selectable on the same agent.
        const Selectable* const own = Selectable::FindForAgent(trigger->GetAgent().Get());
        volumes.push_back({trigger->GetAgent()->GetNode()->GetGlobalTransform().mTrans,
                           own->mBoundingBox.GetOriginRadius()});
    }
    // This list takes in the triggers' own Selectables too, so a pass makes 52,500 comparisons,
    // and a trigger meets its own sphere at distance 0.
    for (Selectable* selectable : Selectable::GetList())
        boxes.push_back({selectable->GetAgent()->GetNode()->GetGlobalTransform().mTrans,
                         selectable->mBoundingBox.GetOriginRadius()});
    int64_t near = 0;
    for (auto _ : state) {
        for (const Sphere& volume : volumes) {
            for (const Sphere& box : boxes) {
                // Squared lengths are compared to spare a square root. With radii 3 and 1 the
                // reach is 4: centres 3 and 2 apart along two axes give 13 < 16 and count, while
                // centres exactly 4 apart do not.
                const float reach = volume.mRadius + box.mRadius;
                near += (box.mCentre - volume.mCentre).LengthSquared() < reach * reach;
            }
        }
        benchmark::DoNotOptimize(near);
    }
    // The sum runs on over all iterations, so it is divided by their number to give one pass's
    // count.
    state.counters["near per pass"] = double(near) / double(state.iterations());
    state.SetLabel("the same pairs, spheres only, bare");
}
BENCHMARK(BM_SphereRejectLoopReference)->Unit(benchmark::kMicrosecond);

} // namespace
