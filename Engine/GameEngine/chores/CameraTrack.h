#pragma once

// The camera track a navigation camera follows in its animation modes, read
// from an animation: its "absoluteNode" transform value and its "Field of
// View" value. The navigation camera reaches it through NavCamTrackService,
// installed with the chores' services. Main thread only.

#include "GameEngine/chores/AnimOrChore.h"
#include "GameEngine/scene/NavCam.h"

#include <memory>

class AnimationValueInterfaceBase;

class CameraTrack final : public NavCamTrack {
public:
    // Keeps `source` locked while the track lives.
    CameraTrack(const AnimOrChore& source, const Animation& animation);

    // The track of an AnimOrChore value: its animation's, loaded on demand;
    // a chore gives none until chores carry agents. Null for anything else.
    static std::unique_ptr<NavCamTrack> Make(const void* value, MetaClassDescription* type);

    float GetLength() const override { return mLength; }
    bool HasTransform() const override { return mpTransform != nullptr; }
    Transform EvaluateTransform(float time, float weight) const override;
    bool HasFieldOfView() const override { return mpFieldOfView != nullptr; }
    float EvaluateFieldOfView(float base, const PlaybackController& controller) const override;

private:
    AnimOrChore mSource;
    float mLength;
    AnimationValueInterfaceBase* mpTransform;
    AnimationValueInterfaceBase* mpFieldOfView;
};

void InstallCameraTrackService();
void RemoveCameraTrackService();
