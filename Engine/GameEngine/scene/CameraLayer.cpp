/*
 * Keeps the cameras of a layer as a stack of weak references and works out which one is on top.
 * PushCamera, RemoveCamera and SetCamera edit the stack and tell the scene when its current camera
 * may have changed; SetCameraByAgentName looks a camera up and ends in SetCamera. A dead entry is
 * dropped once it reaches the top, so one lower down can stay for a while.
 */
#include "GameEngine/scene/CameraLayer.h"

#include "GameEngine/core/BlockPool.h"
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/Camera.h"
#include "GameEngine/scene/Scene.h"

#include <algorithm>

static_assert(sizeof(CameraLayer) <= kCameraLayerBlockSize, "the \"CameraLayer\" pool's blocks must hold a layer");

namespace {

BlockPool* CameraLayerPool() {
    static BlockPool* const pool = BlockPool::FindByName("CameraLayer");
    return pool;
}

uint32_t gNextLayerSerial = 0;

} // namespace

// ---- CameraLayer --------------------------------------------------------------------------

void* CameraLayer::operator new(size_t size) noexcept {
    return AllocPoolOrHeapBlock(CameraLayerPool(), size, "CameraLayer", eSceneAlloc);
}

void CameraLayer::operator delete(void* block) noexcept { FreePoolOrHeapBlock(CameraLayerPool(), block); }

CameraLayer::CameraLayer(Scene* scene, const String& name, int32_t count)
    : mpScene(scene), mName(name), mCount(count), mSerial(++gNextLayerSerial) {}

Camera* CameraLayer::GetCurrentCamera() {
    while (!mCameras.empty()) {
        if (Camera* const camera = mCameras.back().Get())
            return camera;
        mCameras.pop_back();
    }
    return nullptr;
}

void CameraLayer::PushCamera(Camera* camera) {
    if (!camera || camera == GetCurrentCamera())
        return;
    // Older entries go first, so a camera stands in the stack once: pushing A on [A, B] gives [B,
    // A].
    std::erase_if(mCameras, [camera](const WeakPtr<Camera>& entry) { return entry.Get() == camera; });
    mCameras.emplace_back(camera);
    mpScene->OnCameraChanged();
}

void CameraLayer::RemoveCamera(Camera* camera) {
    // Read before the erase, which may change what the scene answers.
    Camera* const current = mpScene->GetCamera();
    const auto top = std::find_if(mCameras.rbegin(), mCameras.rend(),
                                  [camera](const WeakPtr<Camera>& entry) { return entry.Get() == camera; });
    if (!camera || top == mCameras.rend())
        return;
    // A reverse iterator's base lies one element further on, hence the step: for the last of 3
    // entries, next(top).base() is index 2.
    mCameras.erase(std::next(top).base());
    if (camera == current)
        mpScene->OnCameraChanged();
}

void CameraLayer::SetCamera(Camera* camera) {
    if (mCameras.size() == 1 && camera && mCameras.front().Get() == camera)
        return;
    mCameras.clear();
    if (camera)
        PushCamera(camera);
    else
        mpScene->OnCameraChanged();
}

void CameraLayer::SetCameraByAgentName(const String& name) {
    const Scene::AgentInfo* const record = mpScene->FindAgentInfo(Symbol(name));
    if (!record) {
        SetCamera(nullptr);
        return;
    }
    if (!record->mpAgent)
        return;
    SetCamera(Camera::FindForAgent(record->mpAgent.Get()));
}
