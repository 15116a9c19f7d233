#pragma once

// Scene rendering: once per frame the open scenes become the views and
// passes of the frame being built, which is then prepared and handed to the
// render thread. Scenes are drawn in the order of their "Scene Render Layer"
// (equal layers in scene-list order). The first scene in that order whose
// "After Effects Enabled" is on gets the full pipeline (G-buffer, shadows,
// main and alpha passes, glow, brush outline, depth of field,
// anti-aliasing); every other scene gets the five plain main passes drawn to
// the back buffer, only the first drawn scene clearing its colour. While a
// later scene still post-processes, earlier ones draw into the back-buffer
// target that its anti-aliasing copies to the screen. Hidden scenes get no
// views; their render objects are still asked to render, into none.
//
// Per-frame memory comes from the frame slot's heap (records) and a scratch
// heap (entries' object lists), rewound at the end of every call. Main
// thread.

#include "GameEngine/meta/Symbol.h"
#include "GameEngine/render/objects/RenderObjectInterface.h"

#include <cstdint>

class Camera;
class LinearHeap;
class Scene;
struct RenderFrame;
struct RenderScene;

// What the renderer's settings decide for a frame's scenes.
struct SceneRenderOptions {
    int32_t mQualityLevel = 0;         // 0: the full pipeline's highest level
    bool mbRenderScaled = false;
    float mRenderScale = 1.0f;         // of the built-in targets' sizes
    // Render features.
    bool mbGlow = false;
    bool mbBrush = false;
    bool mbShadows = false;
    bool mbShadowsHQ = false;
    bool mbMotionBlur = false;
    bool mbLinearDepth = false;
    bool mbLowResAlpha = false;
    bool mbShadowLinearDepth = false;
    bool mbParticleLinearDepth = false;
    bool mbDepthOfField = false;
    // Device capabilities and preferences.
    bool mbShadowCapable = false;       // depth sampling
    bool mbShadowDepthCompare = false;  // hardware depth-compare shadows
    bool mbDepthBounds = false;         // depth-bounds testing
    bool mbReversedDepth = false;
    bool mbReadableDepthStencil = false;
    bool mbCapabilityBit16 = false;     // set: depth of field forces no linear depth
    bool mbUseLegacyDOF = false;
    int32_t mBrushQuality = 0;
    int32_t mAntiAliasingRow = 19;
    float mFrameTime = 0.0f;
};

// The options from the render features, quality level, render scale, device
// capabilities and preferences in force.
SceneRenderOptions ReadSceneRenderOptions();

// A render object of an entry and the views it draws into this frame.
struct SceneRenderObjectEntry {
    RenderObjectInterface* mpObject = nullptr;
    uint32_t mWord = 0;
    Symbol mName;
    RenderObjectViews mViews;
};

// One open scene as the frame sees it.
struct SceneRenderEntry {
    Scene* mpScene = nullptr;
    Camera* mpCamera = nullptr;       // may be null: no views
    Symbol mName;
    RenderScene* mpRecord = nullptr;  // null for a hidden scene
    SceneRenderObjectEntry* mpObjects = nullptr;
    int32_t mSortKey = 0;             // "Scene Render Layer"
    uint32_t mObjectCapacity = 0;
    uint32_t mObjectCount = 0;
    bool mbEffects = false;           // a camera and "After Effects Enabled"
    bool mbPostProcessing = false;    // effects or "FX anti-aliasing"
};

// The render objects gathered for a frame: those whose category holds all
// these flags.
constexpr uint32_t kSceneRenderObjectFlags = 0x10000;

// The scratch heap: 512 KiB pages, made at start-up, freed at shutdown.
constexpr uint32_t kSceneRenderHeapPageSize = 524288;
void CreateSceneRenderHeap();
void DestroySceneRenderHeap();

// Fills the entry; a visible scene gets its record in the frame.
void BuildSceneRenderEntry(SceneRenderEntry& entry, RenderFrame& frame, Scene& scene, uint32_t requiredFlags,
                           LinearHeap& scratch);
// The view joins the view list of every object of the entry that the view's
// camera does not exclude.
void AssignViewToRenderObjects(SceneRenderEntry& entry, RenderView* view, LinearHeap& scratch);
// Motion blur is drawn only while the same camera is seen as last time, its
// "FX Delay Motion Blur" is off (a set one is cleared and costs one frame),
// it moved and turned less than its thresholds allow (turning is measured
// per frame at 30 frames a second) and "FX Motion Blur Enabled" is on.
bool IsMotionBlurAllowed(const Scene& scene, Camera* camera, float frameTime);

// Builds and hands over the frame; true when any scene was visible. False,
// with nothing built, when no frame may be built now or the scratch heap
// does not exist.
bool RenderScenes();
bool RenderScenes(const SceneRenderOptions& options);
