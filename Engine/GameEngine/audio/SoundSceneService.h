#pragma once

// What the sound code asks of the scene layer, which installs it at start-up.
// Main thread.

class PropertySet;
class Scene;

class SoundSceneService {
public:
    static constexpr const char* kServiceName = "SoundSceneService";

    // The loaded property set of the scene's own agent, the one that carries
    // the scene's keys; null when the scene is not open, has no such agent
    // or its set cannot be loaded. Use it at once: the scene owns it.
    virtual PropertySet* GetSceneAgentProperties(const Scene* scene) = 0;

protected:
    ~SoundSceneService() = default;
};
