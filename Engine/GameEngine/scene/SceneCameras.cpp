// A scene's cameras: its camera layers, the current camera they give, the
// "Active Camera" key's choice and the scripts told of camera changes.
// Scripts called on a change may push or pop layers, destroy cameras or
// close the scene; walks over layers go over a snapshot and re-check each
// layer, and nothing is read of a camera after the scripts ran.

#include "GameEngine/scene/Scene.h"

#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/Camera.h"
#include "GameEngine/scene/CameraLayer.h"
#include "GameEngine/scene/SceneServices.h"
#include "GameEngine/scene/SoundModules.h"
#include "GameEngine/script/ScriptManager.h"

#include <vector>

namespace {

bool gbLegacyChoreCameraLayers = true;

// A layer as it stood when a walk began.
struct LayerRef {
    CameraLayer* mpLayer;
    uint32_t mSerial;
};

std::vector<LayerRef> SnapshotLayers(const LinkedList<CameraLayer, 0>& layers) {
    std::vector<LayerRef> snapshot;
    snapshot.reserve(layers.GetCount());
    for (CameraLayer* const layer : layers)
        snapshot.push_back(LayerRef{layer, layer->GetSerial()});
    return snapshot;
}

// The layer while the scene still holds it.
CameraLayer* HeldLayer(const LinkedList<CameraLayer, 0>& layers, const LayerRef& ref) {
    for (CameraLayer* const layer : layers)
        if (layer == ref.mpLayer)
            return layer->GetSerial() == ref.mSerial ? layer : nullptr;
    return nullptr;
}

} // namespace

bool Scene::IsLegacyChoreCameraLayers() { return gbLegacyChoreCameraLayers; }

void Scene::SetLegacyChoreCameraLayers(bool bLegacy) { gbLegacyChoreCameraLayers = bLegacy; }

// ---- The current camera -------------------------------------------------------------------

Camera* Scene::GetCamera() {
    if (Camera* const cached = mpCurrentCamera.Get())
        return cached;
    for (CameraLayer* const layer : mCameraLayers) {
        if (Camera* const camera = layer->GetCurrentCamera()) {
            mpCurrentCamera = camera;
            return camera;
        }
    }
    return nullptr;
}

Camera* Scene::GetSceneCamera() {
    CameraLayer* const own = mCameraLayers.GetTail();
    return own ? own->GetCurrentCamera() : nullptr;
}

void Scene::OnCameraChanged() {
    // The old camera hands the scene's colour effect over to the new one.
    if (Camera* const old = GetCamera())
        old->SetSceneActive(this, false);
    SetRenderDirty(kRenderDirtyCamera);
    mpCurrentCamera = nullptr;
    Camera* const current = GetCamera();
    if (!current)
        return;
    current->SetSceneActive(this, true);
    const Agent* const agent = current->GetAgent().Get();
    if (agent)
        CallCameraChangeCallbacks(agent->GetName());
}

namespace {

// The live agent the listener-settings agent names under the key, or null.
Ptr<Agent> ListenerSettingsAgent(const Scene& scene, const String& (SoundListenerInterface::*name)() const) {
    const Ptr<Agent> settings = scene.GetSoundListenerSettingsAgent();
    const SoundListenerInterface* const module = settings ? SoundListenerInterface::FindForAgent(*settings) : nullptr;
    if (!module || (module->*name)().empty())
        return nullptr;
    return Agent::FindAgent(Symbol((module->*name)()));
}

} // namespace

Ptr<Agent> Scene::GetAudioListenerAgent() {
    Camera* const camera = GetCamera();
    if (Agent* const override = camera ? camera->GetAudioListenerOverride() : nullptr)
        return Ptr<Agent>(override);
    if (mpAudioListenerAgent)
        return mpAudioListenerAgent;
    if (Ptr<Agent> named = ListenerSettingsAgent(*this, &SoundListenerInterface::GetListenerAgent))
        return named;
    return camera ? camera->GetAgent() : nullptr;
}

SoundEventName<1> Scene::GetAudioReverbSnapshot() {
    Camera* const camera = GetCamera();
    if (camera && !camera->GetAudioReverbSnapshotOverride().IsEmpty())
        return camera->GetAudioReverbSnapshotOverride();
    const Ptr<Agent> agent = GetSoundReverbAgent();
    if (const SoundReverbInterface* const module = agent ? SoundReverbInterface::FindForAgent(*agent) : nullptr)
        return module->GetSnapshot();
    return SoundEventName<1>();
}

Ptr<Agent> Scene::GetSoundReverbAgent() const {
    return mSoundReverbAgentName.IsEmpty() ? nullptr : Agent::FindAgent(mSoundReverbAgentName);
}

Ptr<Agent> Scene::GetSoundListenerSettingsAgent() const {
    return mSoundListenerAgentName.IsEmpty() ? nullptr : Agent::FindAgent(mSoundListenerAgentName);
}

Handle<SoundReverbDefinition> Scene::GetAudioReverbDefinition() {
    Camera* const camera = GetCamera();
    // Reading the override loads it; one that cannot load leaves the scene's.
    if (camera && camera->GetAudioReverbOverride().Get())
        return camera->GetAudioReverbOverride();
    return mhReverbDefinition;
}

Ptr<Agent> Scene::GetAudioPlayerOriginAgent() {
    Camera* const camera = GetCamera();
    if (Agent* const override = camera ? camera->GetAudioPlayerOriginOverride() : nullptr)
        return Ptr<Agent>(override);
    if (mpAudioPlayerOriginAgent)
        return mpAudioPlayerOriginAgent;
    return ListenerSettingsAgent(*this, &SoundListenerInterface::GetPlayerOrigin);
}

void Scene::CallCameraChangeCallbacks(const String& cameraAgentName) {
    if (!ScriptManager::GetLuaState() || mCameraChangeCallbacks.empty())
        return;
    // A script may add callbacks, close the scene or unload it.
    const std::vector<String> names = mCameraChangeCallbacks;
    const WeakPtr<Scene> self(this);
    for (const String& name : names) {
        if (!self.Get() || mbClosing)
            return;
        // A name that is no function is reported; the others still run.
        if (!name.empty())
            ScriptManager::CallGlobal(name, cameraAgentName);
    }
}

// ---- Layers -------------------------------------------------------------------------------

CameraLayer* Scene::PushCameraLayer(const String& name, int32_t value) {
    CameraLayer* layer = nullptr;
    if (!gbLegacyChoreCameraLayers) {
        for (CameraLayer* const existing : mCameraLayers) {
            if (existing->GetName() == name) {
                layer = existing;
                layer->SetCount(layer->GetCount() + 1);
                break;
            }
        }
    }
    if (!layer) {
        layer = new CameraLayer(this, name, gbLegacyChoreCameraLayers ? value : 1);
        if (!layer)
            return nullptr;
        mCameraLayers.PushFront(layer);
    }
    const LayerRef ref{layer, layer->GetSerial()};
    PropertySet* const sceneProps = mpSceneAgent ? mpSceneAgent->GetAgentProperties() : nullptr;
    if (name == CameraLayer::kChoreLayerName && sceneProps) {
        // The key picks the chore layer's camera.
        static const Symbol activeCamera("Active Camera");
        sceneProps->CallCallbacksOfKey(activeCamera);
    } else if (layer->GetCurrentCamera()) {
        OnCameraChanged();
    }
    return HeldLayer(mCameraLayers, ref);
}

void Scene::PopCameraLayer(const String& name, int32_t value) {
    CameraLayer* layer = nullptr;
    for (CameraLayer* const candidate : mCameraLayers) {
        if (candidate->GetName() == name && (!gbLegacyChoreCameraLayers || candidate->GetCount() == value)) {
            layer = candidate;
            break;
        }
    }
    if (!layer)
        return;
    if (!gbLegacyChoreCameraLayers && layer->GetCount() > 1) {
        layer->SetCount(layer->GetCount() - 1);
        return;
    }
    Camera* const current = GetCamera();
    const bool bWasCurrent = current && current == layer->GetCurrentCamera();
    mCameraLayers.Remove(layer);
    delete layer;
    if (bWasCurrent)
        OnCameraChanged();
    // The frame that would show the change half made is not drawn.
    if (SceneFrameService* const frame = Service<SceneFrameService>::Get())
        frame->RaiseRenderSkipCount(1);
}

void Scene::DestroyCameraLayers() {
    while (CameraLayer* const layer = mCameraLayers.GetHead()) {
        mCameraLayers.Remove(layer);
        delete layer;
    }
    mpCurrentCamera = nullptr;
}

// ---- The scene's own layer ------------------------------------------------------------------

void Scene::PushCamera(Camera* camera) {
    if (CameraLayer* const own = mCameraLayers.GetTail())
        own->PushCamera(camera);
}

void Scene::RemoveCamera(Camera* camera) {
    if (CameraLayer* const own = mCameraLayers.GetTail())
        own->RemoveCamera(camera);
}

void Scene::SetSceneCamera(Camera* camera) {
    if (CameraLayer* const own = mCameraLayers.GetTail())
        own->SetCamera(camera);
}

// ---- "Active Camera" ----------------------------------------------------------------------

void Scene::SetActiveCamera(const String& value) {
    String layerName = value;
    String cameraName = value;
    const size_t colon = value.find(':');
    if (colon != String::npos)
        cameraName = String(value, colon + 1);
    if (gbLegacyChoreCameraLayers) {
        if (colon != String::npos)
            layerName = String(value, 0, colon);
    } else {
        layerName = CameraLayer::kChoreLayerName;
    }
    if (layerName.empty())
        return;
    for (const LayerRef& ref : SnapshotLayers(mCameraLayers)) {
        CameraLayer* const layer = HeldLayer(mCameraLayers, ref);
        if (!layer || (cameraName.empty() && layer == mCameraLayers.GetTail()))
            continue;
        if (layer->GetName() == layerName)
            layer->SetCameraByAgentName(cameraName);
    }
}
