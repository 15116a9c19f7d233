#pragma once

// What the sound code asks of the scene layer, which installs it at start-up.
// Main thread.

#include "GameEngine/core/WeakPtr.h"
#include "GameEngine/handles/HandleBase.h"

class Agent;
class PropertySet;
class Scene;
struct Vector3;

class SoundSceneService {
public:
    static constexpr const char* kServiceName = "SoundSceneService";

    // The loaded property set of the scene's own agent, the one that carries
    // the scene's keys; null when the scene is not open, has no such agent
    // or its set cannot be loaded. Use it at once: the scene owns it.
    virtual PropertySet* GetSceneAgentProperties(const Scene* scene) = 0;
    // The scene's "Scene Audio: Snapshot Suite" handle; empty when the
    // scene is not open or has none.
    virtual HandleBase GetSceneSnapshotSuite(const Scene* scene) = 0;
    // The agent's loaded property set; null when the agent is gone or its
    // set cannot be loaded. Use it at once.
    virtual PropertySet* GetAgentPropertySet(const WeakPtr<Agent>& agent) = 0;
    // The world position of the agent's node, brought up to date; false
    // when the agent is gone.
    virtual bool GetAgentWorldPosition(const WeakPtr<Agent>& agent, Vector3& position) = 0;

protected:
    ~SoundSceneService() = default;
};
