#pragma once

// Post effects. No effect type or post-effect table exists yet: the
// per-frame update has nothing to advance, the pass table only knows the
// quality level it was built for, and a post-effect row adds its pass to a
// view without a draw (named after the effect, drawing to the back buffer
// when asked to), so a frame shows where each effect runs. Glow and depth of
// field add nothing yet. Main thread.

#include <cstdint>

class RenderTargetUsage;
struct RenderPass;
struct RenderView;

class PostEffects {
public:
    static void Update();
    // Builds the pass table for a quality level; the render feature settings
    // call it whenever the level changes, so the table matches the level.
    static void BuildPassTable(int32_t level);
    // The level of the last build; -1 before any.
    static int32_t GetPassTableLevel();
};

// Rows of the post-effect table that the scene renderer runs.
enum PostEffectRow : int32_t {
    ePostEffect_MotionBlur = 14,
    ePostEffect_AntiAliasingFull = 17,
    ePostEffect_AntiAliasingSimple = 18,
    ePostEffect_Copy = 19,                   // also the anti-aliasing row with anti-aliasing off
    ePostEffect_CreateLinearDepth = 20,
    ePostEffect_CreateBufferRGBM = 21,
    ePostEffect_OcclusionFilter = 22,
    ePostEffect_BrushOutline = 24,
    ePostEffect_BrushOutlineSimple = 25,
    ePostEffect_BrushOutlineEdges = 26,
    ePostEffect_BrushDepthOfField = 29,
    ePostEffect_BrushComposite = 31,
    ePostEffect_BrushCompositeSimple = 32,
    ePostEffect_BrushDetail = 33,
    ePostEffect_BrushOutlineFilter = 34,
    ePostEffect_BrushOutlineFilterApply = 35,
    ePostEffect_LinearDownSampleDepth = 37,
    ePostEffect_CompositeQuarter = 38,
};

// Flags of RunPostEffect besides the brush flags (0x4000000 and above).
constexpr uint32_t kPostEffectToBackBuffer = 0x1;

// The anti-aliasing row: the copy when anti-aliasing is off, the full one at
// quality level 0 with type 0, else the simple one.
int32_t SelectAntiAliasingPass(bool bAntiAliasing, int32_t antiAliasingType, int32_t qualityLevel);
// The same from the "FX anti-aliasing" preferences.
int32_t SelectAntiAliasingPass(int32_t qualityLevel);

// Adds the row's pass to the view; null for a row outside the table.
RenderPass* RunPostEffect(RenderView& view, RenderTargetUsage& usage, int32_t row, uint32_t flags = 0);
void RenderGlow(RenderView& view, RenderTargetUsage& usage, bool bBloom);
// bDirect: the result goes straight to the back buffer.
void RenderDepthOfField(RenderView& view, RenderTargetUsage& usage, bool bDirect);
