#pragma once

// What each built-in render target is at the current quality level: the
// usage its pooled texture is made with, its size as a fraction of the
// back buffer, and whether the scene passes fill it (no post-effect row
// produces it). Rebuilt for a level before the post-effect table; read on
// the main and render threads between builds.

#include <cstdint>

enum RenderTargetDescriptionFlag : uint32_t {
    eRenderTargetFlag_SceneFilled = 0x1,
};

struct RenderTargetDescription {
    const char* mpName;       // the id's name without its prefix ("GlowBlur1x")
    int32_t mUsage;           // RenderTargetUsageType
    int32_t mSizeDivisor;     // back-buffer width and height over this, rounded up
    uint32_t mFlags;
};

void BuildRenderTargetDescriptions(int32_t level);
// The description of a built-in id at the last built level (level 0 before
// any build); null for other ids.
const RenderTargetDescription* GetRenderTargetDescription(int32_t id);
// The size of a built-in target over a back buffer of the size; at least 1.
void GetRenderTargetSize(const RenderTargetDescription& description, int32_t backBufferWidth,
                         int32_t backBufferHeight, int32_t& width, int32_t& height);
bool IsSceneFilledTarget(int32_t id);
