#pragma once

// The two agent modules that choose a scene's music and ambience. An agent
// whose set inherits "module_sound_music_interface.prop" gets a
// SoundMusicInterface, one whose set inherits
// "module_sound_ambience_interface.prop" a SoundAmbienceInterface. Each
// names its agent as the scene's music (ambience) agent, mirrors its keys
// into fields, and sends the sound system a request for the scene whenever a
// key that changes what plays is set while it plays; the sound system reads
// the other settings every frame and asks for the current target when it
// polls the scene. Main thread only.

#include "GameEngine/audio/SoundAmbience.h"
#include "GameEngine/audio/SoundEventName.h"
#include "GameEngine/audio/SoundReference.h"
#include "GameEngine/scene/SoundModules.h"

class SoundData;

class SoundMusicInterface : public SoundModuleBinding {
public:
    SoundMusicInterface() = default;
    ~SoundMusicInterface();

    static void BuildModuleProperties(PropertySet& set);
    static void AttachToAgent(const Ptr<Agent>& agent, const Handle<PropertySet>& module);
    static SoundMusicInterface* FindForAgent(const Agent& agent);

    // Nothing while play is off; the legacy sound when no event is named and
    // it loads; else the event by name.
    SoundReference GetCurrentTarget() const;
    float GetVolume() const { return mVolume; }
    float GetFadeTime() const { return mFadeTime; }
    bool IsLooping() const { return mbLooping; }
    bool IsDontDrift() const { return mbDontDrift; }

private:
    void BindKeys(Agent& agent);
    void Request(const SoundReference& target) const;
    void SetEventName(const SoundEventName<0>& name);
    void SetLegacySound(const Handle<SoundData>& sound);
    void SetVolume(float volume) { mVolume = volume; }
    void SetFadeTime(float seconds) { mFadeTime = seconds; }
    void SetPlay(bool bPlay);
    void SetLooping(bool bLooping) { mbLooping = bLooping; }
    void SetDontDrift(bool bDontDrift) { mbDontDrift = bDontDrift; }

    SoundEventName<0> mEventName;
    Handle<SoundData> mhLegacySound;
    float mVolume = 1.0f;
    float mFadeTime = 0.0f;
    bool mbPlay = false;
    bool mbLooping = false;
    bool mbDontDrift = false;
};

class SoundAmbienceInterface : public SoundModuleBinding {
public:
    SoundAmbienceInterface() = default;
    ~SoundAmbienceInterface();

    static void BuildModuleProperties(PropertySet& set);
    static void AttachToAgent(const Ptr<Agent>& agent, const Handle<PropertySet>& module);
    static SoundAmbienceInterface* FindForAgent(const Agent& agent);

    // Nothing while play is off; the definition when it is set and loads;
    // else the legacy sound.
    SoundReference GetCurrentTarget() const;
    float GetVolume() const { return mVolume; }

private:
    void BindKeys(Agent& agent);
    void Request(const SoundReference& target) const;
    bool DefinitionLoads() const;
    void SetDefinition(const Handle<SoundAmbience::AmbienceDefinition>& definition);
    void SetLegacySound(const Handle<SoundData>& sound);
    void SetVolume(float volume) { mVolume = volume; }
    void SetPlay(bool bPlay);

    Handle<SoundAmbience::AmbienceDefinition> mhDefinition;
    Handle<SoundData> mhLegacySound;
    float mVolume = 1.0f;
    bool mbPlay = false;
};

ENGINE_CLASS_TYPE_NAME(SoundMusicInterface);
ENGINE_CLASS_TYPE_NAME(SoundAmbienceInterface);

template <>
struct MetaClassBuilder<SoundMusicInterface> {
    static void Build(MetaClassDescription&) {}
};
template <>
struct MetaClassBuilder<SoundAmbienceInterface> {
    static void Build(MetaClassDescription&) {}
};
