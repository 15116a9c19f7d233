#pragma once

// The scene camera the shadow-map and deferred-light tests look through.

#include "GameEngine/render/core/RenderCameraState.h"

namespace ShadowTest {

constexpr float kPi = 3.14159265f;

// Looks from (0, 0, 10) down -z with a 90-degree square frustum, near 0.1,
// far 100.
inline RenderCameraState MakeSceneCamera() {
    RenderCameraState camera;
    camera.mView.SetLookAtRH(Vector3(0.0f, 0.0f, 10.0f), Vector3(0.0f, 0.0f, 0.0f), Vector3(0.0f, 1.0f, 0.0f));
    camera.mProjection.SetPerspectiveFovRH(kPi * 0.5f, 1.0f, 0.1f, 100.0f);
    camera.mPosition = Vector3(0.0f, 0.0f, 10.0f);
    camera.mNearClip = 0.1f;
    camera.mFarClip = 100.0f;
    camera.mVerticalFov = camera.mHorizontalFov = kPi * 0.5f;
    camera.mAspectRatio = 1.0f;
    return camera;
}

} // namespace ShadowTest
