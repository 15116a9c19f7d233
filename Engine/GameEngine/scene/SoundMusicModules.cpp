/*
 * Turns the keys of an agent's property set into music and ambience requests for the agent's
 * scene. Binding hooks a setter to each key and then runs the callbacks once, so the fields start
 * from the set's values. From then on a setter either just stores a value that is read through a
 * getter, or also queues a request if play is on. The two classes follow the same path but rank
 * their sources differently: music prefers a named event to the legacy sound, ambience a loading
 * definition.
 */
#include "GameEngine/scene/SoundMusicModules.h"

#include "GameEngine/audio/SoundData.h"
#include "GameEngine/audio/SoundKeys.h"
#include "GameEngine/audio/SoundSystem.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/AgentModules.h"
#include "GameEngine/scene/Scene.h"

namespace {

// Tests for the object and not for a name, since a handle can name a resource that yields no
// object.
bool Loads(const HandleBase& handle) { return handle.GetHandleObjectPointer() != nullptr; }

// An agent that is null or in no scene gives an empty Symbol, so callers need no check of their
// own.
Symbol SceneNameOf(const Agent* agent) {
    const Scene* const scene = agent ? agent->GetScene() : nullptr;
    return scene ? Symbol(scene->GetName().c_str()) : Symbol();
}

} // namespace

// ---- Music ----

SoundMusicInterface::~SoundMusicInterface() { Unbind(this); }

void SoundMusicInterface::BuildModuleProperties(PropertySet& set) {
    // These defaults equal the field initialisers in the header; keep the two in step, so that an
    // agent that overrides nothing reads the same before and after its first callbacks.
    set.SetKeyValue(SoundKeys::kMusicEventName, SoundEventName<0>());
    set.SetKeyValue(SoundKeys::kMusicWavFilename, Handle<SoundData>());
    set.SetKeyValue(SoundKeys::kMusicVolume, 1.0f);
    set.SetKeyValue(SoundKeys::kMusicFadeTime, 0.0f);
    set.SetKeyValue(SoundKeys::kMusicPlay, false);
    set.SetKeyValue(SoundKeys::kMusicEventIsLooping, false);
    set.SetKeyValue(SoundKeys::kMusicNoDriftAcrossSceneLoads, false);
}

void SoundMusicInterface::AttachToAgent(const Ptr<Agent>& agent, const Handle<PropertySet>& module) {
    if (SoundMusicInterface* const music = MakeAgentSoundModule<SoundMusicInterface>(agent, module))
        music->BindKeys(*agent);
}

SoundMusicInterface* SoundMusicInterface::FindForAgent(const Agent& agent) {
    return FindAgentSoundModule<SoundMusicInterface>(agent);
}

// Binding comes before CallAllCallbacks, which can only reach setters already bound. While mbPlay
// still holds its initial false, the other setters store without requesting. Without a property
// set the module stays attached but follows no keys.
void SoundMusicInterface::BindKeys(Agent& agent) {
    Bind(agent, eMusicAgentName);
    PropertySet* const properties = GetProperties();
    if (!properties)
        return;
    BindKey(SoundKeys::kMusicEventName, this, &SoundMusicInterface::SetEventName);
    BindKey(SoundKeys::kMusicWavFilename, this, &SoundMusicInterface::SetLegacySound);
    BindKey(SoundKeys::kMusicVolume, this, &SoundMusicInterface::SetVolume);
    BindKey(SoundKeys::kMusicFadeTime, this, &SoundMusicInterface::SetFadeTime);
    BindKey(SoundKeys::kMusicPlay, this, &SoundMusicInterface::SetPlay);
    BindKey(SoundKeys::kMusicEventIsLooping, this, &SoundMusicInterface::SetLooping);
    BindKey(SoundKeys::kMusicNoDriftAcrossSceneLoads, this, &SoundMusicInterface::SetDontDrift);
    properties->CallAllCallbacks(this);
}

SoundReference SoundMusicInterface::GetCurrentTarget() const {
    if (!mbPlay)
        return SoundReference();
    // The legacy sound needs both conditions: a named event wins even when the legacy sound loads.
    if (mEventName.IsEmpty() && Loads(mhLegacySound))
        return SoundReference(mhLegacySound);
    return SoundReference(mEventName);
}

// Without a sound system the request is dropped, but the setters have already stored their values,
// so GetCurrentTarget still answers correctly later.
void SoundMusicInterface::Request(const SoundReference& target) const {
    if (SoundSystem* const sounds = SoundSystem::Get())
        sounds->QueueMusicRequest(SceneNameOf(GetAgent()), target);
}

// There is no comparison with the old name, so setting the same event again while playing queues
// another request.
void SoundMusicInterface::SetEventName(const SoundEventName<0>& name) {
    mEventName = name;
    if (mbPlay)
        Request(SoundReference(mEventName));
}

// Stores the handle in any case, but requests it only if it is what should be heard. With play on
// and an event named, a new legacy sound changes nothing audible and queues nothing.
void SoundMusicInterface::SetLegacySound(const Handle<SoundData>& sound) {
    mhLegacySound = sound;
    if (mbPlay && mEventName.IsEmpty() && Loads(mhLegacySound))
        Request(SoundReference(mhLegacySound));
}

// The flag must be stored first because GetCurrentTarget reads it. Turning play off therefore
// queues an empty reference, which is how the scene is told to have no music from this agent.
void SoundMusicInterface::SetPlay(bool bPlay) {
    mbPlay = bPlay;
    Request(GetCurrentTarget());
}

// ---- Ambience ----

SoundAmbienceInterface::~SoundAmbienceInterface() { Unbind(this); }

void SoundAmbienceInterface::BuildModuleProperties(PropertySet& set) {
    set.SetKeyValue(SoundKeys::kAmbienceDefinition, Handle<SoundAmbience::AmbienceDefinition>());
    set.SetKeyValue(SoundKeys::kAmbienceWavFilename, Handle<SoundData>());
    set.SetKeyValue(SoundKeys::kAmbienceVolume, 1.0f);
    set.SetKeyValue(SoundKeys::kAmbiencePlay, false);
}

void SoundAmbienceInterface::AttachToAgent(const Ptr<Agent>& agent, const Handle<PropertySet>& module) {
    if (SoundAmbienceInterface* const ambience = MakeAgentSoundModule<SoundAmbienceInterface>(agent, module))
        ambience->BindKeys(*agent);
}

SoundAmbienceInterface* SoundAmbienceInterface::FindForAgent(const Agent& agent) {
    return FindAgentSoundModule<SoundAmbienceInterface>(agent);
}

// Same order as for music: bind all keys, then run the callbacks once to load the set's current
// values into the fields.
void SoundAmbienceInterface::BindKeys(Agent& agent) {
    Bind(agent, eAmbienceAgentName);
    PropertySet* const properties = GetProperties();
    if (!properties)
        return;
    BindKey(SoundKeys::kAmbienceDefinition, this, &SoundAmbienceInterface::SetDefinition);
    BindKey(SoundKeys::kAmbienceWavFilename, this, &SoundAmbienceInterface::SetLegacySound);
    BindKey(SoundKeys::kAmbienceVolume, this, &SoundAmbienceInterface::SetVolume);
    BindKey(SoundKeys::kAmbiencePlay, this, &SoundAmbienceInterface::SetPlay);
    properties->CallAllCallbacks(this);
}

bool SoundAmbienceInterface::DefinitionLoads() const { return Loads(mhDefinition); }

SoundReference SoundAmbienceInterface::GetCurrentTarget() const {
    if (!mbPlay)
        return SoundReference();
    if (DefinitionLoads())
        return SoundReference(mhDefinition);
    // Reached whenever the definition does not load; the legacy handle is returned without a
    // check, so a caller cannot take the result as proof that a sound exists.
    return SoundReference(mhLegacySound);
}

void SoundAmbienceInterface::Request(const SoundReference& target) const {
    if (SoundSystem* const sounds = SoundSystem::Get())
        sounds->QueueAmbienceRequest(SceneNameOf(GetAgent()), target);
}

// A definition outranks the legacy sound, so it is requested at once when play is on.
void SoundAmbienceInterface::SetDefinition(const Handle<SoundAmbience::AmbienceDefinition>& definition) {
    mhDefinition = definition;
    if (mbPlay)
        Request(SoundReference(mhDefinition));
}

// Example: with play on and a loading definition, a new wav is only stored; if the definition does
// not load and the wav does, the wav is requested.
void SoundAmbienceInterface::SetLegacySound(const Handle<SoundData>& sound) {
    mhLegacySound = sound;
    if (mbPlay && !DefinitionLoads() && Loads(mhLegacySound))
        Request(SoundReference(mhLegacySound));
}

// Off queues an empty reference. On picks the legacy sound only if it loads and the definition
// does not; every other case sends the definition handle.
void SoundAmbienceInterface::SetPlay(bool bPlay) {
    mbPlay = bPlay;
    if (!bPlay)
        Request(SoundReference());
    else if (!DefinitionLoads() && Loads(mhLegacySound))
        Request(SoundReference(mhLegacySound));
    else
        Request(SoundReference(mhDefinition));
}
