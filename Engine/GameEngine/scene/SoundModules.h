#pragma once

// The two agent modules that choose a scene's sound reverb and sound
// listener. An agent whose set inherits "module_sound_reverb_interface.prop"
// gets a SoundReverbInterface, one whose set inherits
// "module_sound_listener_interface.prop" a SoundListenerInterface; each
// mirrors its keys into fields through key callbacks, lives among the
// objects of the agent's node under the empty name (where the sound system
// finds it), and names its agent in the agent's scene. They live here, not
// with the sound system, because they hold their agent and write its scene;
// the rule of which keys are theirs is the sound system's
// (audio/SoundKeys.h). Main thread only.

#include "GameEngine/audio/SoundEventName.h"
#include "GameEngine/core/Ptr.h"
#include "GameEngine/core/String.h"
#include "GameEngine/handles/HandleBase.h"
#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/meta/TypeName.h"
#include "GameEngine/properties/PropertyKeyBinding.h"

class Agent;

// For the sound modules' attach steps: the module object of `type` made on
// the agent's node when the agent's set inherits `module` (null otherwise),
// and the one the agent's node holds.
void* MakeAgentSoundModule(const Ptr<Agent>& agent, const Handle<PropertySet>& module, MetaClassDescription* type);
void* FindAgentSoundModule(const Agent& agent, MetaClassDescription* type);
template <class T>
T* MakeAgentSoundModule(const Ptr<Agent>& agent, const Handle<PropertySet>& module) {
    return static_cast<T*>(MakeAgentSoundModule(agent, module, GetMetaClassDescription<T>()));
}
template <class T>
T* FindAgentSoundModule(const Agent& agent) {
    return static_cast<T*>(FindAgentSoundModule(agent, GetMetaClassDescription<T>()));
}

// What both modules share: the agent, the binding of the agent's keys and
// the scene's name of the agent. Destroying the module unbinds and clears the
// scene's name when it still names this agent.
class SoundModuleBinding {
public:
    SoundModuleBinding() = default;
    SoundModuleBinding(const SoundModuleBinding&) = delete;
    SoundModuleBinding& operator=(const SoundModuleBinding&) = delete;

    Agent* GetAgent() const { return mpAgent; }

protected:
    // Which of the scene's names the module writes.
    enum SceneName {
        eReverbAgentName,
        eListenerAgentName,
        eMusicAgentName,
        eAmbienceAgentName,
        eSfxAgentName,
        eEventPreloadAgentName
    };

    ~SoundModuleBinding() = default;
    // Names the agent in its scene; remembers the agent and its set.
    // (Names it again when the attach step already did.)
    void Bind(Agent& agent, SceneName name);
    // Clears the scene's name (a reverb or listener name only while it
    // names this agent) and removes `owner`'s key callbacks.
    void Unbind(void* owner);
    // The agent's set, or null.
    PropertySet* GetProperties() const;
    // Binds a key of the agent's set that the set or its parents define.
    template <class Module, class Arg>
    void BindKey(Symbol key, Module* module, void (Module::*method)(Arg)) {
        BindKeyThroughHandle(mhAgentProperties, key, module, module, method);
    }

private:
    // The agent owns the module through its node: no count is held.
    Agent* mpAgent = nullptr;
    SceneName mSceneName = eReverbAgentName;
    Handle<PropertySet> mhAgentProperties;
};

class SoundReverbInterface : public SoundModuleBinding {
public:
    static constexpr float kDefaultIntensity = 1.0f;

    SoundReverbInterface() = default;
    ~SoundReverbInterface();

    // The module's keys at their defaults.
    static void BuildModuleProperties(PropertySet& set);
    // The registry's attach step: when the agent's set inherits `module`,
    // the scene's reverb agent is named, and the module is made, filed on
    // the node and bound to the agent's keys.
    static void AttachToAgent(const Ptr<Agent>& agent, const Handle<PropertySet>& module);
    static bool IsModuleKey(Symbol key);
    static SoundReverbInterface* FindForAgent(const Agent& agent);

    const SoundEventName<1>& GetSnapshot() const { return mSnapshot; }
    float GetIntensity() const { return mIntensity; }

private:
    void BindKeys(Agent& agent);
    void SetSnapshot(const SoundEventName<1>& snapshot) { mSnapshot = snapshot; }
    void SetIntensity(float intensity) { mIntensity = intensity; }

    SoundEventName<1> mSnapshot;
    float mIntensity = kDefaultIntensity;
};

class SoundListenerInterface : public SoundModuleBinding {
public:
    SoundListenerInterface() = default;
    ~SoundListenerInterface();

    static void BuildModuleProperties(PropertySet& set);
    // As the reverb's, naming the scene's listener agent.
    static void AttachToAgent(const Ptr<Agent>& agent, const Handle<PropertySet>& module);
    static bool IsModuleKey(Symbol key);
    static SoundListenerInterface* FindForAgent(const Agent& agent);

    // The agent whose position the listener follows, the agent standing for
    // the player's origin, and how far the listener jumps before it eases.
    const String& GetListenerAgent() const { return mListenerAgent; }
    const String& GetPlayerOrigin() const { return mPlayerOrigin; }
    float GetMaxMoveDistanceBeforeLerp() const { return mMaxMoveDistanceBeforeLerp; }

private:
    void BindKeys(Agent& agent);
    void SetListenerAgent(const String& name) { mListenerAgent = name; }
    void SetPlayerOrigin(const String& name) { mPlayerOrigin = name; }
    void SetMaxMoveDistanceBeforeLerp(float distance) { mMaxMoveDistanceBeforeLerp = distance; }

    String mListenerAgent;
    String mPlayerOrigin;
    float mMaxMoveDistanceBeforeLerp = 0.0f;
};

ENGINE_CLASS_TYPE_NAME(SoundReverbInterface);
ENGINE_CLASS_TYPE_NAME(SoundListenerInterface);

// No described members: the fields follow the agent's keys.
template <>
struct MetaClassBuilder<SoundReverbInterface> {
    static void Build(MetaClassDescription&) {}
};
template <>
struct MetaClassBuilder<SoundListenerInterface> {
    static void Build(MetaClassDescription&) {}
};
