#pragma once

// The agent modules that tie agents to voice and effects: the voice
// speaker's attach step (the module object is the sound system's
// VoiceSpeaker), SoundEventPreloadInterface (an agent whose set inherits
// "module_sound_event_preload_interface.prop" carries lists of sound-event
// folders and names itself the scene's preload agent) and SoundSfxInterface
// (an agent whose set inherits "module_sound_sfx_interface.prop" names
// itself the scene's sound-effects agent). A later module of either kind in
// a scene names its own agent; destroying either empties the name. Main
// thread only.

#include "GameEngine/containers/DCArray.h"
#include "GameEngine/scene/SoundModules.h"

class ResourceConcreteLocation;
class VoiceSpeaker;

// The registry's attach step of "module_voicespeaker.prop": the speaker is
// made on the agent's node, its banks owned by the agent's name, and bound.
void AttachVoiceSpeakerModule(const Ptr<Agent>& agent, const Handle<PropertySet>& module);
VoiceSpeaker* FindVoiceSpeaker(const Agent& agent);

class SoundEventPreloadInterface : public SoundModuleBinding {
public:
    SoundEventPreloadInterface() = default;
    ~SoundEventPreloadInterface();

    static constexpr const char* kCommonSetName = "common_sound_event_preload.prop";

    static void BuildModuleProperties(PropertySet& set);
    // After the module's own set is written to `location`: the shared
    // folder lists load from wherever a location holds them; when none
    // does, an empty set over the module's set is written there.
    static void WriteCommonSet(ResourceConcreteLocation& location);
    static void AttachToAgent(const Ptr<Agent>& agent, const Handle<PropertySet>& module);
    static SoundEventPreloadInterface* FindForAgent(const Agent& agent);
    // "Sound Event Preload - Common Folders" or "... - Scene Folders".
    static bool IsFolderKey(Symbol key);

    const DCArray<String>& GetCommonFolders() const { return mCommonFolders; }
    const DCArray<String>& GetSceneFolders() const { return mSceneFolders; }

private:
    void BindKeys(Agent& agent);
    void SetCommonFolders(const DCArray<String>& folders) { mCommonFolders = folders; }
    void SetSceneFolders(const DCArray<String>& folders) { mSceneFolders = folders; }

    DCArray<String> mCommonFolders;
    DCArray<String> mSceneFolders;
};

class SoundSfxInterface : public SoundModuleBinding {
public:
    SoundSfxInterface() = default;
    ~SoundSfxInterface();

    // No keys.
    static void BuildModuleProperties(PropertySet&) {}
    static void AttachToAgent(const Ptr<Agent>& agent, const Handle<PropertySet>& module);
    static SoundSfxInterface* FindForAgent(const Agent& agent);
};

ENGINE_CLASS_TYPE_NAME(SoundEventPreloadInterface);
ENGINE_CLASS_TYPE_NAME(SoundSfxInterface);

template <>
struct MetaClassBuilder<SoundEventPreloadInterface> {
    static void Build(MetaClassDescription&) {}
};
template <>
struct MetaClassBuilder<SoundSfxInterface> {
    static void Build(MetaClassDescription&) {}
};
