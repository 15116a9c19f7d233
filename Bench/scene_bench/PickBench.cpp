// Picking: 100 logical picks among 1,000 selectable agents spread in front
// of the scene's camera, against the floor of the same picks, a bare loop of
// segment-against-box tests over the boxes' placements gathered beforehand.
// And the per-frame cursor pass (a shown cursor picks the agent under it
// and rolls onto it) over 2,000 selectables, against one such bare loop.

#include "CrowdGame.h"

#include "GameEngine/core/BoundingBox.h"
#include "GameEngine/meta/MetaMathTypes.h"
#include "GameEngine/render/core/Viewport.h"
#include "GameEngine/scene/Camera.h"
#include "GameEngine/scene/Cursor.h"
#include "GameEngine/services/GameWindow.h"
#include "GameEngine/app/Application.h"
#include "GameEngine/scene/LocationInfo.h"
#include "GameEngine/scene/Scene.h"
#include "GameEngine/scene/SceneKeys.h"
#include "GameEngine/scene/Selectable.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <string>
#include <vector>

namespace {

using CrowdBench::CrowdGame;

constexpr int kBoxCount = 1000;
constexpr int kCursorBoxCount = 2000;
constexpr int kPicksPerSide = 10;
const char* const kPickSceneName = "picks.scene";

// The camera "eye" at the origin looking along +Z (90 degrees vertically),
// and `boxCount` boxes of 1 x 1 x 1 between 10 and 100 deep in front of it.
bool WritePickScene(const std::string& game, int boxCount) {
    bool bWritten = CrowdBench::WritePropFile(game + Selectable::kModuleSetName, [](PropertySet& set) {
        set.SetKeyValue(Symbol("Extents Min"), Vector3(-0.5f, -0.5f, -0.5f));
        set.SetKeyValue(Symbol("Extents Max"), Vector3(0.5f, 0.5f, 0.5f));
        set.SetKeyBool(Symbol("Game Selectable"), true);
    });
    // The eye pushes itself on the scene's camera layer: the picks look through it.
    bWritten = CrowdBench::WritePropFile(game + Camera::kModuleSetName, [](PropertySet& set) {
        set.SetKeyBool(Symbol("Camera Push"), true);
        set.SetKeyValue(Symbol("Field of View"), 120.0f);
        set.SetKeyValue(Symbol("Field of View Scale"), 1.0f);
        set.SetKeyValue(Symbol("Aspect Ratio"), 0.0f);
        set.SetKeyValue(Symbol("Clip Plane - Near"), 0.1f);
        set.SetKeyValue(Symbol("Clip Plane - Far"), 1000.0f);
    }) && bWritten;

    Scene* const scene = new Scene();
    scene->SetName(String(kPickSceneName));
    scene->AddAgentInfo(String(kPickSceneName));
    scene->AddAgentInfo(String("eye"))->mAgentSceneProps.AddParent(Handle<PropertySet>(Symbol(Camera::kModuleSetName)));
    for (int i = 0; i < boxCount; ++i) {
        Scene::AgentInfo* const record = scene->AddAgentInfo(String(("box_" + std::to_string(i)).c_str()));
        if (!record)
            continue;
        record->mAgentSceneProps.AddParent(Handle<PropertySet>(Symbol(Selectable::kModuleSetName)));
        record->mAgentSceneProps.SetKeyBool(SceneKeys::StartVisibility(), true);
        Transform place;
        place.mTrans = Vector3(float((i * 37) % 41 - 20), float((i * 13) % 21 - 10) * 0.5f, float(10 + i % 90));
        record->mAgentSceneProps.SetKeyValue(SceneKeys::LocationInfo(), LocationInfo(String(), Symbol(), place));
    }
    bWritten = CrowdBench::WriteObjectFile(game + kPickSceneName, scene, GetMetaClassDescription<Scene>()) && bWritten;
    delete scene;
    return bWritten;
}

// A box's placement, gathered once for the bare loops.
struct Placed {
    Quaternion mToLocal;
    Vector3 mPosition;
    BoundingBox mBox;
};

std::vector<Placed> PlacedBoxes() {
    std::vector<Placed> boxes;
    for (Selectable* selectable : Selectable::GetList()) {
        const Transform placement = selectable->GetAgent()->GetWorldTransform();
        boxes.push_back({placement.mRot.Conjugate(), placement.mTrans, selectable->mBoundingBox});
    }
    return boxes;
}

// The box the segment meets first, or null.
const Placed* NearestHit(const std::vector<Placed>& boxes, const Vector3& start, const Vector3& end) {
    float bestT = 10000000.0f;
    const Placed* best = nullptr;
    for (const Placed& box : boxes) {
        const Vector3 a = box.mToLocal.Rotate(start - box.mPosition);
        const Vector3 b = box.mToLocal.Rotate(end - box.mPosition);
        const uint32_t codeA = box.mBox.Outcode(a), codeB = box.mBox.Outcode(b);
        float t = 0;
        Vector3 point;
        if ((codeA & codeB) == 0 && box.mBox.ClipSegment(a, b, codeA ^ codeB, point, t) && t < bestT) {
            bestT = t;
            best = &box;
        }
    }
    return best;
}

// The logical position of pick i: a 10 x 10 grid over the viewport.
float PickX(int i) { return (float(i % kPicksPerSide) + 0.5f) / kPicksPerSide; }
float PickY(int i) { return (float(i / kPicksPerSide) + 0.5f) / kPicksPerSide; }

bool WriteThousandBoxes(const std::string& game) { return WritePickScene(game, kBoxCount); }
bool WriteCursorBoxes(const std::string& game) { return WritePickScene(game, kCursorBoxCount); }

bool IsPickSceneReady(benchmark::State& state, const CrowdGame& game, int boxCount = kBoxCount) {
    if (!game.IsReady(state, true))
        return false;
    const Ptr<Scene> scene = Scene::FindOpenScene(Symbol(kPickSceneName));
    if (Selectable::GetList().GetCount() != uint32_t(boxCount) || GetViewportSize().mY <= 0 || !scene ||
        !scene->GetCamera()) {
        state.SkipWithError("no viewport, no camera, or the boxes are missing");
        return false;
    }
    return true;
}

void BM_PickAtLogical(benchmark::State& state) {
    CrowdGame game(kPickSceneName, WriteThousandBoxes);
    if (!IsPickSceneReady(state, game))
        return;
    int64_t hits = 0;
    for (auto _ : state) {
        for (int i = 0; i < kPicksPerSide * kPicksPerSide; ++i) {
            Selectable* const picked = Selectable::PickAtLogical(PickX(i), PickY(i), true, nullptr);
            hits += picked != nullptr;
            benchmark::DoNotOptimize(picked);
        }
    }
    state.counters["hits per 100"] = double(hits) / double(state.iterations());
    state.SetLabel("100 picks among 1,000 selectables");
}
BENCHMARK(BM_PickAtLogical)->Unit(benchmark::kMicrosecond);

// The floor: each pick's segment (from the camera 500 deep through the
// position, worked out as the camera does) against every box in its own
// frame, keeping the nearest; no list, filter or scene is consulted.
void BM_RayBoxLoopReference(benchmark::State& state) {
    CrowdGame game(kPickSceneName, WriteThousandBoxes);
    if (!IsPickSceneReady(state, game))
        return;
    const std::vector<Placed> boxes = PlacedBoxes();
    const ViewportExtent viewport = GetViewportSize();
    const float width = float(viewport.mX), height = float(viewport.mY);
    const float depthPerFocal = 500.0f / (height * 0.5f / std::tan(3.14159265f / 4));
    int64_t hits = 0;
    for (auto _ : state) {
        for (int i = 0; i < kPicksPerSide * kPicksPerSide; ++i) {
            const Vector3 start = Vector3::Zero;
            const Vector3 end((0.5f - PickX(i)) * width * depthPerFocal, (0.5f - PickY(i)) * height * depthPerFocal,
                              500.0f);
            const Placed* const best = NearestHit(boxes, start, end);
            hits += best != nullptr;
            benchmark::DoNotOptimize(best);
        }
    }
    state.counters["hits per 100"] = double(hits) / double(state.iterations());
    state.SetLabel("the same segments against the same boxes, bare");
}
BENCHMARK(BM_RayBoxLoopReference)->Unit(benchmark::kMicrosecond);

// The cursor pass of one frame with cursor 0 shown over the middle of the
// viewport, against the floor of one bare segment through that pixel over
// the same 2,000 boxes (the "vs_ray_box_loop" counter is the ratio).
void BM_CursorPass(benchmark::State& state) {
    CrowdGame game(kPickSceneName, WriteCursorBoxes);
    if (!IsPickSceneReady(state, game, kCursorBoxCount))
        return;
    Cursor* const cursor = Cursor::GetByIndex(0);
    if (!cursor) {
        state.SkipWithError("no cursor");
        return;
    }
    // Picks find agents only while the game window is the active one.
    GameWindow* const window = GameWindow::Get();
    if (!window) {
        state.SkipWithError("no game window");
        return;
    }
    window->Show(1);
    window->FocusWindow();
    Application::PumpMessages();
    cursor->SetVisible(true);
    const ViewportExtent viewport = GetViewportSize();
    cursor->SetPosition(viewport.mX / 2, viewport.mY / 2);
    const std::vector<Placed> boxes = PlacedBoxes();
    double passSeconds = 0, floorSeconds = 0;
    for (auto _ : state) {
        // Forgotten each time, so every pass rolls on again.
        Cursor::ReleaseAllRolloverAgents();
        auto start = std::chrono::steady_clock::now();
        cursor->UpdateRollover();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        passSeconds += seconds;
        state.SetIterationTime(seconds);
        start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(NearestHit(boxes, Vector3::Zero, Vector3(0.0f, 0.0f, 500.0f)));
        floorSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    cursor->SetVisible(false);
    state.counters["vs_ray_box_loop"] = floorSeconds > 0 ? passSeconds / floorSeconds : 0;
    state.SetLabel("one shown cursor over 2,000 selectables");
}
BENCHMARK(BM_CursorPass)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace
