#pragma once

// Post effects. The pass table describes every full-screen pass: the effect
// it runs, the targets it reads (each with the row that writes it), the
// targets it writes and how it clears. The table is built for a quality
// level and only read between builds. Recording a row draws the effect's
// passes through the effect cache. Main thread.

#include "GameEngine/render/core/K3RenderStateBlock.h"
#include "GameEngine/render/core/PostEffectSceneSettings.h"

#include <cstdint>

class K3RenderTargetUsage;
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

constexpr int32_t kPostEffectPassCount = 48;
constexpr int32_t kPostEffectMaxInputs = 8;
constexpr int32_t kPostEffectMaxOutputs = 4;

// One row of the post-effect table. Producers, inputs, outputs and the depth
// target are -1 where unused.
struct PostEffectPass {
    int32_t mEffect;                            // effect kind; kEffectKindCount for none
    int32_t mProducers[kPostEffectMaxInputs];   // the row that writes each input
    int32_t mInputs[kPostEffectMaxInputs];      // render target ids
    int32_t mOutputs[kPostEffectMaxOutputs];    // colour targets 0 to 3
    int32_t mDepthTarget;
    int32_t mInputCount;
    int32_t mOutputCount;
    float mClearColor[4];
    float mClearDepth;
    int32_t mClearStencil;
    bool mbClearColor;
    bool mbClearDepth;
    bool mbClearStencil;
    K3RenderStateBlock mRenderState;
    int32_t mPassWord;                          // passed through to the pass description
    bool mbFinishFirstPass;                     // finish reused inputs after the first pass
    bool mbFinishLaterPasses;                   // ... and after every later one
};

// The row of the current table; rows outside the table are refused.
const PostEffectPass& GetPostEffectPass(int32_t row);
// The row other than `row` that writes the target (as output or depth
// target), lowest first; -1 for targets the scene passes fill or that no
// row writes. A row that only reads the target is never its producer.
int32_t FindPostEffectProducer(const PostEffectPass* table, int32_t row, int32_t target);

// Rows of the post-effect table that the scene renderer runs.
enum PostEffectRow : int32_t {
    ePostEffect_PostColor = 0,
    ePostEffect_Glow = 1,
    ePostEffect_GlowBlurLast = 6,
    ePostEffect_MotionBlur = 14,
    ePostEffect_SMAAEdgeDetect = 15,
    ePostEffect_SMAABlendWeight = 16,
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

// How a row is recorded.
struct PostEffectRequest {
    uint32_t mStaticFeatures = 0;   // asked of the row's effect
    uint32_t mRequiredPasses = 0;   // pass types every created pass requires
    bool mbToBackBuffer = false;    // the effect's last pass draws to the window
    bool mbGroup = false;           // record inside a sub-view named after the effect
    bool mbLinkedGroup = false;     // the same, the sub-view linked (when mbGroup is clear)
    bool mbFirstPassMark = false;   // marks the description of the effect's first pass

    static PostEffectRequest ToBackBuffer(bool bToBackBuffer = true) {
        PostEffectRequest request;
        request.mbToBackBuffer = bToBackBuffer;
        return request;
    }
    static PostEffectRequest WithFeatures(uint32_t staticFeatures) {
        PostEffectRequest request;
        request.mStaticFeatures = staticFeatures;
        return request;
    }
};

// Post-colour features of the scene's grading switches.
uint32_t GetPostColorFeatures(const PostEffectSceneSettings& settings);

// The anti-aliasing row: the copy when anti-aliasing is off, the full one at
// quality level 0 with type 0, else the simple one.
int32_t SelectAntiAliasingPass(bool bAntiAliasing, int32_t antiAliasingType, int32_t qualityLevel);
// The same from the "FX anti-aliasing" preferences.
int32_t SelectAntiAliasingPass(int32_t qualityLevel);

// Records the row into the view: first the producer of every input the
// effect samples that holds no content yet (recursively, in dependency
// order), then one pass per effect pass, each drawing the full-screen quad
// with the row's inputs, outputs of the previous pass and the sampled
// targets bound. False for a row outside the table, a missing program or a
// failed producer; producers recorded before a failure stay in the frame.
// Without an effect cache (no packs yet) the row records one pass without a
// draw and every input counts as sampled, so frames keep their targets and
// the window its clear.
bool RunPostEffect(RenderView& view, K3RenderTargetUsage& usage, int32_t row, const PostEffectRequest& request = {});
// The blur pyramid in a "Glow" sub-view, then the composite.
void RenderGlow(RenderView& view, K3RenderTargetUsage& usage, bool bBloom);
// Depth of field (in a "Depth-of-Field" sub-view) and the post-colour pass;
// bToBackBuffer: the post colour goes straight to the window. The result is
// that of the post-colour pass.
bool RenderDepthOfField(RenderView& view, K3RenderTargetUsage& usage, bool bToBackBuffer);
