#pragma once

// What a scene gives the shadow maps of a frame: its camera, its lights in
// light order (with the light groups holding each), and the world boxes of
// its mesh render objects that receive and cast shadows, each marked with
// the lights it receives or casts for. Main thread; the lists live in the
// scratch heap of the frame being built.

#include "GameEngine/render/core/RenderCameraState.h"
#include "GameEngine/render/core/ShadowMaps.h"

class Camera;
class LightInstance;
class LinearHeap;
class Scene;

// Camera and the light settings the renderer reads, as they stand now.
void GatherShadowCamera(Camera& camera, RenderCameraState& out);
ShadowLight GatherShadowLight(LightInstance& light, const Scene& scene);

// The scene's lights, receivers and casters; the camera stays to the
// caller. The device and quality settings are left as they are.
void GatherShadowScene(Scene& scene, LinearHeap& scratch, ShadowSceneInput& input);
