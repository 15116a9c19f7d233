#pragma once

// Render textures: a material slot whose content is the view of a named
// camera agent in a named scene, drawn each frame into an off-screen colour
// target that the material then samples. Every render texture made is on
// one list; the scene renderer asks those of each visible scene to render
// before it builds the scenes' own views. The view and target live for one
// frame; the camera found by name is kept until a name changes. Main thread.

#include "GameEngine/core/LinkedList.h"
#include "GameEngine/core/WeakPtr.h"
#include "GameEngine/meta/Symbol.h"
#include "GameEngine/render/core/RenderFrame.h"
#include "GameEngine/render/core/RenderTextureResolution.h"

#include <cstddef>
#include <cstdint>

class Camera;
class LinearHeap;
class Scene;
struct SceneRenderEntry;

// Resolves a camera by its agent's name in a scene, keeping it while it
// lives; shared by render textures and viewport objects.
class NamedCameraCache {
public:
    // Null when the scene has no such agent or the agent carries no camera.
    Camera* Resolve(Scene* scene, Symbol agentName);
    void Clear() { mpCamera = nullptr; }

private:
    WeakPtr<Camera> mpCamera;
};

class RenderTexture : public ListNode<RenderTexture, 0> {
public:
    // Renders for the scene its owning material is drawn in.
    explicit RenderTexture(Scene* ownerScene);
    ~RenderTexture();
    RenderTexture(const RenderTexture&) = delete;
    RenderTexture& operator=(const RenderTexture&) = delete;

    static const LinkedList<RenderTexture, 0>& GetAll();
    Scene* GetOwnerScene() const { return mpOwnerScene; }

    // An empty scene name means the scene being rendered.
    void SetSceneName(Symbol name);
    void SetCameraName(Symbol name);
    void SetClearColor(const Color& color);
    void SetResolution(RenderTextureResolution resolution) { mResolution = resolution; }

    void BeginFrame();
    // Makes this frame's view of the source scene and its two targets, once
    // per frame; nothing when the scene or the camera is missing.
    void Render(SceneRenderEntry& current, K3RenderTargetUsage& usage, SceneRenderEntry* entries, size_t count,
                LinearHeap& scratch);
    // The colour target to bind (-1: none); asking for it lets this frame's
    // view draw.
    const int32_t& GetTarget();
    const RenderView* GetView() const { return mpView; }

    // The target size for a viewport of the given size.
    static void GetTargetSize(RenderTextureResolution resolution, int32_t viewportWidth,
                              int32_t viewportHeight, int32_t& width, int32_t& height);

private:
    Scene* mpOwnerScene;
    RenderView* mpView = nullptr;
    int32_t mTarget = eRenderTargetID_None;
    NamedCameraCache mCamera;
    Symbol mSceneName;
    Symbol mCameraName;
    Color mClearColor{0.0f, 0.0f, 0.0f, 1.0f};
    RenderTextureResolution mResolution = eRenderTextureResolution_Default;
};

// Each frame, before the scenes' own views: every render texture starts its
// frame, then those of each visible entry render.
void RenderSceneTextures(SceneRenderEntry* entries, size_t visibleCount, K3RenderTargetUsage& usage,
                         LinearHeap& scratch);
