/*
 * Gives materials an off-screen picture of a camera's view, made afresh each frame.
 * RenderSceneTextures first resets the listed textures, then lets those owned by a visible scene
 * build a disabled view with a depth and a colour target. A later GetTarget call returns the
 * colour target and enables the view, so a texture that no material asks for is set up but not
 * drawn. The reset has to come first, because Render takes a target that is already set as a sign
 * that this frame's work is done.
 */
#include "GameEngine/scene/RenderTexture.h"

#include "GameEngine/render/core/RenderTargetPool.h"
#include "GameEngine/render/core/Viewport.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/Camera.h"
#include "GameEngine/scene/Scene.h"
#include "GameEngine/scene/SceneRendering.h"

#include <algorithm>

namespace {

constexpr int32_t kMinimumTargetSize = 16;

// A function-local static is constructed on first use, so a texture made during static
// initialisation elsewhere still finds a working list. The list links the textures but does not
// own them; constructor and destructor keep it in step with their lifetimes.
LinkedList<RenderTexture, 0>& RenderTextures() {
    static LinkedList<RenderTexture, 0> list;
    return list;
}

} // namespace

Camera* NamedCameraCache::Resolve(Scene* scene, Symbol agentName) {
    // A hit is returned without comparing scene or name, so whoever changes either must call Clear
    // first, as the setters below do. Once the camera is gone the weak pointer is null and the
    // search runs again; a failed search stores null and is repeated on the next call.
    if (Camera* const cached = mpCamera.Get())
        return cached;
    Scene::AgentInfo* const info = scene ? scene->FindAgentInfo(agentName) : nullptr;
    Camera* const camera = info && info->mpAgent ? Camera::FindForAgent(info->mpAgent.Get()) : nullptr;
    mpCamera = camera;
    return camera;
}

RenderTexture::RenderTexture(Scene* ownerScene) : mpOwnerScene(ownerScene) {
    RenderTextures().PushBack(this);
}

RenderTexture::~RenderTexture() {
    RenderTextures().Remove(this);
}

const LinkedList<RenderTexture, 0>& RenderTexture::GetAll() {
    return RenderTextures();
}

void RenderTexture::SetSceneName(Symbol name) {
    if (name != mSceneName)
        mCamera.Clear();
    mSceneName = name;
}

void RenderTexture::SetCameraName(Symbol name) {
    if (name != mCameraName)
        mCamera.Clear();
    mCameraName = name;
}

void RenderTexture::SetClearColor(const Color& color) {
    mClearColor = color;
}

void RenderTexture::BeginFrame() {
    mpView = nullptr;
    mTarget = eRenderTargetID_None;
}

void RenderTexture::GetTargetSize(RenderTextureResolution resolution, int32_t viewportWidth,
                                  int32_t viewportHeight, int32_t& width, int32_t& height) {
    // A 1280 by 40 viewport at the small resolution gives 320 by 10, and the height is then raised
    // to 16. The minimum also keeps the size above zero for an empty viewport.
    const int32_t divisor = resolution == eRenderTextureResolution_Small    ? 4
                            : resolution == eRenderTextureResolution_Medium ? 2
                                                                            : 1;
    width = std::max(viewportWidth / divisor, kMinimumTargetSize);
    height = std::max(viewportHeight / divisor, kMinimumTargetSize);
}

void RenderTexture::Render(SceneRenderEntry& current, K3RenderTargetUsage& usage, SceneRenderEntry* entries,
                           size_t count, LinearHeap& scratch) {
    SceneRenderEntry* source = &current;
    if (!mSceneName.IsEmpty()) {
        SceneRenderEntry* const end = entries + count;
        // The search covers only the visible entries passed in, so a named scene that is not
        // visible this frame leaves the texture without view and target.
        source = std::find_if(entries, end, [this](const SceneRenderEntry& entry) { return entry.mName == mSceneName; });
        if (source == end)
            return;
    }
    Camera* const camera = mCamera.Resolve(source->mpScene, mCameraName);
    if (!camera || !source->mpRecord || mTarget != eRenderTargetID_None)
        return;

    const ViewportExtent viewport = GetViewportSize();
    int32_t width = 0;
    int32_t height = 0;
    GetTargetSize(mResolution, viewport.mX, viewport.mY, width, height);

    RenderViewDesc desc;
    desc.mpCamera = camera;
    desc.mViewKind = 2;
    desc.mbAllowCulling = true;
    // Drawn only when a material asks for the target this frame.
    desc.mbEnabled = false;
    mpView = source->mpRecord->mpFrame->CreateView(source->mpRecord, desc);
    mpView->SetName("RenderTexture");
    AssignViewToRenderObjects(*source, mpView, scratch);

    RenderClearValues depthClear;
    const int32_t depth = usage.AddTemporary(eRenderTargetUsage_WriteOnlyDepthStencil, width, height, depthClear);
    RenderClearValues colorClear;
    colorClear.mColor[0] = mClearColor.r;
    colorClear.mColor[1] = mClearColor.g;
    colorClear.mColor[2] = mClearColor.b;
    colorClear.mColor[3] = mClearColor.a;
    mTarget = usage.AddTemporary(eRenderTargetUsage_RGB565, width, height, colorClear);
    usage.SetTemporaryName(mTarget, "RenderTexture");

    // The five passes share one colour and one depth target of equal size, so together they build
    // up a single picture.
    for (int32_t passType = 3; passType <= 7; ++passType) {
        RenderPassDesc passDesc;
        passDesc.mPassType = passType;
        passDesc.mPassClass = 1;
        passDesc.mTargets.mColor[0].mId = mTarget;
        passDesc.mTargets.mColor[0].mSlice = 0;
        passDesc.mTargets.mDepthId = depth;
        mpView->AddPass(mpView->CreatePass(passDesc, usage), usage);
    }
}

const int32_t& RenderTexture::GetTarget() {
    // Without a view there is nothing to enable and the target is still eRenderTargetID_None. The
    // result refers to the member itself, so it changes with the next BeginFrame.
    if (mpView)
        mpView->mDesc.mbEnabled = true;
    return mTarget;
}

void RenderSceneTextures(SceneRenderEntry* entries, size_t visibleCount, K3RenderTargetUsage& usage,
                         LinearHeap& scratch) {
    for (RenderTexture* texture : RenderTextures())
        texture->BeginFrame();
    for (size_t i = 0; i < visibleCount; ++i) {
        for (RenderTexture* texture : RenderTextures())
            if (texture->GetOwnerScene() == entries[i].mpScene)
                texture->Render(entries[i], usage, entries, visibleCount, scratch);
    }
}
