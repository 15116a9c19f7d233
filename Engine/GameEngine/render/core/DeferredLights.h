#pragma once

// Shadow maps and deferred lights of a scene's full pipeline. No shadow-map
// set-up exists yet: no scene gets shadow maps, so no light passes are added
// and nothing is applied. Main thread.

#include <cstdint>

class RenderTargetUsage;
class Scene;
struct RenderView;

// The light lists of a frame: lights drawn before and after the alpha pass.
enum DeferredLightList : int32_t {
    eDeferredLights_Opaque = 0,
    eDeferredLights_AfterAlpha = 1,
};

// Sets up the shadow maps of the scene's shadow-casting lights for the view;
// false when none were made.
bool PrepareShadows(RenderView& view, RenderTargetUsage& usage, const Scene& scene);
void CreateDeferredLightPasses(RenderView& view, RenderTargetUsage& usage, DeferredLightList list);
// After every scene of the frame was built: the shadow maps are drawn.
void ApplyDeferredLights();
