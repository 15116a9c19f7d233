// One navigation camera update in the track mode (the time search over the
// camera track, then the glide) against its floor: as many evaluations of
// the same track as the update's search makes, in a bare loop.

#include "CrowdGame.h"

#include "GameEngine/meta/MetaMathTypes.h"
#include "GameEngine/scene/Camera.h"
#include "GameEngine/scene/LocationInfo.h"
#include "GameEngine/scene/NavCam.h"
#include "GameEngine/scene/Scene.h"
#include "GameEngine/scene/SceneKeys.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>

namespace {

using CrowdBench::CrowdGame;

const char* const kTrackSceneName = "track.scene";
// Two seconds of track: 20 samples in the first pass, about 20 in each of
// the three refinements.
constexpr float kTrackLength = 2.0f;
constexpr float kTargetDirection = 1.2345f;

// A camera at the origin turning about +Y by t radians, counting its
// evaluations.
class YawTrack final : public NavCamTrack {
public:
    float GetLength() const override { return kTrackLength; }
    bool HasTransform() const override { return true; }
    Transform EvaluateTransform(float time, float) const override {
        ++mEvaluations;
        return Transform(Quaternion(0.0f, std::sin(time * 0.5f), 0.0f, std::cos(time * 0.5f)), Vector3());
    }
    bool HasFieldOfView() const override { return false; }
    float EvaluateFieldOfView(float base, const PlaybackController&) const override { return base; }

    mutable int64_t mEvaluations = 0;
};

// "eye" carries the camera and the navigation camera; "hero" stands 5 away
// in the direction the track faces at t = 1.2345.
bool WriteTrackScene(const std::string& game) {
    bool bWritten = CrowdBench::WritePropFile(game + Camera::kModuleSetName, [](PropertySet& set) {
        Camera::BuildModuleProperties(set);
        set.SetKeyBool(Symbol("Camera Push"), true);
        set.SetKeyValue(Symbol("Clip Plane - Near"), 0.1f);
        set.SetKeyValue(Symbol("Clip Plane - Far"), 1000.0f);
    });
    bWritten = CrowdBench::WritePropFile(game + NavCam::kModuleSetName, &NavCam::BuildModuleProperties) && bWritten;

    Scene* const scene = new Scene();
    scene->SetName(String(kTrackSceneName));
    scene->AddAgentInfo(String(kTrackSceneName));
    Scene::AgentInfo* const eye = scene->AddAgentInfo(String("eye"));
    eye->mAgentSceneProps.AddParent(Handle<PropertySet>(Symbol(Camera::kModuleSetName)));
    eye->mAgentSceneProps.AddParent(Handle<PropertySet>(Symbol(NavCam::kModuleSetName)));
    eye->mAgentSceneProps.SetKeyValue(Symbol("NavCam - Target Agent"), String("hero"));
    Transform place;
    place.mTrans = Vector3(5 * std::sin(kTargetDirection), 0, 5 * std::cos(kTargetDirection) - 0.5f);
    scene->AddAgentInfo(String("hero"))
        ->mAgentSceneProps.SetKeyValue(SceneKeys::LocationInfo(), LocationInfo(String(), Symbol(), place));
    bWritten = CrowdBench::WriteObjectFile(game + kTrackSceneName, scene, GetMetaClassDescription<Scene>()) && bWritten;
    delete scene;
    return bWritten;
}

// The scene's navigation camera in the track mode with the counting track,
// or null (the benchmark is skipped).
NavCam* TrackCamera(benchmark::State& state, const CrowdGame& game, YawTrack*& track) {
    if (!game.IsReady(state, true))
        return nullptr;
    const Ptr<Agent> eye = Agent::FindAgent(Symbol("eye"));
    NavCam* const camera = eye ? NavCam::FindForAgent(eye.Get()) : nullptr;
    if (!camera || !camera->GetCamera()) {
        state.SkipWithError("no navigation camera");
        return nullptr;
    }
    auto owned = std::make_unique<YawTrack>();
    track = owned.get();
    camera->SetTrack(std::move(owned));
    NavCam::EnumMode mode;
    mode.mVal = NavCam::EnumMode::eAnimation_Track;
    camera->SetMode(mode);
    camera->SetAlwaysActive(true);
    return camera;
}

void BM_NavCamTrackUpdate(benchmark::State& state) {
    CrowdGame game(kTrackSceneName, WriteTrackScene);
    YawTrack* track = nullptr;
    NavCam* const camera = TrackCamera(state, game, track);
    if (!camera)
        return;
    CrowdGame::Frame();
    track->mEvaluations = 0;
    for (auto _ : state)
        camera->Update();
    state.counters["evaluations per update"] = double(track->mEvaluations) / double(state.iterations());
    state.counters["time found"] = camera->GetAnimationTime();
    state.SetLabel("one update in the track mode");
}
BENCHMARK(BM_NavCamTrackUpdate)->Unit(benchmark::kMicrosecond);

// The floor: as many evaluations as one update makes, in a loop that only
// sums what they give.
void BM_TrackEvaluationsReference(benchmark::State& state) {
    CrowdGame game(kTrackSceneName, WriteTrackScene);
    YawTrack* track = nullptr;
    NavCam* const camera = TrackCamera(state, game, track);
    if (!camera)
        return;
    track->mEvaluations = 0;
    camera->Update();
    const int64_t perUpdate = track->mEvaluations;
    // Through the interface, as the update calls it.
    const NavCamTrack* const evaluated = camera->GetTrack();
    for (auto _ : state) {
        float sum = 0;
        for (int64_t i = 0; i < perUpdate; ++i)
            sum += evaluated->EvaluateTransform(float(i) * 0.01f, 1.0f).mRot.y;
        benchmark::DoNotOptimize(sum);
    }
    state.counters["evaluations per update"] = double(perUpdate);
    state.SetLabel("as many track evaluations, bare");
}
BENCHMARK(BM_TrackEvaluationsReference)->Unit(benchmark::kMicrosecond);

} // namespace
