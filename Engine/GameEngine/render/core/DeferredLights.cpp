#include "GameEngine/render/core/DeferredLights.h"

bool PrepareShadows(RenderView&, RenderTargetUsage&, const Scene&) {
    return false;
}

void CreateDeferredLightPasses(RenderView&, RenderTargetUsage&, DeferredLightList) {}

void ApplyDeferredLights() {}
