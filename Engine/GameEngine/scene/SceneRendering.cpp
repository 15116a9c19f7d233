/*
 * Builds and hands over one frame for all open scenes. RenderScenes turns each scene into an
 * entry, sorts the visible ones by layer, creates views and passes for them, then lets the render
 * objects draw into the views they were assigned. The lowest visible scene may get the full effect
 * pipeline; the others get the plain passes. Entry arrays and view lists live in a scratch heap
 * that must be created beforehand and is rewound after each frame. Only the motion blur memory and
 * the missing-camera report carry over between frames.
 */
#include "GameEngine/scene/SceneRendering.h"

#include "GameEngine/core/AsyncCallQueue.h"
#include "GameEngine/core/Console.h"
#include "GameEngine/core/FrameTimer.h"
#include "GameEngine/core/LinearHeap.h"
#include "GameEngine/core/WeakPtr.h"
#include "GameEngine/render/core/DeferredLights.h"
#include "GameEngine/render/core/EffectFeatures.h"
#include "GameEngine/render/core/FrameJobs.h"
#include "GameEngine/render/core/PostEffects.h"
#include "GameEngine/render/core/RenderDevice.h"
#include "GameEngine/render/core/RenderFrame.h"
#include "GameEngine/render/core/RenderFramePasses.h"
#include "GameEngine/render/core/RenderThread.h"
#include "GameEngine/render/core/Viewport.h"
#include "GameEngine/render/objects/RenderObject_Mesh.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/Camera.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/RenderObject_Viewport.h"
#include "GameEngine/scene/RenderTexture.h"
#include "GameEngine/scene/Scene.h"
#include "GameEngine/scene/SceneShadows.h"
#include "GameEngine/scene/Selectable.h"
#include "GameEngine/services/GameWindow.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

namespace {

// Brush flags of the brush post effects.
constexpr uint32_t kBrushDepthOfFieldFlag = 0x10000000;
// Each of these three flags is a single bit, so BuildFullScene can combine them into one feature
// mask.
constexpr uint32_t kBrushOutlineFlag = 0x8000000;
constexpr uint32_t kVignetteDepthOfFieldFlag = 0x4000000;
constexpr uint32_t kBrushDetailFlag = 0x20000000;
// Contains the bit of kBrushDetailFlag plus one more, so it is passed instead of that flag and not
// along with it.
constexpr uint32_t kBrushDetailHighFlag = 0x60000000;
// Per-frame turning is judged at 30 frames a second.
constexpr float kThirtiethOfASecond = 0.033333335f;
// Pi / 180, since std::cos takes radians.
constexpr float kDegreesToRadians = 0.017453292f;

// Null until CreateSceneRenderHeap and again after DestroySceneRenderHeap; RenderScenes refuses to
// run meanwhile.
LinearHeap* gpSceneRenderHeap = nullptr;

// The camera motion blur last looked through.
struct MotionBlurMemory {
    // Weak, so a camera that has been destroyed reads as null and the next one counts as a change
    // of camera.
    WeakPtr<Camera> mpCamera;
    Vector3 mPosition;
    Vector3 mForward;
};

MotionBlurMemory& GetMotionBlurMemory() {
    static MotionBlurMemory memory;
    return memory;
}

// The unit forward axis of the camera; a degenerate one counts as length 1.
Vector3 ForwardOf(const Camera& camera) {
    const Vector3 forward = camera.GetWorldTransform().mRot.Rotate(Vector3(0.0f, 0.0f, 1.0f));
    float length = forward.Length();
    // Dividing by 1 leaves a zero axis as a zero vector, where dividing by its length would spread
    // invalid numbers into the rotation test.
    if (length < 1e-20f)
        length = 1.0f;
    return forward * (1.0f / length);
}

void Remember(MotionBlurMemory& memory, Camera* camera) {
    memory.mpCamera = camera;
    // Without a camera the old position and axis stay behind, but they are not read:
    // IsMotionBlurAllowed returns early until a camera has been remembered again.
    if (camera) {
        memory.mPosition = camera->GetWorldPosition();
        memory.mForward = ForwardOf(*camera);
    }
}

bool IsBrushEnabled(const Scene& scene) {
    const SceneRenderSettings& settings = scene.GetRenderSettings();
    return settings.mbFXBrushDOFEnable || settings.mbFXBrushOutlineEnable;
}

// What the post effects read of the scene and its camera.
PostEffectSceneSettings DescribePostEffects(const SceneRenderSettings& settings, const Camera* camera) {
    PostEffectSceneSettings post;
    post.mbSharpShadows = settings.mbFXSharpShadowsEnabled;
    post.mbTonemap = settings.mbFXTonemapEnabled;
    post.mTonemapType = settings.mFXTonemapType.mVal;
    post.mbTonemapDOF = settings.mbFXTonemapDOFEnabled;
    post.mTonemapIntensity = settings.mFXTonemapIntensity;
    post.mbTonemapRGB = settings.mbFXTonemapRGBEnabled;
    post.mbTonemapRGBDOF = settings.mbFXTonemapRGBDOFEnabled;
    post.mbLevels = settings.mbFXLevelsEnabled;
    post.mLevelsBlack = settings.mFXLevelsBlackPoint;
    post.mLevelsWhite = settings.mFXLevelsWhitePoint;
    post.mLevelsIntensity = settings.mFXLevelsIntensity;
    post.mbVignetteTint = settings.mbFXVignetteTintEnabled;
    post.mbSceneDOF = settings.mbFXDOFEnabled;
    post.mSceneDOFNearMax = settings.mFXDOFNearMax;
    post.mSceneDOFFarMax = settings.mFXDOFFarMax;
    // Without a camera the camera's members keep the defaults of PostEffectSceneSettings.
    if (camera) {
        const CameraEffects& effects = camera->GetEffects();
        post.mbRadialBlur = effects.mFXRadialBlurActive;
        post.mbCameraDOF = effects.mbDOFEnabled;
        post.mCameraDOFNearMax = effects.mDOFNearMax;
        post.mCameraDOFFarMax = effects.mDOFFarMax;
    }
    return post;
}

RenderSceneDesc DescribeScene(const Scene& scene, const Camera* camera) {
    const SceneRenderSettings& settings = scene.GetRenderSettings();
    RenderSceneDesc desc;
    desc.mpScene = &scene;
    desc.mbEffects = settings.mbAfterEffectsEnabled;
    desc.mShadowColor = scene.GetShadowColor();
    desc.mbTint = scene.IsColorEffectEnabled();
    desc.mTint = scene.GetColorTint();
    // The opacity is kept apart from the tint and replaces its alpha, so this has to follow the
    // copy of the tint.
    desc.mTint.a = scene.GetColorOpacity();
    desc.mbBrush = IsBrushEnabled(scene);
    // A game's scene shows its agents' texts.
    desc.mbDrawsText = true;
    desc.mbGammaCorrect = RenderDevice::GetRenderPrefs().mbGammaCorrect;
    desc.mPostEffects = DescribePostEffects(settings, camera);
    return desc;
}

RenderViewDesc FullViewDesc(const Camera* camera) {
    RenderViewDesc desc;
    desc.mpCamera = camera;
    return desc;
}

RenderViewDesc LetterboxedViewDesc(const Camera* camera) {
    RenderViewDesc desc = FullViewDesc(camera);
    desc.mRect = GetLetterboxedViewRect();
    return desc;
}

RenderView* CreateSceneView(RenderFrame& frame, const SceneRenderEntry& entry, const RenderViewDesc& desc) {
    // Needs the entry's record, which only visible scenes have.
    RenderView* const view = frame.CreateView(entry.mpRecord, desc);
    // The name goes in as an argument and not as the format, so a percent sign in a scene name is
    // harmless.
    view->SetName("%s", entry.mpScene->GetName().c_str());
    return view;
}

// What one frame's building carries from scene to scene.
struct SceneFrameBuild {
    const SceneRenderOptions& mOptions;
    RenderFrame& mFrame;
    K3RenderTargetUsage& mUsage;
    LinearHeap& mScratch;
    // True while some visible scene still has to be post-processed; until then scenes draw into
    // targets and not straight to the back buffer.
    bool mbPostProcessingPending = false;
    // Lets only the first scene drawn clear the colour; later ones would wipe out the layers below
    // them.
    bool mbSceneDrawn = false;
    bool mbShadowMapsRequested = false;
    ShadowFrameData mShadows;
};

// The debug outlines of the scene's mesh objects that show their bounds.
void DrawMeshBounds(Scene& scene, RenderView& view) {
    for (const Scene::AgentInfo* info : scene.GetAgentList()) {
        // The agent may be gone, hidden, without a node or without a mesh; each of these cases
        // ends with a null mesh and is skipped.
        Agent* const agent = info->mpAgent.Get();
        Node* const node = agent && !agent->IsHidden() ? agent->GetNode() : nullptr;
        if (const RenderObject_Mesh* const mesh = node ? node->GetObjData<RenderObject_Mesh>() : nullptr)
            mesh->DrawBounds(view, agent->GetWorldTransform());
    }
}

// The plain main passes, straight to the back buffer; or, while a later
// scene post-processes, into the back-buffer target it copies from.
void BuildPlainScene(SceneFrameBuild& build, SceneRenderEntry& entry, bool bPostProcessThis) {
    RenderView* view = nullptr;
    if (!build.mbPostProcessingPending) {
        view = CreateSceneView(build.mFrame, entry, LetterboxedViewDesc(entry.mpCamera));
        RenderMainPassClear clear;
        clear.mbClearColor = !build.mbSceneDrawn;
        // Depth and stencil are cleared for every scene, so a higher layer is not hidden by the
        // depth of a lower one.
        clear.mbClearDepth = clear.mbClearStencil = true;
        view->AddMainPasses(clear, build.mUsage);
    } else {
        view = CreateSceneView(build.mFrame, entry, FullViewDesc(entry.mpCamera));
        RenderTargetSet targets;
        targets.mColor[0].mId = eRenderTargetID_BackBuffer;
        targets.mDepthId = eRenderTargetID_DepthBuffer;
        RenderMainPassClear clear;
        // The colour is not requested to be cleared, because the target may already hold the
        // picture of the scenes below.
        clear.mbClearDepth = clear.mbClearStencil = true;
        view->AddMainPasses(clear, build.mUsage, &targets);
        if (bPostProcessThis) {
            RunPostEffect(*view, build.mUsage, build.mOptions.mAntiAliasingRow, PostEffectRequest::ToBackBuffer());
            // Later scenes now see the flag down and draw straight onto the finished back buffer,
            // letterboxed.
            build.mbPostProcessingPending = false;
        }
    }
    Selectable::DrawForcedBoxes(*entry.mpScene, *view);
    DrawMeshBounds(*entry.mpScene, *view);
    AssignViewToRenderObjects(entry, view, build.mScratch);
}

// The brush outline view and the brush composite on the scene's view.
void BuildBrushPasses(SceneFrameBuild& build, RenderView& view, const Scene& scene, uint32_t brushFlags,
                      bool bOutlineFilter) {
    const SceneRenderOptions& options = build.mOptions;
    // Quality level 0 is the full one; the other levels take the simpler outline and composite
    // passes.
    const bool bFull = options.mQualityLevel == 0;
    RenderView* const outline = view.CreateSubView(true);
    outline->SetName("Brush Outline");
    RunPostEffect(*outline, build.mUsage, bFull ? ePostEffect_BrushOutline : ePostEffect_BrushOutlineSimple);
    RunPostEffect(*outline, build.mUsage, ePostEffect_BrushOutlineEdges);
    if (scene.GetRenderSettings().mbFXBrushDOFEnable)
        RunPostEffect(*outline, build.mUsage, ePostEffect_BrushDepthOfField);
    if (bFull && options.mBrushQuality > 0) {
        RunPostEffect(view, build.mUsage, ePostEffect_BrushComposite, PostEffectRequest::WithFeatures(brushFlags));
        // Brush quality 1 takes the plain detail flag and anything above it the high one; at 0 the
        // detail pass is left out and the simple composite runs.
        RunPostEffect(view, build.mUsage, ePostEffect_BrushDetail,
                      PostEffectRequest::WithFeatures(options.mBrushQuality > 1 ? kBrushDetailHighFlag : kBrushDetailFlag));
    } else {
        RunPostEffect(view, build.mUsage, ePostEffect_BrushCompositeSimple, PostEffectRequest::WithFeatures(brushFlags));
    }
    if (bFull && bOutlineFilter) {
        RunPostEffect(view, build.mUsage, ePostEffect_BrushOutlineFilter);
        RunPostEffect(view, build.mUsage, ePostEffect_BrushOutlineFilterApply);
    }
}

// The scene's lights, receivers and casters as the shadow maps read them;
// true when shadow jobs were started.
bool PrepareSceneShadows(SceneFrameBuild& build, SceneRenderEntry& entry, RenderView& view) {
    const SceneRenderOptions& options = build.mOptions;
    Scene& scene = *entry.mpScene;
    // Returning false also keeps the shadow request flag down, so no deferred lights are applied
    // on this scene's account.
    if (!entry.mpCamera || scene.GetLights().GetCount() == 0)
        return false;
    RenderCameraState camera;
    GatherShadowCamera(*entry.mpCamera, camera);
    ShadowSceneInput input;
    // Points at a local, so the input must not be kept beyond this function.
    input.mpCamera = &camera;
    GatherShadowScene(scene, build.mScratch, input);
    input.mQualityLevel = options.mQualityLevel;
    input.mbShadowsHQ = options.mbShadowsHQ;
    input.mbDepthCompare = options.mbShadowDepthCompare;
    input.mbDepthBounds = options.mbDepthBounds;
    input.mbReversedDepth = options.mbReversedDepth;
    input.mbShadowLinearDepth = options.mbShadowLinearDepth;
    input.mbBrush = IsBrushEnabled(scene);
    input.mbSharpShadows = scene.GetRenderSettings().mbFXSharpShadowsEnabled;
    return PrepareShadows(view, build.mUsage, build.mShadows, input);
}

// The full pipeline of the first scene with its effects on.
void BuildFullScene(SceneFrameBuild& build, SceneRenderEntry& entry, bool bPostProcessThis) {
    const SceneRenderOptions& options = build.mOptions;
    Scene& scene = *entry.mpScene;
    const SceneRenderSettings& settings = scene.GetRenderSettings();
    K3RenderTargetUsage& usage = build.mUsage;
    RenderView* const view = CreateSceneView(build.mFrame, entry, FullViewDesc(entry.mpCamera));
    RenderView* const views[] = {view};
    const bool bFull = options.mQualityLevel == 0;

    // The option is tested first, so the motion blur memory stands still while the option is off.
    // The call itself updates that memory, so it may run only once per frame: a second call would
    // compare the camera with itself.
    const bool bMotionBlur =
        options.mbMotionBlur && IsMotionBlurAllowed(scene, entry.mpCamera, options.mFrameTime);
    // Below full quality, shadows also need a depth-stencil buffer that can be read.
    const bool bShadowsUsable =
        options.mbShadows && options.mbShadowCapable && (bFull || options.mbReadableDepthStencil);
    // The order matters: the layers are brought up to date first, and without any of them no
    // shadow jobs are started.
    const bool bShadows = bShadowsUsable && scene.UpdateShadowLayers() && PrepareSceneShadows(build, entry, *view);
    build.mbShadowMapsRequested |= bShadows;
    const bool bBloom = settings.mFXBloomIntensity > 0.0f;
    uint32_t brushFlags = 0;
    bool bOutlineFilter = false;
    if (options.mbBrush && settings.mbFXBrushDOFEnable)
        brushFlags |= kBrushDepthOfFieldFlag;
    if (options.mbBrush && settings.mbFXBrushOutlineEnable) {
        brushFlags |= kBrushOutlineFlag;
        bOutlineFilter = settings.mbFXBrushOutlineFilterEnable;
    }
    // The vignette flag is left out of this test, so it modifies the brush composite but cannot
    // start the brush passes by itself.
    const bool bBrushBlock = (brushFlags & (kBrushDepthOfFieldFlag | kBrushOutlineFlag)) != 0;
    if (settings.mbFXVignetteDOFEnabled)
        brushFlags |= kVignetteDepthOfFieldFlag;

    ScenePassSettings passes;
    passes.mbBrush = (entry.mpRecord->mFlags & RenderScene::kFlagBrush) != 0;
    passes.mbLinearDepth = options.mbLinearDepth;
    passes.mbFullQuality = bFull;
    passes.mbRenderScaled = options.mbRenderScaled;
    const auto add = [&](ScenePass pass) { return AddScenePasses(pass, passes, views, 1, usage); };
    // Needed only when depth of field is on in the scene or its camera, and only without the
    // legacy method and the capability tested here.
    const bool bForceLinearDepth =
        options.mbDepthOfField && !options.mbUseLegacyDOF && !options.mbCapabilityBit16 &&
        (settings.mbFXDOFEnabled || (entry.mpCamera && entry.mpCamera->GetEffects().mbDOFEnabled));
    const auto addLinearDepth = [&] {
        RunPostEffect(*view, usage, ePostEffect_CreateLinearDepth);
        if (bForceLinearDepth)
            add(eScenePass_ForceLinearDepth);
    };

    if (bFull) {
        add(eScenePass_GBuffer);
        add(eScenePass_Glow);
        if (options.mbLinearDepth)
            addLinearDepth();
        // Occlusion has to be ready before the main shadow pass, the last user of that target,
        // which is released right after it.
        if (bShadows) {
            CreateDeferredLightPasses(usage, build.mShadows, eShadowList_Occlusion, bFull);
            RunPostEffect(*view, usage, ePostEffect_OcclusionFilter);
        }
        if (bMotionBlur)
            add(eScenePass_Velocity);
        add(eScenePass_SSS);
    } else {
        add(eScenePass_GBufferSimple);
    }
    add(eScenePass_MainShadows)->ReleaseAfter(usage, eRenderTargetID_Occlusion);
    add(eScenePass_MainPostShadows);

    const bool bAlphaLinearDepth = scene.HasFeature(1) && options.mbParticleLinearDepth;
    const bool bAlphaOcclusion = bShadows && options.mbShadowLinearDepth;
    if (!bFull) {
        // The reduced path makes linear depth only if something will read it: scene feature 0,
        // particles (feature 1 with its option) or the shadows' linear depth.
        if (scene.HasFeature(0) || bAlphaLinearDepth || bAlphaOcclusion)
            addLinearDepth();
        if (bShadows)
            CreateDeferredLightPasses(usage, build.mShadows, eShadowList_Occlusion, bFull);
    }
    RenderPass* const alpha = add(eScenePass_MainAlpha);
    // The alpha pass is the last reader of the linear depth in this case, so its target can be
    // reused from there on.
    if (scene.HasFeature(0) || bAlphaLinearDepth)
        alpha->ReleaseAfter(usage, eRenderTargetID_LinearDepth);
    if (bShadows)
        CreateDeferredLightPasses(usage, build.mShadows, eShadowList_Color, bFull);

    if (bFull)
        RunPostEffect(*view, usage, ePostEffect_CreateBufferRGBM);
    else if (options.mbGlow)
        add(eScenePass_GlowCleared);
    if (options.mbLowResAlpha) {
        // A fixed sequence: the small depth must exist before anything is drawn against it, and
        // the small picture is composited only after that drawing.
        RunPostEffect(*view, usage, ePostEffect_LinearDownSampleDepth);
        add(eScenePass_Downsampled)->ReleaseAfter(usage, eRenderTargetID_LinearDepthQuarter);
        RunPostEffect(*view, usage, ePostEffect_CompositeQuarter);
    }
    if (options.mbGlow)
        RenderGlow(*view, usage, bBloom);
    if (bBrushBlock)
        BuildBrushPasses(build, *view, scene, brushFlags, bOutlineFilter);
    if (bMotionBlur)
        RunPostEffect(*view, usage, ePostEffect_MotionBlur);

    // Has to be worked out before the block below lowers the pending flag. It holds only if no
    // post-processing is still to come and the frame is not render-scaled.
    passes.mbDirect = !build.mbPostProcessingPending && !options.mbRenderScaled;
    RenderDepthOfField(*view, usage, passes.mbDirect);
    add(eScenePass_MainAfterPostEffects);
    if (bPostProcessThis) {
        // With render scaling this pass does not go to the back buffer; the copy further down does
        // that at the end.
        RunPostEffect(*view, usage, options.mAntiAliasingRow, PostEffectRequest::ToBackBuffer(!options.mbRenderScaled));
        build.mbPostProcessingPending = false;
    }
    add(eScenePass_MainAfterAntialiasing);
    if (options.mbRenderScaled)
        RunPostEffect(*view, usage, ePostEffect_Copy, PostEffectRequest::ToBackBuffer());
    Selectable::DrawForcedBoxes(*entry.mpScene, *view);
    DrawMeshBounds(*entry.mpScene, *view);
    AssignViewToRenderObjects(entry, view, build.mScratch);
}

// The views of the window: letterboxed and full, over the first scene.
void BuildWindowViews(SceneFrameBuild& build, const SceneRenderEntry& first) {
    // Both views use the first visible scene's record and camera, and they are added after all
    // scene passes so that they lie on top.
    RenderViewDesc letterboxed = LetterboxedViewDesc(first.mpCamera);
    RenderViewDesc full = FullViewDesc(first.mpCamera);
    for (RenderViewDesc* desc : {&letterboxed, &full}) {
        RenderView* const view = build.mFrame.CreateView(first.mpRecord, *desc);
        view->SetName(desc == &letterboxed ? "Window" : "Window Full");
        view->AddMainPasses(RenderMainPassClear(), build.mUsage);
        // The game window's mode draws over the letterboxed picture (the play
        // mode its cursors).
        if (desc == &letterboxed) {
            if (GameWindow* const window = GameWindow::Get())
                window->DrawMode(*view);
        }
    }
}

} // namespace

SceneRenderOptions ReadSceneRenderOptions() {
    // Everything is read once into one struct, so all scenes of a frame are built from the same
    // settings even if a preference changes meanwhile.
    SceneRenderOptions options;
    options.mQualityLevel = GetRenderQualityLevel();
    options.mbRenderScaled = IsRenderScaled();
    options.mRenderScale = GetRenderScale();
    options.mbGlow = IsRenderFeatureEnabled(eRenderFeature_Glow);
    options.mbBrush = IsRenderFeatureEnabled(eRenderFeature_Brush);
    options.mbShadows = IsRenderFeatureEnabled(eRenderFeature_Shadows);
    options.mbMotionBlur = IsRenderFeatureEnabled(eRenderFeature_MotionBlur);
    options.mbLinearDepth = IsRenderFeatureEnabled(eRenderFeature_LinearDepth);
    options.mbLowResAlpha = IsRenderFeatureEnabled(eRenderFeature_LowResAlpha);
    options.mbShadowLinearDepth = IsRenderFeatureEnabled(eRenderFeature_ShadowLinearDepth);
    options.mbParticleLinearDepth = IsRenderFeatureEnabled(eRenderFeature_ParticleLinearDepth);
    options.mbDepthOfField = IsRenderFeatureEnabled(eRenderFeature_DOF);
    options.mbShadowsHQ = IsRenderFeatureEnabled(eRenderFeature_ShadowsHQ);
    options.mbShadowCapable = RenderDevice::HasCapability(RenderDevice::eCap_SampleDepth);
    options.mbShadowDepthCompare = RenderDevice::HasCapability(RenderDevice::eCap_ShadowDepthTextures);
    options.mbDepthBounds = RenderDevice::HasCapability(RenderDevice::eCap_DepthBounds);
    options.mbReversedDepth = RenderDevice::IsReversedDepth();
    options.mbReadableDepthStencil = RenderDevice::HasCapability(RenderDevice::eCap_ReadableDepthStencil);
    options.mbCapabilityBit16 = RenderDevice::HasCapability(16);
    options.mbUseLegacyDOF = RenderDevice::GetRenderPrefs().mbUseLegacyDOF;
    options.mBrushQuality = RenderDevice::GetFXBrushQuality();
    options.mAntiAliasingRow = SelectAntiAliasingPass(options.mQualityLevel);
    options.mFrameTime = FrameTimer::GetFrameTime();
    return options;
}

void CreateSceneRenderHeap() {
    // A repeated call keeps the existing heap.
    if (!gpSceneRenderHeap)
        gpSceneRenderHeap = new LinearHeap(kSceneRenderHeapPageSize);
}

void DestroySceneRenderHeap() {
    delete gpSceneRenderHeap;
    gpSceneRenderHeap = nullptr;
    // Drops the weak camera pointer too, so the next session starts as if no camera had been seen.
    GetMotionBlurMemory() = MotionBlurMemory();
}

void BuildSceneRenderEntry(SceneRenderEntry& entry, RenderFrame& frame, Scene& scene, uint32_t requiredFlags,
                           LinearHeap& scratch) {
    // A hidden scene gets no record and therefore no views, but its objects are still listed below
    // so that they can be prepared.
    if (!scene.IsHidden()) {
        entry.mpRecord = frame.CreateScene(DescribeScene(scene, scene.GetCamera()));
        entry.mpRecord->SetName("%s", scene.GetName().c_str());
    }
    const SceneRenderSettings& settings = scene.GetRenderSettings();
    entry.mpScene = &scene;
    entry.mpCamera = scene.GetCamera();
    entry.mName = Symbol(scene.GetName().c_str());
    entry.mSortKey = scene.GetRenderLayer();
    entry.mbEffects = entry.mpCamera && settings.mbAfterEffectsEnabled;
    entry.mbPostProcessing = entry.mbEffects || settings.mbFXAntiAliasing;
    // Room for every render object, although the flag test below may skip some. Only the first
    // mObjectCount slots are ever constructed, so later loops must stop there.
    const uint32_t capacity = scene.GetRenderObjects().GetCount();
    entry.mObjectCapacity = capacity;
    entry.mObjectCount = 0;
    entry.mpObjects = capacity ? static_cast<SceneRenderObjectEntry*>(
                                     scratch.Alloc(sizeof(SceneRenderObjectEntry) * capacity, 8))
                               : nullptr;
    for (RenderObjectInterface* object : scene.GetRenderObjects()) {
        // All required bits must be set: with 0x3 required, an object that has only 0x1 is left
        // out.
        if ((object->GetCategoryFlags() & requiredFlags) != requiredFlags)
            continue;
        SceneRenderObjectEntry* const objectEntry = new (&entry.mpObjects[entry.mObjectCount++]) SceneRenderObjectEntry;
        objectEntry->mpObject = object;
        objectEntry->mName = object->GetAgentName();
    }
}

void AssignViewToRenderObjects(SceneRenderEntry& entry, RenderView* view, LinearHeap& scratch) {
    const Camera* const camera = view->mDesc.mpCamera;
    for (uint32_t i = 0; i < entry.mObjectCount; ++i) {
        SceneRenderObjectEntry& object = entry.mpObjects[i];
        // Agents the camera excludes do not receive this view, though they may still get others.
        if (camera && camera->IsAgentExcluded(object.mName))
            continue;
        RenderObjectViews& views = object.mViews;
        // mLastCount concerns the last block only; the blocks before it are full. A new block is
        // chained when there is none yet or the last one has no room, so views stay in the order
        // they were assigned.
        if (!views.mpLast || views.mLastCount == RenderObjectViewBlock::kViewCount) {
            auto* const block = new (scratch.Alloc(sizeof(RenderObjectViewBlock), 8)) RenderObjectViewBlock;
            if (views.mpLast)
                views.mpLast->mpNext = block;
            else
                views.mpFirst = block;
            views.mpLast = block;
            views.mLastCount = 0;
        }
        views.mpLast->mpViews[views.mLastCount++] = view;
    }
}

bool IsMotionBlurAllowed(const Scene&, Camera* camera, float frameTime) {
    MotionBlurMemory& memory = GetMotionBlurMemory();
    // The comparisons below read the world position and axis, so a stale transform is brought up
    // to date first.
    if (camera && camera->IsTransformStale())
        camera->UpdateTransformFromAgent();
    // On a cut to another camera there is no earlier position to compare with, so this frame only
    // remembers the new one.
    if (!camera || camera != memory.mpCamera.Get()) {
        Remember(memory, camera);
        return false;
    }
    const CameraEffects& effects = camera->GetEffects();
    if (effects.mbFXDelayMotionBlur) {
        Remember(memory, camera);
        // The delay lasts a single frame: it is cleared as soon as it has been obeyed.
        camera->ClearDelayMotionBlur();
        return false;
    }
    bool bAllowed = true;
    // This compares the distance moved since the last remembered frame and is not scaled by the
    // frame time, unlike the rotation test.
    if (effects.mbFXMotionBlurMovementThresholdEnabled &&
        (camera->GetWorldPosition() - memory.mPosition).Length() > effects.mFXMotionBlurMovementThreshold)
        bAllowed = false;
    if (effects.mbFXMotionBlurRotationThresholdEnabled) {
        const float dot = ForwardOf(*camera).Dot(memory.mForward);
        // The sign of the threshold is ignored. At 0 any measurable turn stops the blur.
        const float degrees = std::clamp(std::fabs(effects.mFXMotionBlurRotationThreshold), 0.0f, 180.0f);
        const float perSecond = frameTime > 0.0f ? 1.0f / frameTime : 0.0f;
        // With a threshold of 10 degrees the limit is 1 - cos 10 = 0.0152. At 60 frames a second a
        // turn of 8 degrees gives 0.0097, doubled to 0.0195, so there is no blur; at 30 the same
        // turn passes. A turn beyond 90 degrees makes the dot negative and stops the blur at any
        // rate, even with a frame time of zero.
        if (dot < 0.0f ||
            std::fabs(1.0f - dot) * perSecond * kThirtiethOfASecond > 1.0f - std::cos(degrees * kDegreesToRadians))
            bAllowed = false;
    }
    // Stored even when blur is refused, so the next frame is measured from this one and not from
    // the last blurred one.
    Remember(memory, camera);
    return bAllowed && effects.mbFXMotionBlurEnabled;
}

namespace {

// Open scenes that show yet have no camera draw nothing: said once when it
// first happens, and again after a scene was drawn in between.
void ReportScenesWithoutCamera(const SceneRenderEntry* entries, size_t visibleCount, bool bSceneDrawn) {
    static bool sbReported = false;
    if (bSceneDrawn || visibleCount == 0) {
        // A drawn scene rearms the message; having no visible scene leaves the flag as it was.
        sbReported = sbReported && !bSceneDrawn;
        return;
    }
    if (sbReported)
        return;
    sbReported = true;
    String names;
    for (size_t i = 0; i < visibleCount; ++i) {
        if (i)
            names += ", ";
        names += entries[i].mpScene->GetName();
    }
    ConsolePrintf("No frame can be presented: the open scenes (%s) have no camera\n", names.c_str());
}

} // namespace

bool RenderScenes() {
    return RenderScenes(ReadSceneRenderOptions());
}

bool RenderScenes(const SceneRenderOptions& options) {
    // The heap is tested first, so no frame is begun that could not be finished.
    if (!gpSceneRenderHeap || !RenderThread::BeginRenderFrame())
        return false;
    RenderThread::SubmitRetrySlots();
    RenderFrame& frame = *GetBuildingRenderFrame();
    LinearHeap& scratch = *gpSceneRenderHeap;
    const ViewportExtent window = GetRenderWindowSize();
    K3RenderTargetUsage usage(*frame.mpHeap, window.mX, window.mY, options.mRenderScale);
    // Jobs that produce the frame's content count here; the builder holds
    // one reference until the frame is complete.
    FrameJobs jobs;
    jobs.Init(*frame.mpHeap);
    jobs.GetCounter().AddRef();

    // Visible scenes by layer, equal layers in scene-list order, then the
    // hidden ones.
    const LinkedList<Scene, 0>& scenes = Scene::GetOpenScenes();
    // One slot per open scene, with the visible ones in front and the hidden ones behind. Each
    // scene must fall into exactly one of the two loops, so its hidden state must not change
    // between them.
    std::vector<SceneRenderEntry> entries(scenes.GetCount());
    size_t visibleCount = 0;
    for (Scene* scene : scenes) {
        if (scene->IsHidden())
            continue;
        scene->UpdateParticles(options.mFrameTime);
        BuildSceneRenderEntry(entries[visibleCount++], frame, *scene, kSceneRenderObjectFlags, scratch);
    }
    // Sorts only the visible part, before the hidden entries are appended behind it.
    std::stable_sort(entries.begin(), entries.begin() + ptrdiff_t(visibleCount),
                     [](const SceneRenderEntry& a, const SceneRenderEntry& b) { return a.mSortKey < b.mSortKey; });
    size_t count = visibleCount;
    for (Scene* scene : scenes) {
        if (scene->IsHidden())
            BuildSceneRenderEntry(entries[count++], frame, *scene, kSceneRenderObjectFlags, scratch);
    }

    SceneFrameBuild build{.mOptions = options,
                          .mFrame = frame,
                          .mUsage = usage,
                          .mScratch = scratch,
                          .mbPostProcessingPending = false,
                          .mbSceneDrawn = false,
                          .mbShadowMapsRequested = false,
                          .mShadows = ShadowFrameData()};
    build.mShadows.Init(frame, jobs.GetCounter());
    // Gathered before any scene is built, because a scene must know whether a later one will
    // post-process in order to choose its target.
    for (size_t i = 0; i < visibleCount; ++i)
        build.mbPostProcessingPending |= entries[i].mbPostProcessing;
    RenderSceneTextures(entries.data(), visibleCount, usage, scratch);
    for (size_t i = 0; i < visibleCount; ++i) {
        SceneRenderEntry& entry = entries[i];
        if (!entry.mpCamera)
            continue;
        const bool bNextPostProcesses = i + 1 < visibleCount && entries[i + 1].mbPostProcessing;
        // If scenes 0 and 1 both want post-processing, 0 leaves it to 1, which then treats both
        // pictures in one go. With render scaling each such scene does its own while the flag is
        // still up.
        const bool bPostProcessThis = build.mbPostProcessingPending && entry.mbPostProcessing &&
                                      (!bNextPostProcesses || options.mbRenderScaled);
        if (i == 0 && entry.mpScene->GetRenderSettings().mbAfterEffectsEnabled)
            BuildFullScene(build, entry, bPostProcessThis);
        else
            BuildPlainScene(build, entry, bPostProcessThis);
        AddViewportViews(entry, usage, scratch);
        build.mbSceneDrawn = true;
    }

    // Objects draw only after all scene views exist, because Render receives each object's
    // complete view list. Objects of hidden scenes take part as well.
    const RenderObjectFrameContext context{&frame, &jobs, &usage, frame.mFrameNumber};
    for (size_t i = 0; i < count; ++i) {
        for (uint32_t j = 0; j < entries[i].mObjectCount; ++j) {
            const SceneRenderObjectEntry& object = entries[i].mpObjects[j];
            object.mpObject->PrepareToDraw(context);
            object.mpObject->Render(context, object.mViews);
        }
    }
    const bool bAnyVisible = visibleCount > 0;
    if (bAnyVisible)
        BuildWindowViews(build, entries[0]);
    ReportScenesWithoutCamera(entries.data(), visibleCount, build.mbSceneDrawn);
    // Every job is done before the frame is handed over and its heap can
    // be rewound.
    jobs.Complete();
    // Comes after the jobs are complete, since it works on the shadow data they were started for.
    if (build.mbShadowMapsRequested)
        ApplyDeferredLights(usage, build.mShadows, options.mQualityLevel == 0);

    frame.Prepare(usage);
    RenderThread::ClearFrameContent();
    AsyncCallQueue* const calls = AsyncCallQueue::Get();
    if (calls)
        calls->Drain(AsyncCallQueue::kMainQueue);
    RenderThread::EndFrame();
    RenderDevice::ResetIfPending();
    // Drained a second time for calls queued since the first, while the frame was ending or the
    // device was being reset.
    if (calls)
        calls->Drain(AsyncCallQueue::kMainQueue);
    // Only after the frame has been ended do the visible scenes store their camera's transform as
    // the previous one and clear their dirty bits.
    for (size_t i = 0; i < visibleCount; ++i)
        entries[i].mpScene->EndRenderFrame();
    jobs.Destroy();
    // Invalidates the object arrays and view blocks of all entries at once, so nothing may read
    // them after this.
    scratch.Reset();
    // True when a visible scene existed, even if none had a camera and nothing was drawn.
    return bAnyVisible;
}
