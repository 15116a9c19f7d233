#pragma once

// The agent modules that play sound from their agent's keys: the 3D sound
// (a sound file positioned at the agent), the event emitter (an event, or a
// sound file for older content) and the snapshot (a snapshot held active at
// an intensity). Key callbacks raise an instance's change level and put it
// on its type's change list; the sound update runs one pass per type over
// that list. Main thread only.

#include "GameEngine/audio/SoundEventName.h"
#include "GameEngine/audio/SoundParameterKeys.h"
#include "GameEngine/audio/SoundReference.h"
#include "GameEngine/core/Ptr.h"
#include "GameEngine/handles/HandleBase.h"
#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/meta/TypeName.h"
#include "GameEngine/playback/PlaybackController.h"

#include <cstdint>
#include <list>
#include <vector>

class Agent;
class PropertySet;
class SoundData;
class SoundSystem;
struct SoundPlayParameters;

// What every playback module shares; T gives the hooks GetCurrentTarget,
// FillPlayParameters and UpdateController.
template <class T>
class SoundGenericPlaybackModuleInstance : private PlaybackCompletion {
public:
    // 0 none, 1 update what plays, 2 restart, 3 stop and restart.
    enum ChangeLevel : int32_t { eNone = 0, eUpdate = 1, eRestart = 2, eStopAndRestart = 3 };
    struct Playing {
        Ptr<PlaybackController> mpController;
        int32_t mChannelId = -1;
    };

    SoundGenericPlaybackModuleInstance(const SoundGenericPlaybackModuleInstance&) = delete;
    SoundGenericPlaybackModuleInstance& operator=(const SoundGenericPlaybackModuleInstance&) = delete;

    // The type's pass over its change list.
    static void RunPass(SoundSystem& sounds);
    static const std::list<SoundGenericPlaybackModuleInstance*>& GetChangeList();

    int32_t GetChangeLevel() const { return mChangeLevel; }
    const std::vector<Playing>& GetPlaying() const { return mPlaying; }
    Agent* GetAgent() const { return mpAgent; }

protected:
    SoundGenericPlaybackModuleInstance();
    ~SoundGenericPlaybackModuleInstance();

    // Remembers the agent and its set; binding the keys follows.
    void Bind(Agent& agent);
    PropertySet* GetProperties() const;
    void RaiseChangeLevel(int32_t level);
    // Stores the value and raises the level when it differs.
    template <class V>
    void Change(V& field, const V& value, int32_t level) {
        if (field == value)
            return;
        field = value;
        RaiseChangeLevel(level);
    }
    void StopAll();

    float mVolume = 1.0f;
    bool mbLooping = false;
    bool mb3dModuleFlag = false;
    bool mbPlay = false;

private:
    void OnPlaybackFinished(PlaybackController* controller) override;
    void Process(SoundSystem& sounds);

    static std::list<SoundGenericPlaybackModuleInstance*> sChanged;
    int32_t mChangeLevel = eStopAndRestart;
    Agent* mpAgent = nullptr;  // the agent owns the module through its node
    Handle<PropertySet> mhAgentProperties;
    std::vector<Playing> mPlaying;
};

class Sound3dInstance final : public SoundGenericPlaybackModuleInstance<Sound3dInstance> {
public:
    static constexpr const char* kModuleFileName = "module_sound_3d.prop";

    Sound3dInstance() = default;

    static void BuildModuleProperties(PropertySet& set);
    static void BuildParamsProperties(PropertySet& set);
    static void AttachToAgent(const Ptr<Agent>& agent, const Handle<PropertySet>& module);
    static Sound3dInstance* FindForAgent(const Agent& agent);

    // The hooks of the pass.
    SoundReference GetCurrentTarget() const;
    void FillPlayParameters(SoundPlayParameters& parameters) const;
    void UpdateController(SoundSystem& sounds, const Playing& playing) const;

private:
    void BindKeys(Agent& agent);
    void SetSound(const Handle<SoundData>& sound);
    void SetPlay(bool bPlay) { Change(mbPlay, bPlay, eRestart); }
    void SetMinDistance(float distance) { Change(mMinDistance, distance, eUpdate); }
    void SetMaxDistance(float distance) { Change(mMaxDistance, distance, eUpdate); }
    void SetLoop(bool bLoop) { Change(mbLooping, bLoop, eRestart); }
    void SetVolume(float volume) { Change(mVolume, volume, eUpdate); }
    void SetPitch(float pitch) { Change(mPitch, pitch, eUpdate); }
    void SetStream(bool bStream) { Change(mbStream, bStream, eRestart); }
    void SetDrawSpheres(bool bDraw) { mb3dModuleFlag = bDraw; }

    Handle<SoundData> mhSound;
    bool mbStream = false;
    float mMinDistance = 5.0f;
    float mMaxDistance = 30.0f;
    float mPitch = 1.0f;
};

class SoundEventEmitterInstance final : public SoundGenericPlaybackModuleInstance<SoundEventEmitterInstance> {
public:
    SoundEventEmitterInstance() = default;

    static void BuildModuleProperties(PropertySet& set);
    static void AttachToAgent(const Ptr<Agent>& agent, const Handle<PropertySet>& module);
    static SoundEventEmitterInstance* FindForAgent(const Agent& agent);

    SoundReference GetCurrentTarget() const;
    void FillPlayParameters(SoundPlayParameters& parameters) const;
    // The agent's other float keys as event parameters (each key watched
    // from then on), then the distances.
    void UpdateController(SoundSystem& sounds, const Playing& playing);

private:
    void BindKeys(Agent& agent);
    void SetEventName(const SoundEventName<0>& name);
    void SetLegacySound(const Handle<SoundData>& sound);
    void SetPlayIn3d(bool b3d) { Change(mbPlayIn3d, b3d, eRestart); }
    void SetStream(bool bStream) { Change(mbStream, bStream, eRestart); }
    void SetMinDistance(float distance) { Change(mMinDistance, distance, eUpdate); }
    void SetMaxDistance(float distance) { Change(mMaxDistance, distance, eUpdate); }
    void SetVolume(float volume) { Change(mVolume, volume, eUpdate); }
    void SetLooping(bool bLooping) { Change(mbLooping, bLooping, eRestart); }
    void SetPlay(bool bPlay) { Change(mbPlay, bPlay, eRestart); }
    void SetShowSpheres(bool) {}
    void OnParameterChanged(float) { RaiseChangeLevel(eUpdate); }
    // Binds the listed parameter keys not watched yet.
    void WatchParameters(PropertySet& properties);
    bool LegacySoundLoads() const;

    SoundEventName<0> mEventName;
    Handle<SoundData> mhLegacySound;
    bool mbPlayIn3d = false;
    bool mbStream = false;
    float mMinDistance = 5.0f;
    float mMaxDistance = 10.0f;
    SoundParameterKeys mParameterKeys;
    std::vector<Symbol> mWatchedParameters;
};

class SoundSnapshotInstance final : public SoundGenericPlaybackModuleInstance<SoundSnapshotInstance> {
public:
    SoundSnapshotInstance();

    static void BuildModuleProperties(PropertySet& set);
    static void AttachToAgent(const Ptr<Agent>& agent, const Handle<PropertySet>& module);
    static SoundSnapshotInstance* FindForAgent(const Agent& agent);

    SoundReference GetCurrentTarget() const;
    void FillPlayParameters(SoundPlayParameters&) const {}
    void UpdateController(SoundSystem&, const Playing&) const {}

private:
    void BindKeys(Agent& agent);
    void SetSnapshotName(const SoundEventName<1>& name);
    void SetIntensity(float intensity) { Change(mVolume, intensity, eUpdate); }
    void SetActive(bool bActive) { Change(mbPlay, bActive, eRestart); }

    SoundEventName<1> mSnapshotName;
};

// The three passes in the update's order: 3D sounds, snapshots, emitters.
void RunSoundPlaybackModulePasses(SoundSystem& sounds);

ENGINE_CLASS_TYPE_NAME(Sound3dInstance);
ENGINE_CLASS_TYPE_NAME(SoundEventEmitterInstance);
ENGINE_CLASS_TYPE_NAME(SoundSnapshotInstance);

// No described members: the fields follow the agent's keys.
template <>
struct MetaClassBuilder<Sound3dInstance> {
    static void Build(MetaClassDescription&) {}
};
template <>
struct MetaClassBuilder<SoundEventEmitterInstance> {
    static void Build(MetaClassDescription&) {}
};
template <>
struct MetaClassBuilder<SoundSnapshotInstance> {
    static void Build(MetaClassDescription&) {}
};
