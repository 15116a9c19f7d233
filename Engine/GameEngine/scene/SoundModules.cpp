/*
 * Creates the reverb and listener modules on an agent's node and keeps the scene's record of which
 * agent plays each sound role in step with them. Attaching checks that the agent inherits the
 * module, writes its name into the scene, makes the object and binds its keys; the setters then
 * copy key values into fields. Destruction runs the other way through Unbind, which needs the
 * agent pointer and set handle that Bind stored. The untyped make and find functions serve other
 * sound modules through the header's templates.
 */
#include "GameEngine/scene/SoundModules.h"

#include "GameEngine/audio/SoundKeys.h"
#include "GameEngine/properties/PropertyKeyBinding.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/AgentModules.h"
#include "GameEngine/scene/Scene.h"

namespace {

using SceneName = int32_t;
// Same order as SoundModuleBinding's enum: Bind and Unbind pass that enum's values here as plain
// integers, so a new entry must take the same place in both.
enum : SceneName { kReverb, kListener, kMusic, kAmbience, kSfx, kEventPreload };

// Ambience is the default branch, so a value without its own case also lands there.
Symbol GetSceneName(const Scene& scene, SceneName which) {
    switch (which) {
    case kReverb: return scene.GetSoundReverbAgentName();
    case kListener: return scene.GetSoundListenerAgentName();
    case kMusic: return scene.GetSoundMusicAgentName();
    case kSfx: return scene.GetSoundSfxAgentName();
    case kEventPreload: return scene.GetSoundEventPreloadAgentName();
    default: return scene.GetSoundAmbienceAgentName();
    }
}

// Must pair each value with the same name as GetSceneName, since Unbind tests through one and
// clears through the other.
void SetSceneName(Scene& scene, SceneName which, Symbol name) {
    switch (which) {
    case kReverb: scene.SetSoundReverbAgentName(name); break;
    case kListener: scene.SetSoundListenerAgentName(name); break;
    case kMusic: scene.SetSoundMusicAgentName(name); break;
    case kSfx: scene.SetSoundSfxAgentName(name); break;
    case kEventPreload: scene.SetSoundEventPreloadAgentName(name); break;
    default: scene.SetSoundAmbienceAgentName(name); break;
    }
}

// Names the agent in its scene, then makes the module on its node; null when
// the agent lacks the module.
template <class T>
T* AttachSoundModule(const Ptr<Agent>& agent, const Handle<PropertySet>& module, bool bReverb) {
    if (!agent || !agent->GetNode() || !AgentModules::HasModule(*agent, module))
        return nullptr;
    if (Scene* const scene = agent->GetScene())
        SetSceneName(*scene, bReverb ? kReverb : kListener, agent->GetNameSymbol());
    // The cast from an untyped pointer holds only because the description passed is T's own.
    return static_cast<T*>(AgentModules::CreateModuleObject(agent, module, GetMetaClassDescription<T>()));
}

template <class T>
T* FindSoundModule(const Agent& agent) {
    return static_cast<T*>(AgentModules::FindModuleObject(&agent, GetMetaClassDescription<T>()));
}

} // namespace

// Leaves the scene's name alone, unlike AttachSoundModule; it is written when the module calls
// Bind.
void* MakeAgentSoundModule(const Ptr<Agent>& agent, const Handle<PropertySet>& module, MetaClassDescription* type) {
    if (!agent || !agent->GetNode() || !AgentModules::HasModule(*agent, module))
        return nullptr;
    return AgentModules::CreateModuleObject(agent, module, type);
}

void* FindAgentSoundModule(const Agent& agent, MetaClassDescription* type) {
    return AgentModules::FindModuleObject(&agent, type);
}

// ---- The binding both modules share ----

void SoundModuleBinding::Bind(Agent& agent, SceneName name) {
    mpAgent = &agent;
    mSceneName = name;
    if (Scene* const scene = agent.GetScene())
        SetSceneName(*scene, SceneName(name), agent.GetNameSymbol());
    // Without a set the handle stays empty, GetProperties answers null and the module keeps its
    // field defaults.
    if (PropertySet* const properties = agent.GetAgentProperties())
        mhAgentProperties = properties->GetHandle();
}

PropertySet* SoundModuleBinding::GetProperties() const {
    return mhAgentProperties.IsLoaded() ? mhAgentProperties.Get() : nullptr;
}

// `owner` must be the same address the keys were bound with, hence the derived `this` from each
// destructor. A module never bound, or already unbound, returns at once.
void SoundModuleBinding::Unbind(void* owner) {
    if (!mpAgent)
        return;
    // A later module of the scene names its own agent: that name stays.
    Scene* const scene = mpAgent->GetScene();
    // The music, ambience, effects and preload names go with any of their
    // modules.
    const bool bAlways = mSceneName != eReverbAgentName && mSceneName != eListenerAgentName;
    // With reverb agents A then B attached, the scene names B: destroying A's module leaves that
    // name, destroying B's clears it.
    if (scene && (bAlways || GetSceneName(*scene, SceneName(mSceneName)) == mpAgent->GetNameSymbol()))
        SetSceneName(*scene, SceneName(mSceneName), Symbol());
    // Has to come before the handle is cleared, because GetProperties reads it.
    if (PropertySet* const properties = GetProperties())
        properties->RemoveCallbacksOf(owner, Symbol());
    mhAgentProperties.Clear();
    mpAgent = nullptr;
}

// ---- Reverb ----

SoundReverbInterface::~SoundReverbInterface() { Unbind(this); }

void SoundReverbInterface::BuildModuleProperties(PropertySet& set) {
    // Written on the module's set, so an agent that inherits it finds both keys defined.
    set.SetKeyValue(SoundKeys::kReverbSnapshot, SoundEventName<1>());
    set.SetKeyValue(SoundKeys::kReverbIntensity, kDefaultIntensity);
}

void SoundReverbInterface::AttachToAgent(const Ptr<Agent>& agent, const Handle<PropertySet>& module) {
    if (SoundReverbInterface* const reverb = AttachSoundModule<SoundReverbInterface>(agent, module, true))
        reverb->BindKeys(*agent);
}

void SoundReverbInterface::BindKeys(Agent& agent) {
    Bind(agent, eReverbAgentName);
    PropertySet* const properties = GetProperties();
    if (!properties)
        return;
    BindKey(SoundKeys::kReverbSnapshot, this, &SoundReverbInterface::SetSnapshot);
    BindKey(SoundKeys::kReverbIntensity, this, &SoundReverbInterface::SetIntensity);
    // Binding comes first; this call then brings the keys' present values into the fields, which
    // otherwise would wait for a change.
    properties->CallAllCallbacks(this);
}

bool SoundReverbInterface::IsModuleKey(Symbol key) { return SoundKeys::IsReverbModuleKey(key); }

SoundReverbInterface* SoundReverbInterface::FindForAgent(const Agent& agent) { return FindSoundModule<SoundReverbInterface>(agent); }



// ---- Listener ----

SoundListenerInterface::~SoundListenerInterface() { Unbind(this); }

void SoundListenerInterface::BuildModuleProperties(PropertySet& set) {
    set.SetKeyValue(SoundKeys::kListenerAgent, String());
    set.SetKeyValue(SoundKeys::kListenerPlayerOrigin, String());
    // Matches the field's initial 0, so a listener reads the same distance before and after
    // binding to an untouched set.
    set.SetKeyValue(SoundKeys::kListenerMaxMoveDistance, 0.0f);
}

void SoundListenerInterface::AttachToAgent(const Ptr<Agent>& agent, const Handle<PropertySet>& module) {
    if (SoundListenerInterface* const listener = AttachSoundModule<SoundListenerInterface>(agent, module, false))
        listener->BindKeys(*agent);
}

void SoundListenerInterface::BindKeys(Agent& agent) {
    // Must precede the BindKey calls, which work through the handle stored here.
    Bind(agent, eListenerAgentName);
    PropertySet* const properties = GetProperties();
    if (!properties)
        return;
    BindKey(SoundKeys::kListenerAgent, this, &SoundListenerInterface::SetListenerAgent);
    BindKey(SoundKeys::kListenerPlayerOrigin, this, &SoundListenerInterface::SetPlayerOrigin);
    BindKey(SoundKeys::kListenerMaxMoveDistance, this,
            &SoundListenerInterface::SetMaxMoveDistanceBeforeLerp);
    properties->CallAllCallbacks(this);
}

bool SoundListenerInterface::IsModuleKey(Symbol key) { return SoundKeys::IsListenerModuleKey(key); }

SoundListenerInterface* SoundListenerInterface::FindForAgent(const Agent& agent) { return FindSoundModule<SoundListenerInterface>(agent); }


