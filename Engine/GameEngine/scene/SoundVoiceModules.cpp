/*
 * Attaches the voice speaker, sound-event preload and sound-effects modules to agents, and writes
 * the property sets the preload module starts from. Each attach step asks MakeAgentSoundModule for
 * the object, stops on null, and then binds it: the speaker by the agent's name and property
 * handle, the other two under a fixed agent name. The preload module goes on to register a
 * callback for each folder key, and through these the lists in the set reach its fields.
 */
#include "GameEngine/scene/SoundVoiceModules.h"

#include "GameEngine/audio/SoundKeys.h"
#include "GameEngine/audio/VoiceSpeaker.h"
#include "GameEngine/handles/HandleObjectInfo.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/resources/ResourceConcreteLocation.h"
#include "GameEngine/services/EnginePreferences.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/AgentModules.h"

// ---- Voice speaker ----

void AttachVoiceSpeakerModule(const Ptr<Agent>& agent, const Handle<PropertySet>& module) {
    VoiceSpeaker* const speaker = MakeAgentSoundModule<VoiceSpeaker>(agent, module);
    // A null speaker makes this null too, so the one test below covers both failures.
    PropertySet* const properties = speaker ? agent->GetAgentProperties() : nullptr;
    if (properties)
        speaker->Bind(agent->GetNameSymbol(), properties->GetHandle());
}

VoiceSpeaker* FindVoiceSpeaker(const Agent& agent) { return FindAgentSoundModule<VoiceSpeaker>(agent); }

// ---- Sound event preload ----

SoundEventPreloadInterface::~SoundEventPreloadInterface() { Unbind(this); }

void SoundEventPreloadInterface::BuildModuleProperties(PropertySet& set) {
    set.SetKeyValue(SoundKeys::kPreloadCommonFolders, DCArray<String>());
    set.SetKeyValue(SoundKeys::kPreloadSceneFolders, DCArray<String>());
}

void SoundEventPreloadInterface::WriteCommonSet(ResourceConcreteLocation& location) {
    const Handle<PropertySet> common{Symbol(kCommonSetName)};
    if (common.Get())
        return;
    PropertySet set;
    // The set gets a parent and no keys of its own, so both folder lists are inherited from the
    // module's set.
    set.AddParent(Handle<PropertySet>(Symbol(AgentModules::GetFileName(AgentModules::eEventPreloadInterface))));
    // A failed write leaves here, before the resource is marked readable or the handle's load
    // state is reset.
    if (!WritePropertySetAt(location, String(kCommonSetName), set))
        return;
    location.SetResourceState(Symbol(kCommonSetName), kResourceStateReadable);
    // The look-up above failed; the file now there must still load.
    if (HandleObjectInfo* const info = common.GetHandleObjectInfo())
        info->ResetLoadState();
}

void SoundEventPreloadInterface::AttachToAgent(const Ptr<Agent>& agent, const Handle<PropertySet>& module) {
    if (SoundEventPreloadInterface* const preload = MakeAgentSoundModule<SoundEventPreloadInterface>(agent, module))
        preload->BindKeys(*agent);
}

SoundEventPreloadInterface* SoundEventPreloadInterface::FindForAgent(const Agent& agent) {
    return FindAgentSoundModule<SoundEventPreloadInterface>(agent);
}

bool SoundEventPreloadInterface::IsFolderKey(Symbol key) {
    return key == SoundKeys::kPreloadCommonFolders || key == SoundKeys::kPreloadSceneFolders;
}

void SoundEventPreloadInterface::BindKeys(Agent& agent) {
    Bind(agent, eEventPreloadAgentName);
    PropertySet* const properties = GetProperties();
    if (!properties)
        return;
    BindKey(SoundKeys::kPreloadCommonFolders, this, &SoundEventPreloadInterface::SetCommonFolders);
    BindKey(SoundKeys::kPreloadSceneFolders, this, &SoundEventPreloadInterface::SetSceneFolders);
    // Runs the callbacks just registered, so lists already in the set reach the fields at attach.
    // Called before the two BindKey lines it would find neither setter.
    properties->CallAllCallbacks(this);
}

// ---- Sound effects ----

SoundSfxInterface::~SoundSfxInterface() { Unbind(this); }

void SoundSfxInterface::AttachToAgent(const Ptr<Agent>& agent, const Handle<PropertySet>& module) {
    if (SoundSfxInterface* const sfx = MakeAgentSoundModule<SoundSfxInterface>(agent, module))
        sfx->Bind(*agent, eSfxAgentName);
}

SoundSfxInterface* SoundSfxInterface::FindForAgent(const Agent& agent) { return FindAgentSoundModule<SoundSfxInterface>(agent); }
