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

// ---- CameraRef ----------------------------------------------------------------------------

CameraRef::CameraRef(Camera* camera) {
    Agent* const agent = camera ? camera->GetAgent().Get() : nullptr;
    if (!agent)
        return;
    mpAgent = agent;
    mpCamera = camera;
}

Camera* CameraRef::Get() const {
    const Agent* const agent = mpAgent.Get();
    return agent && Camera::FindForAgent(agent) == mpCamera ? mpCamera : nullptr;
}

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
    const CameraRef entry(camera);
    if (!entry.Get() || camera == GetCurrentCamera())
        return;
    std::erase_if(mCameras, [camera](const CameraRef& ref) { return ref.Get() == camera; });
    mCameras.push_back(entry);
    mpScene->OnCameraChanged();
}

void CameraLayer::RemoveCamera(Camera* camera) {
    Camera* const current = mpScene->GetCamera();
    const auto top = std::find_if(mCameras.rbegin(), mCameras.rend(),
                                  [camera](const CameraRef& ref) { return ref.Get() == camera; });
    if (!camera || top == mCameras.rend())
        return;
    mCameras.erase(std::next(top).base());
    if (camera == current)
        mpScene->OnCameraChanged();
}

void CameraLayer::SetCamera(Camera* camera) {
    if (mCameras.size() == 1 && camera && mCameras.front().Get() == camera)
        return;
    mCameras.clear();
    // A camera that cannot be held (it has no agent) leaves the layer empty.
    if (CameraRef(camera).Get())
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
