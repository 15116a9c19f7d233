#pragma once

// What a change of a render preference or a render feature asks of the
// layers above the renderer core: the scene layer refreshes the render
// objects and lights of its open scenes and lays out text again; the resource layer unloads
// textures made at another quality. Not installed: the new values are kept
// and take effect as objects are next built.

#include "GameEngine/core/Service.h"

#include <cstdint>

class RenderPreferenceService {
public:
    static constexpr const char* kServiceName = "RenderPreferenceService";

    // Every render object of every open scene whose accumulated flags lack
    // some bit of `flags` receives them.
    virtual void MarkRenderObjectsForUpdate(uint32_t flags) = 0;
    // Every light of every open scene is updated with the flags.
    virtual void UpdateLights(uint32_t flags) = 0;
    // Each agent's unnamed text object lays its text out again.
    virtual void RelayoutText() = 0;
    // Unloads every clean, unlocked texture not used in the cache's current
    // stamp, so it loads again at the new quality.
    virtual void UnloadTexturesForQuality() = 0;

protected:
    ~RenderPreferenceService() = default;
};
