#pragma once

// A weak reference to an agent's camera. A camera lives on its agent's node
// exactly as long as the node holds it, so it is followed through the agent:
// the reference reads null once the agent is gone or no longer holds that
// camera. Cameras without an agent are never referenced. Main thread only.

#include "GameEngine/core/WeakPtr.h"

class Agent;
class Camera;

class CameraRef {
public:
    CameraRef() = default;
    // Empty for null and for a camera without an agent.
    explicit CameraRef(Camera* camera);

    // The camera while it lives, else null.
    Camera* Get() const;
    void Clear() {
        mpAgent = nullptr;
        mpCamera = nullptr;
    }

private:
    WeakPtr<Agent> mpAgent;
    Camera* mpCamera = nullptr;
};
