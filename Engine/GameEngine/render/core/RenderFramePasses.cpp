/*
 * Turns a kind of scene pass and the current settings into a request (pass type, targets, clear
 * flags), then turns that request into render passes on each view it is given.
 * MakeScenePassRequest holds the per-kind choices, and BuildScenePasses knows nothing of kinds and
 * works from the request alone. Views are handled in array order, because the first one is treated
 * differently when the request clears. No state is kept between calls; what is built goes into the
 * views and the usage record passed in.
 */
#include "GameEngine/render/core/RenderFramePasses.h"

#include "GameEngine/render/core/Viewport.h"

#include <iterator>

namespace {

// By ScenePass.
constexpr const char* kScenePassNames[] = {
    "GBuffer",
    "Glow",
    "ForceLinearDepth",
    "Velocity",
    "SSS",
    "GBuffer_Simple",
    "Main_Shadows",
    "Main_PostShadows",
    "Main_Alpha",
    "Glow",
    "Downsampled",
    "Main_AfterPostEffects",
    // Drawn after anti-aliasing, but named as the pass before it.
    "Main_AfterPostEffects",
};
// Catches a missing or extra name, but not two names in the wrong order: the table has to follow
// the enum by hand.
static_assert(std::size(kScenePassNames) == eScenePass_MainAfterAntialiasing + 1);

// Ids of None take no slot, so later targets move down. With the brush off and linear depth
// wanted, {GBuffer0, None, LinearDepth} fills slots 0 and 1; with the brush on, LinearDepth sits
// in slot 2. Slots are not checked against the size of mColor.
void SetColorTargets(RenderTargetSet& targets, std::initializer_list<int32_t> ids) {
    int32_t slot = 0;
    for (const int32_t id : ids)
        if (id != eRenderTargetID_None)
            targets.mColor[slot++].mId = id;
}

// What a scene pass clears, as bits.
enum ScenePassClear : uint32_t {
    eScenePassClear_None = 0,
    eScenePassClear_Color = 1u << 0,
    eScenePassClear_Depth = 1u << 1,
    // A rule for placing the clears, not a clear: on its own it has no effect, since
    // BuildScenePasses looks at it only when some buffer is to be cleared.
    eScenePassClear_Stencil = 1u << 2,
    // The clears go on the first view's pass only.
    eScenePassClear_FirstViewOnly = 1u << 3,
    eScenePassClear_Everything = eScenePassClear_Color | eScenePassClear_Depth | eScenePassClear_Stencil,
};

// Overwrites all four flags, so a second call replaces the first instead of adding to it.
void SetClears(ScenePassRequest& request, uint32_t clears) {
    request.mbClearColor = (clears & eScenePassClear_Color) != 0;
    request.mbClearDepth = (clears & eScenePassClear_Depth) != 0;
    request.mbClearStencil = (clears & eScenePassClear_Stencil) != 0;
    request.mbFirstViewOnly = (clears & eScenePassClear_FirstViewOnly) != 0;
}

// The main passes' targets: the HDR back buffer, and the second G-buffer
// for the brush at the simpler levels.
void SetMainTargets(ScenePassRequest& request, const ScenePassSettings& settings) {
    SetColorTargets(request.mTargets,
                    {eRenderTargetID_BackBufferHDR,
                     settings.mbBrush && !settings.mbFullQuality ? eRenderTargetID_GBuffer1 : eRenderTargetID_None});
    request.mTargets.mDepthId = eRenderTargetID_DepthBuffer;
}

// Straight to the letterboxed back buffer, or to the back-buffer target with
// depth for the passes that follow.
void SetFinalTargets(ScenePassRequest& request, bool bToBackBuffer) {
    // The depth target is not touched on this path, so callers set it to None beforehand.
    if (bToBackBuffer) {
        request.mbBackBuffer = true;
        request.mbLetterbox = true;
        return;
    }
    request.mTargets.mColor[0].mId = eRenderTargetID_BackBuffer;
    request.mTargets.mDepthId = eRenderTargetID_DepthBuffer;
}

// Carries over only what all passes of a request share. Pass type and clears are left out because
// BuildScenePasses decides them pass by pass.
RenderPassDesc DescFromRequest(const ScenePassRequest& request) {
    RenderPassDesc desc;
    desc.mTargets = request.mTargets;
    desc.mbBackBuffer = request.mbBackBuffer;
    if (request.mbLetterbox) {
        desc.mRect = GetLetterboxedViewRect();
        desc.mbOwnViewport = true;
    }
    return desc;
}

void CopyClears(RenderPassDesc& desc, const ScenePassRequest& request) {
    desc.mbClearColor = request.mbClearColor;
    desc.mbClearDepth = request.mbClearDepth;
    desc.mbClearStencil = request.mbClearStencil;
}

} // namespace

RenderViewRect GetLetterboxedViewRect() {
    const ViewportRect viewport = GetViewportRect();
    // Only the rectangle is filled in; the depth range keeps the defaults of RenderViewRect.
    RenderViewRect rect;
    rect.mWidth = viewport.mWidth;
    rect.mHeight = viewport.mHeight;
    rect.mX = viewport.mX;
    rect.mY = viewport.mY;
    return rect;
}

// With three views and a first-view-only clear this adds five passes: scene (clearing), clear,
// scene, clear, scene. The result is the third view's scene pass, never a clear pass.
RenderPass* BuildScenePasses(const ScenePassRequest& request, RenderView* const* views, int32_t viewCount,
                             K3RenderTargetUsage& usage, const char* name) {
    const RenderPassDesc base = DescFromRequest(request);
    const bool bAnyClear = request.mbClearColor || request.mbClearDepth || request.mbClearStencil;
    const bool bFirstOnly = bAnyClear && request.mbFirstViewOnly;
    RenderPass* last = nullptr;
    for (int32_t i = 0; i < viewCount; ++i) {
        // Added before the view's own scene pass, so that the clear comes ahead of the draws it
        // prepares for.
        if (bAnyClear && i > 0) {
            RenderPassDesc clear = base;
            clear.mPassType = ePassType_None;
            clear.mPassClass = GetRenderPassClass(ePassType_None);
            CopyClears(clear, request);
            // A mask with one bit per pass type, so the type has to be below 32.
            clear.mRequiredAllPasses = 1u << request.mPassType;
            views[i]->CreateAndAddPass(clear, usage)->SetName("Scene Clear \"%s\"", name);
        }
        // Starts again from the base, so the clears of the pass above don't leak into this one and
        // wipe what was just drawn.
        RenderPassDesc main = base;
        main.mPassType = request.mPassType;
        main.mPassClass = GetRenderPassClass(request.mPassType);
        if (bFirstOnly && i == 0)
            CopyClears(main, request);
        last = views[i]->CreateAndAddPass(main, usage);
        last->SetName("Scene \"%s\"", name);
    }
    return last;
}

// A value outside the enum matches no case and yields a request of type None with just the depth
// buffer bound.
ScenePassRequest MakeScenePassRequest(ScenePass pass, const ScenePassSettings& settings) {
    ScenePassRequest request;
    RenderTargetSet& targets = request.mTargets;
    // The default for all kinds; those that must not bind it reset it to None in their own case.
    targets.mDepthId = eRenderTargetID_DepthBuffer;
    switch (pass) {
    case eScenePass_GBuffer:
        request.mPassType = ePassType_GBuffer;
        // The linear depth target is bound only while the "lineardepth" feature is off.
        SetColorTargets(targets, {eRenderTargetID_GBuffer0,
                                  settings.mbBrush ? eRenderTargetID_GBuffer1 : eRenderTargetID_None,
                                  settings.mbLinearDepth ? eRenderTargetID_None : eRenderTargetID_LinearDepth});
        SetClears(request, eScenePassClear_Everything | eScenePassClear_FirstViewOnly);
        break;
    case eScenePass_Glow:
        request.mPassType = ePassType_Glow;
        SetColorTargets(targets, {eRenderTargetID_GBuffer0});
        break;
    case eScenePass_ForceLinearDepth:
        request.mPassType = ePassType_ForceLinearDepth;
        SetColorTargets(targets, {eRenderTargetID_AlphaMeshLinearDepth});
        SetClears(request, eScenePassClear_Color);
        break;
    case eScenePass_Velocity:
        request.mPassType = ePassType_Velocity;
        SetColorTargets(targets, {eRenderTargetID_Velocity});
        SetClears(request, eScenePassClear_Color);
        break;
    case eScenePass_SSS:
        request.mPassType = ePassType_SSS;
        SetClears(request, eScenePassClear_Color);
        break;
    case eScenePass_GBufferSimple:
        request.mPassType = ePassType_GBufferSimple;
        // Shades straight into the HDR back buffer, the same first target the main passes use, and
        // clears it along with depth and stencil.
        SetColorTargets(targets, {eRenderTargetID_BackBufferHDR,
                                  settings.mbBrush ? eRenderTargetID_GBuffer1 : eRenderTargetID_None});
        SetClears(request, eScenePassClear_Everything | eScenePassClear_FirstViewOnly);
        break;
    case eScenePass_MainShadows:
        request.mPassType = ePassType_MainShadows;
        SetMainTargets(request, settings);
        // Depth and stencil are kept, as the main passes draw against the depth already there.
        // Below full quality colour is kept too: the HDR back buffer may already hold the output
        // of eScenePass_GBufferSimple, which a clear here would erase.
        SetClears(request, (settings.mbFullQuality ? eScenePassClear_Color : eScenePassClear_None) |
                               eScenePassClear_FirstViewOnly);
        break;
    case eScenePass_MainPostShadows:
        request.mPassType = ePassType_MainPostShadows;
        SetMainTargets(request, settings);
        break;
    case eScenePass_MainAlpha:
        request.mPassType = ePassType_MainAlpha;
        SetMainTargets(request, settings);
        break;
    case eScenePass_GlowCleared:
        // Shares its pass type and name with eScenePass_Glow, so the two can't be told apart by
        // either; only the clear request differs.
        request.mPassType = ePassType_Glow;
        SetColorTargets(targets, {eRenderTargetID_GBuffer0});
        SetClears(request, eScenePassClear_Color);
        break;
    case eScenePass_Downsampled:
        request.mPassType = ePassType_Downsampled;
        SetColorTargets(targets, {eRenderTargetID_BackBufferQuarter});
        targets.mDepthId = eRenderTargetID_None;
        SetClears(request, eScenePassClear_Color);
        break;
    case eScenePass_MainAfterPostEffects:
        request.mPassType = ePassType_MainAfterPostEffects;
        // Undoes the default depth target, which would otherwise stay bound when drawing straight
        // to the back buffer. SetFinalTargets binds depth again on its other path.
        targets.mDepthId = eRenderTargetID_None;
        SetFinalTargets(request, settings.mbDirect);
        break;
    case eScenePass_MainAfterAntialiasing:
        request.mPassType = ePassType_MainAfterAntialiasing;
        targets.mDepthId = eRenderTargetID_None;
        // The flag is inverted here: a scaled render still goes to the back-buffer target, an
        // unscaled one to the window.
        SetFinalTargets(request, !settings.mbRenderScaled);
        break;
    }
    return request;
}

const char* GetScenePassName(ScenePass pass) {
    // No range check: the value must be one of the enumerators.
    return kScenePassNames[pass];
}

RenderPass* AddScenePasses(ScenePass pass, const ScenePassSettings& settings, RenderView* const* views,
                           int32_t viewCount, K3RenderTargetUsage& usage) {
    return BuildScenePasses(MakeScenePassRequest(pass, settings), views, viewCount, usage, GetScenePassName(pass));
}
