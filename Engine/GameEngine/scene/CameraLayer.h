#pragma once

// A camera layer: a named stack of cameras of one scene. The scene keeps its
// layers newest first; the oldest is the scene's own, pushed when it opens,
// and chores push theirs (named "Chore") while they play. The current camera
// of a layer is its top live camera; entries whose camera died are dropped
// when met. Every change that may change the scene's current camera tells
// the scene (Scene::OnCameraChanged). Main thread only.

#include "GameEngine/core/LinkedList.h"
#include "GameEngine/core/String.h"
#include "GameEngine/core/WeakPtr.h"

#include <cstdint>
#include <vector>

class Camera;
class Scene;

class CameraLayer : public ListNode<CameraLayer, 0> {
public:
    // The layer of chore cameras.
    static constexpr const char* kChoreLayerName = "Chore";

    CameraLayer(Scene* scene, const String& name, int32_t count);
    CameraLayer(const CameraLayer&) = delete;
    CameraLayer& operator=(const CameraLayer&) = delete;

    // The top live camera, or null.
    Camera* GetCurrentCamera();
    // Makes the camera the top one (other entries of it go); nothing for
    // null and for the current camera.
    void PushCamera(Camera* camera);
    // Takes the camera's topmost entry off.
    void RemoveCamera(Camera* camera);
    // Makes the camera the only one; null empties the layer.
    void SetCamera(Camera* camera);
    // SetCamera with the camera of the scene's agent of that name: none
    // without such a record; nothing while the record has no live agent.
    void SetCameraByAgentName(const String& name);

    Scene* GetScene() const { return mpScene; }
    const String& GetName() const { return mName; }
    // Normal mode: how many pushes share the layer; legacy mode: the value
    // it was pushed with.
    int32_t GetCount() const { return mCount; }
    void SetCount(int32_t count) { mCount = count; }
    // Tells this layer from a later one made in the same block.
    uint32_t GetSerial() const { return mSerial; }

    // From the "CameraLayer" pool.
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;

private:
    Scene* mpScene;
    String mName;
    int32_t mCount;
    uint32_t mSerial;
    // The stack, top last.
    std::vector<WeakPtr<Camera>> mCameras;
};
