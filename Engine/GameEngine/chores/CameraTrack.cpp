/*
 * Samples an animation as a navigation camera's track. Make picks the animation out of an
 * AnimOrChore value and builds the track, whose constructor looks up the transform and field of
 * view values once; either may be missing. The track only borrows those two values, so it keeps
 * its source locked for as long as it lives. The service object at the end puts Make within reach
 * of the scene code, between its install and its remove.
 */
#include "GameEngine/chores/CameraTrack.h"

#include "GameEngine/core/Console.h"
#include "GameEngine/meta/SymbolTexts.h"
#include "GameEngine/playback/PlaybackController.h"

CameraTrack::CameraTrack(const AnimOrChore& source, const Animation& animation)
    : mSource(source),
      mLength(animation.mLength),
      mpTransform(animation.FindAnimatedValue(Symbol(NavCam::kTransformValueName), GetMetaClassDescription<Transform>())),
      mpFieldOfView(animation.FindAnimatedValue(Symbol(NavCam::kFieldOfViewValueName), GetMetaClassDescription<float>())) {
    mSource.Lock();
}

std::unique_ptr<NavCamTrack> CameraTrack::Make(const void* value, MetaClassDescription* type) {
    if (!value || type != GetMetaClassDescription<AnimOrChore>())
        return nullptr;
    const AnimOrChore& source = *static_cast<const AnimOrChore*>(value);
    const auto* const animation = static_cast<const Animation*>(source.mhAnim.GetHandleObjectPointer());
    if (!animation) {
        if (source.mhChore.GetHandleObjectPointer())
            ConsolePrintf("NavCam: chore \"%s\" has no camera agent\n", SymbolTexts::Describe(source.GetName()).c_str());
        return nullptr;
    }
    return std::make_unique<CameraTrack>(source, *animation);
}

Transform CameraTrack::EvaluateTransform(float time, float weight) const {
    return mpTransform ? EvaluateTransformValue(*mpTransform, time, weight).mValue : Transform();
}

float CameraTrack::EvaluateFieldOfView(float base, const PlaybackController& controller) const {
    if (!mpFieldOfView || !controller.IsPlaying())
        return base;
    const ComputedValue<float> result = ComputeValueAt<float>(*mpFieldOfView, controller.GetTime(), 1.0f);
    // Base 60, a value of 40 at full contribution and a controller at 0.5 give 60 + (40 - 60) * 1
    // * 0.5 = 50; the additive part goes on top.
    return base + (result.mValue - base) * result.mContribution * controller.GetContribution() +
           result.mAdditiveValue;
}

namespace {

class CameraTrackService final : public NavCamTrackService {
public:
    std::unique_ptr<NavCamTrack> MakeTrack(const void* value, MetaClassDescription* type) override {
        return CameraTrack::Make(value, type);
    }
};

CameraTrackService gCameraTracks;

} // namespace

void InstallCameraTrackService() { Service<NavCamTrackService>::Install(gCameraTracks); }

void RemoveCameraTrackService() { Service<NavCamTrackService>::Remove(gCameraTracks); }
