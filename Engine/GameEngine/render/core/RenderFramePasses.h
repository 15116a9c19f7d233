#pragma once

// The scene passes of the full pipeline: each kind names its pass, its type,
// its targets and its clears, and is added once per view of a scene (a
// scene may be seen through several views). Main thread, while a frame is
// built.

#include "GameEngine/render/core/RenderFrame.h"

#include <cstdint>
#include <initializer_list>

// The letterboxed viewport as a view or pass rectangle (full depth range).
RenderViewRect GetLetterboxedViewRect();

// What BuildScenePasses adds for every view.
struct ScenePassRequest {
    int32_t mPassType = ePassType_None;
    RenderTargetSet mTargets;
    // Draws to the window's back buffer instead of targets.
    bool mbBackBuffer = false;
    // The passes use the letterboxed viewport rectangle as their own.
    bool mbLetterbox = false;
    bool mbClearColor = false;
    bool mbClearDepth = false;
    bool mbClearStencil = false;
    // The clears go on the first view's pass; later views get a clear pass of
    // their own that runs only when some pass of the type has draws.
    bool mbFirstViewOnly = false;
};

// One pass per view, named "Scene \"<name>\"", and before it, for every view
// after the first when the request clears, a pass "Scene Clear \"<name>\""
// of no type. Answers the last pass added (null for no views).
RenderPass* BuildScenePasses(const ScenePassRequest& request, RenderView* const* views, int32_t viewCount,
                             K3RenderTargetUsage& usage, const char* name);

// The scene passes the full pipeline requests.
enum ScenePass : int32_t {
    eScenePass_GBuffer,
    eScenePass_Glow,              // draws into the G-buffer, no clears
    eScenePass_ForceLinearDepth,
    eScenePass_Velocity,
    eScenePass_SSS,
    eScenePass_GBufferSimple,
    eScenePass_MainShadows,
    eScenePass_MainPostShadows,
    eScenePass_MainAlpha,
    eScenePass_GlowCleared,       // the glow pass of the simpler levels, which clears
    eScenePass_Downsampled,
    eScenePass_MainAfterPostEffects,
    eScenePass_MainAfterAntialiasing,
};

// What decides a scene pass's targets and clears.
struct ScenePassSettings {
    bool mbBrush = false;            // the scene's brush effect is on
    bool mbLinearDepth = true;       // the "lineardepth" render feature
    bool mbFullQuality = true;       // quality level 0
    bool mbDirect = false;           // depth of field drew straight to the back buffer
    bool mbRenderScaled = false;
};

ScenePassRequest MakeScenePassRequest(ScenePass pass, const ScenePassSettings& settings);
// The request's pass name ("GBuffer", "Main_Alpha", ...).
const char* GetScenePassName(ScenePass pass);

// MakeScenePassRequest, then BuildScenePasses with the pass's name.
RenderPass* AddScenePasses(ScenePass pass, const ScenePassSettings& settings, RenderView* const* views,
                           int32_t viewCount, K3RenderTargetUsage& usage);
