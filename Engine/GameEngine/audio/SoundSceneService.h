#pragma once

// What the sound code asks of the scene layer, which installs it at start-up.
// Main thread.

#include "GameEngine/audio/SoundEventName.h"
#include "GameEngine/audio/SoundReference.h"
#include "GameEngine/core/String.h"
#include "GameEngine/core/Service.h"
#include "GameEngine/core/WeakPtr.h"
#include "GameEngine/handles/HandleBase.h"

#include <cstdint>
#include <vector>

class Agent;
class PropertySet;
class Scene;
class SoundSystem;
struct Quaternion;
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
    // The agent's name; empty when the agent is gone.
    virtual Symbol GetAgentNameSymbol(const WeakPtr<Agent>&) { return Symbol(); }
    // The loaded runtime property set of the agent of that name; null when
    // there is no such agent or its set cannot be loaded. Use it at once.
    virtual PropertySet* GetNamedAgentRuntimeProperties(Symbol) { return nullptr; }

    // What the listener and reverb passes read. Each answers "none" unless
    // the scene layer gives more, so that stand-ins need not.
    //
    // The first open scene that is not hidden; null when none. Use it at once.
    virtual const Scene* GetTopScene() { return nullptr; }
    // The agent the scene is heard from, and the agent standing for the
    // player's origin; empty when the scene is not open or has none.
    virtual WeakPtr<Agent> GetListenerAgent(const Scene*) { return WeakPtr<Agent>(); }
    virtual WeakPtr<Agent> GetPlayerOriginAgent(const Scene*) { return WeakPtr<Agent>(); }
    // The world orientation of the agent's node, brought up to date; false
    // when the agent is gone.
    virtual bool GetAgentWorldRotation(const WeakPtr<Agent>&, Quaternion&) { return false; }
    // "Sound Listener - Max Move Distance Before Lerp" of the scene's
    // listener-settings agent, parents searched; false without the agent or
    // the key.
    virtual bool GetListenerLerpDistance(const Scene*, float&) { return false; }
    // "Sound Reverb - Intensity" of the scene's reverb agent, parents
    // searched; false without the agent or the key.
    virtual bool GetReverbIntensity(const Scene*, float&) { return false; }
    // The reverb snapshot the scene's sound plays; empty for none.
    virtual SoundEventName<1> GetReverbSnapshotName(const Scene*) { return SoundEventName<1>(); }
    // The reverb definition the scene's sound uses (its camera's override,
    // else the scene's "Scene Audio: Reverb Definition"); empty for none.
    virtual HandleBase GetReverbDefinition(const Scene*) { return HandleBase(); }
    // Advanced each time a scene opens.
    virtual uint32_t GetSceneGeneration() { return 0; }

    // What the music and ambience passes read of scenes.
    struct SceneInfo {
        Symbol mName;
        String mNameText;
        int32_t mOrder = 0;
        float mTimeScale = 1.0f;
    };
    // What the scene's music agent's module asks for, and how.
    struct MusicSettings {
        SoundReference mTarget;
        float mVolume = 1.0f;
        float mFadeTime = 0.0f;
        bool mbLooping = false;
        bool mbDontDrift = false;
    };
    struct AmbienceSettings {
        SoundReference mTarget;
        float mVolume = 1.0f;
    };
    // The open scenes in scene-list order; an open scene by name (null when
    // none); a scene's name, order and time scale (false when not open).
    virtual void GetOpenScenes(std::vector<const Scene*>&) {}
    virtual const Scene* FindOpenScene(Symbol) { return nullptr; }
    virtual bool GetSceneInfo(const Scene*, SceneInfo&) { return false; }
    // The loaded property set of the scene's music agent; null without it.
    virtual PropertySet* GetMusicAgentProperties(const Scene*) { return nullptr; }
    // The module of the scene's music (ambience) agent; false without it.
    virtual bool GetMusicSettings(const Scene*, MusicSettings&) { return false; }
    virtual bool GetAmbienceSettings(const Scene*, AmbienceSettings&) { return false; }
    // The passes of the agent playback modules (3D sounds, snapshots, event
    // emitters), which the scene layer holds.
    virtual void RunPlaybackModulePasses(SoundSystem&) {}

protected:
    ~SoundSceneService() = default;
};

// The installed service's top scene; null without a service.
inline const Scene* GetSoundTopScene() {
    SoundSceneService* const service = Service<SoundSceneService>::Get();
    return service ? service->GetTopScene() : nullptr;
}
// The scene's reverb definition; empty without a service.
inline HandleBase GetSoundSceneReverb(const Scene* scene) {
    SoundSceneService* const service = Service<SoundSceneService>::Get();
    return service ? service->GetReverbDefinition(scene) : HandleBase();
}
// Its scene generation; 0 without a service.
inline uint32_t GetSoundSceneGeneration() {
    SoundSceneService* const service = Service<SoundSceneService>::Get();
    return service ? service->GetSceneGeneration() : 0;
}
