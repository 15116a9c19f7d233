#pragma once

// The descriptor table of the built-in render targets: what each id holds
// (its format kind), whether it lives for the whole frame, its clear values
// and its size as a fraction of the frame. Rebuilt by the post-effect set-up
// whenever the quality level changes; read on the main and render threads
// between builds.

#include <cstdint>

struct RenderTargetDescriptor {
    const char* mpName;       // the id's name ("eRenderTargetID_GlowBlur1x")
    int32_t mFormatKind;      // RenderTargetUsageType
    int32_t mPersistent;      // 1: filled by the scene passes and kept for the whole frame
    float mClearColor[4];
    float mClearDepth;
    int32_t mClearStencil;
    float mWidthScale;        // of the frame's render size
    float mHeightScale;
};

// Fills the 40 descriptors for the level: a few format kinds follow the
// level, the depth-of-field scales follow it too, and the scene colour and
// glow blurs take the floating-point kind when float targets are on.
void BuildRenderTargetTable(int32_t level);
// The descriptor of a built-in id as last built (level 0 before any build);
// null for other ids.
const RenderTargetDescriptor* GetRenderTargetDescriptor(int32_t id);
// Counts the builds: what was made from the descriptors stays right while it
// is unchanged.
uint32_t GetRenderTargetTableGeneration();
bool IsPersistentRenderTarget(int32_t id);
// The effect texture parameter an effect samples the target through; -1 for
// targets without one.
int32_t GetRenderTargetEffectParameter(int32_t id);

// Whether the device makes floating-point targets; read by the next build.
// On until the renderer says otherwise.
void SetFloatingPointRenderTargets(bool bOn);
bool HasFloatingPointRenderTargets();

// truncate(viewport size x descriptor scale x render scale), then halved
// once per mip level. Never below 1, so every target can be made.
void ComputeRenderTargetSize(const RenderTargetDescriptor& descriptor, int32_t viewportWidth,
                             int32_t viewportHeight, float renderScale, int32_t mip, int32_t& width,
                             int32_t& height);
