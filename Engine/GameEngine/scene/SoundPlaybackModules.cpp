/*
 * Plays sounds, events and snapshots from agents' property keys, deferring the work to one pass
 * per module type. A key callback stores its value and raises the instance's change level, which
 * puts the instance on its type's static list. The pass takes each instance off that list and has
 * Process stop, start or update its controllers according to the level, asking the concrete type
 * for the target, the play parameters and the channel settings. Controllers report their end back
 * to the instance, so completions have to be removed before an instance goes away.
 */
#include "GameEngine/scene/SoundPlaybackModules.h"

#include "GameEngine/audio/SoundData.h"
#include "GameEngine/audio/SoundEventData.h"
#include "GameEngine/audio/SoundKeys.h"
#include "GameEngine/audio/SoundParameterKeys.h"
#include "GameEngine/audio/SoundPlayParameters.h"
#include "GameEngine/audio/SoundSystem.h"
#include "GameEngine/properties/PropertyKeyBinding.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/AgentModules.h"
#include "GameEngine/scene/SoundModules.h"

#include <algorithm>

namespace {

// The sound data when the handle's object loads.
SoundData* LoadedSound(const Handle<SoundData>& sound) {
    // An empty handle is answered here without being asked for its object.
    return sound.IsEmpty() ? nullptr : static_cast<SoundData*>(sound.GetHandleObjectPointer());
}

// A handle names another resource when the names differ.
bool SameResource(const HandleBase& a, const HandleBase& b) { return a.GetObjectName() == b.GetObjectName(); }

constexpr uint32_t kUnscaledTime = PlaybackController::kFlagTimeSyncDisabled;

// The emitter's own floats, which never reach its event as parameters.
bool IsEmitterOwnFloat(Symbol key) {
    // A float key added to the emitter for its own use must be listed here too, or
    // UpdateController will pass it to the event as a parameter.
    return key == SoundKeys::kEmitterVolume || key == SoundKeys::kEmitterMinDistance ||
           key == SoundKeys::kEmitterMaxDistance;
}

} // namespace

// ---- The shared part ----

template <class T>
std::list<SoundGenericPlaybackModuleInstance<T>*> SoundGenericPlaybackModuleInstance<T>::sChanged;

template <class T>
const std::list<SoundGenericPlaybackModuleInstance<T>*>& SoundGenericPlaybackModuleInstance<T>::GetChangeList() {
    return sChanged;
}

// The level starts at eStopAndRestart, so the instance must join the list here: RaiseChangeLevel
// adds only instances whose level is eNone. Outside a pass, being on the list and having a level
// other than eNone go together. The callbacks run during binding thus cause no second entry.
template <class T>
SoundGenericPlaybackModuleInstance<T>::SoundGenericPlaybackModuleInstance() {
    sChanged.push_back(this);
}

// By the time this runs, the T part is already destroyed, so nothing here may call T's hooks.
// Callbacks, completions and the list entry all hold a raw pointer to this instance, and each has
// to be withdrawn. The set may be gone already, in which case there are no callbacks to remove
// through it.
template <class T>
SoundGenericPlaybackModuleInstance<T>::~SoundGenericPlaybackModuleInstance() {
    if (PropertySet* const properties = GetProperties())
        properties->RemoveCallbacksOf(this, Symbol());
    StopAll();
    if (mChangeLevel != eNone)
        sChanged.remove(this);
    mChangeLevel = eNone;
    mhAgentProperties.Clear();
    mpAgent = nullptr;
}

// An agent without a property set leaves the handle empty; GetProperties then returns null and the
// BindKeys of each type stops there.
template <class T>
void SoundGenericPlaybackModuleInstance<T>::Bind(Agent& agent) {
    mpAgent = &agent;
    if (PropertySet* const properties = agent.GetAgentProperties())
        mhAgentProperties = properties->GetHandle();
}

// Asks the handle anew on each call instead of keeping a pointer, so callers must expect null
// whenever the set is not loaded.
template <class T>
PropertySet* SoundGenericPlaybackModuleInstance<T>::GetProperties() const {
    return mhAgentProperties.IsLoaded() ? mhAgentProperties.Get() : nullptr;
}

// Levels only rise between passes, so the strongest request wins: a volume change (1) after a new
// sound (3) leaves 3. Only the step up from eNone adds to the list, which keeps an instance from
// being listed twice.
template <class T>
void SoundGenericPlaybackModuleInstance<T>::RaiseChangeLevel(int32_t level) {
    if (mChangeLevel >= level)
        return;
    if (mChangeLevel == eNone)
        sChanged.push_back(this);
    mChangeLevel = level;
}

// Ends everything this instance plays and forgets it at once, without waiting for the controllers
// to report back.
template <class T>
void SoundGenericPlaybackModuleInstance<T>::StopAll() {
    std::vector<Playing> playing;
    // The entries move to a local vector first, so that code run by a controller finds mPlaying
    // already empty and cannot disturb the loop.
    playing.swap(mPlaying);
    for (Playing& entry : playing) {
        if (!entry.mpController)
            continue;
        // Must precede the end flag; otherwise the controller could report its end to an instance
        // that has already dropped the entry or is being destroyed.
        entry.mpController->RemoveCompletion(this);
        entry.mpController->SetFlag(PlaybackController::kFlagEndReached, true);
    }
}

// Called by a controller that has ended. It drops that controller's entry and, in the same sweep,
// entries without a controller; other sounds of the instance play on.
template <class T>
void SoundGenericPlaybackModuleInstance<T>::OnPlaybackFinished(PlaybackController* controller) {
    controller->RemoveCompletion(this);
    std::erase_if(mPlaying, [controller](const Playing& entry) {
        return !entry.mpController || entry.mpController == controller;
    });
}

// The level falls step by step through the blocks: 3 stops everything and becomes 2, 2 starts the
// sound and becomes 1, and the update at the end applies to old and new controllers alike. A level
// of 1 skips straight to the update, so a volume or distance change never restarts a sound.
template <class T>
void SoundGenericPlaybackModuleInstance<T>::Process(SoundSystem& sounds) {
    T& self = static_cast<T&>(*this);
    if (mChangeLevel == eStopAndRestart) {
        StopAll();
        mChangeLevel = eRestart;
    }
    if (mChangeLevel == eRestart) {
        // A non-looping sound started again plays beside its earlier play.
        if (mbLooping || !mbPlay)
            StopAll();
        // Example: a non-looping sound is playing and play goes false and true before the next
        // pass. The level is eRestart and mbPlay is true, so nothing is stopped and a second entry
        // joins mPlaying. Had a pass run while play was false, the first would have been stopped.
        if (mbPlay) {
            const SoundReference target = self.GetCurrentTarget();
            // With no playable target nothing starts, and the level still runs down to eNone. The
            // next attempt comes only after another key change raises it.
            if (target.IsPlayable()) {
                SoundPlayParameters parameters;
                parameters.mpAgent = WeakPtr<Agent>(mpAgent);
                parameters.mpScene = mpAgent ? mpAgent->GetScene() : nullptr;
                parameters.mVolume = mVolume;
                parameters.mControllerFlags = kUnscaledTime;
                parameters.mbLoop = mbLooping;
                parameters.mbStart = true;
                // Comes after the shared settings, so a type's hook can override them.
                self.FillPlayParameters(parameters);
                SoundPlayResult result = sounds.Play(target, parameters);
                // A play that yields no controller leaves no entry, as there would be nothing to
                // update, stop or hear from later.
                if (result.mpController) {
                    result.mpController->AddCompletion(this);
                    mPlaying.push_back({result.mpController, result.mChannelId});
                }
            }
        }
        mChangeLevel = eUpdate;
    }
    // A controller may end while the hooks run: walk a copy.
    const std::vector<Playing> playing = mPlaying;
    for (const Playing& entry : playing) {
        if (!entry.mpController)
            continue;
        self.UpdateController(sounds, entry);
        // The current volume goes to every controller on each update, which is why a volume change
        // needs only eUpdate. For a snapshot this value is its intensity.
        entry.mpController->SetContribution(mVolume);
        entry.mpController->SetFlag(PlaybackController::kFlagLooping, mbLooping);
    }
    // The instance is already off the list here, so eNone restores the pairing of level and list,
    // and the next raise can add it again.
    mChangeLevel = eNone;
}

// Drains the list, so an instance added to it while another is processed is still handled in this
// pass. Each instance is taken off before Process runs.
template <class T>
void SoundGenericPlaybackModuleInstance<T>::RunPass(SoundSystem& sounds) {
    // Instances skipped while banks load stay in the list, in order.
    std::list<SoundGenericPlaybackModuleInstance*> waiting;
    while (!sChanged.empty()) {
        SoundGenericPlaybackModuleInstance* const instance = sChanged.front();
        sChanged.pop_front();
        // Asked again for each instance because the answer may change during the pass. A waiting
        // instance keeps its level, so key changes in the meantime can raise it but not list it
        // twice.
        if (!sounds.AreEventBanksSettled()) {
            waiting.push_back(instance);
            continue;
        }
        instance->Process(sounds);
    }
    // Waiting instances go back to the front in their old order: A and B skipped in this pass are
    // again A, then B in the next.
    sChanged.splice(sChanged.begin(), waiting);
}

// The template's member functions are defined in this source file, so other files can link to them
// only through these instantiations. A new module type needs its own line here.
template class SoundGenericPlaybackModuleInstance<Sound3dInstance>;
template class SoundGenericPlaybackModuleInstance<SoundEventEmitterInstance>;
template class SoundGenericPlaybackModuleInstance<SoundSnapshotInstance>;

// Each type has its own list. A 3D sound changed during the emitter pass is therefore picked up at
// the next call, not in this one.
void RunSoundPlaybackModulePasses(SoundSystem& sounds) {
    Sound3dInstance::RunPass(sounds);
    SoundSnapshotInstance::RunPass(sounds);
    SoundEventEmitterInstance::RunPass(sounds);
}

// ---- 3D sound ----

void Sound3dInstance::BuildParamsProperties(PropertySet& set) {
    // The distances and the sphere switch sit in a set apart from the other 3D sound keys, and the
    // module set inherits them.
    set.SetKeyValue(SoundKeys::kSound3dMinDistance, 5.0f);
    set.SetKeyValue(SoundKeys::kSound3dMaxDistance, 30.0f);
    set.SetKeyValue(SoundKeys::kSound3dDrawSpheres, false);
}

void Sound3dInstance::BuildModuleProperties(PropertySet& set) {
    set.SetKeyValue(SoundKeys::kSound3dFilename, Handle<SoundData>());
    set.SetKeyValue(SoundKeys::kSound3dPlay, false);
    set.SetKeyValue(SoundKeys::kSound3dLoop, false);
    set.SetKeyValue(SoundKeys::kSound3dVolume, 1.0f);
    set.SetKeyValue(SoundKeys::kSound3dPitch, 1.0f);
    set.SetKeyValue(SoundKeys::kSound3dStream, false);
}

void Sound3dInstance::AttachToAgent(const Ptr<Agent>& agent, const Handle<PropertySet>& module) {
    // The registry's row names the distances' set; the module is the set
    // that inherits it.
    if (!agent || !AgentModules::HasModule(*agent, Handle<PropertySet>(Symbol(kModuleFileName))))
        return;
    // The check above keeps out agents that inherit only the distances; they get no instance.
    if (Sound3dInstance* const sound = MakeAgentSoundModule<Sound3dInstance>(agent, module))
        sound->BindKeys(*agent);
}

Sound3dInstance* Sound3dInstance::FindForAgent(const Agent& agent) { return FindAgentSoundModule<Sound3dInstance>(agent); }

// All keys are bound before the callbacks run, so one sweep fills every field. The level is still
// eStopAndRestart from construction, and these first changes cannot raise it further.
void Sound3dInstance::BindKeys(Agent& agent) {
    Bind(agent);
    PropertySet* const properties = GetProperties();
    if (!properties)
        return;
    const Handle<PropertySet> handle = properties->GetHandle();
    BindKeyThroughHandle(handle, SoundKeys::kSound3dFilename, this, this, &Sound3dInstance::SetSound);
    BindKeyThroughHandle(handle, SoundKeys::kSound3dPlay, this, this, &Sound3dInstance::SetPlay);
    BindKeyThroughHandle(handle, SoundKeys::kSound3dMinDistance, this, this, &Sound3dInstance::SetMinDistance);
    BindKeyThroughHandle(handle, SoundKeys::kSound3dMaxDistance, this, this, &Sound3dInstance::SetMaxDistance);
    BindKeyThroughHandle(handle, SoundKeys::kSound3dLoop, this, this, &Sound3dInstance::SetLoop);
    BindKeyThroughHandle(handle, SoundKeys::kSound3dVolume, this, this, &Sound3dInstance::SetVolume);
    BindKeyThroughHandle(handle, SoundKeys::kSound3dPitch, this, this, &Sound3dInstance::SetPitch);
    BindKeyThroughHandle(handle, SoundKeys::kSound3dStream, this, this, &Sound3dInstance::SetStream);
    BindKeyThroughHandle(handle, SoundKeys::kSound3dDrawSpheres, this, this, &Sound3dInstance::SetDrawSpheres);
    properties->CallAllCallbacks(this);
}

// Compares by resource name, so assigning the same sound again does not interrupt it. A different
// one needs eStopAndRestart, since eRestart would let a non-looping old sound play on beside the
// new one.
void Sound3dInstance::SetSound(const Handle<SoundData>& sound) {
    if (SameResource(mhSound, sound))
        return;
    mhSound = sound;
    RaiseChangeLevel(eStopAndRestart);
}

SoundReference Sound3dInstance::GetCurrentTarget() const {
    // The stream setting belongs to the sound data, not to the play parameters, so it has to be
    // written before Play receives the target. A changed stream key raises eRestart, which leads
    // back through here.
    if (SoundData* const data = LoadedSound(mhSound))
        data->SetStream(mbStream);
    return SoundReference(mhSound);
}

void Sound3dInstance::FillPlayParameters(SoundPlayParameters& parameters) const { parameters.mbPositional = true; }

// Process also calls this in the pass that starts the sound, so a new channel gets its distances
// and pitch without waiting for a key change.
void Sound3dInstance::UpdateController(SoundSystem& sounds, const Playing& playing) const {
    sounds.SetChannel3dDistances(playing.mChannelId, mMinDistance, mMaxDistance);
    sounds.SetChannelPitch(playing.mChannelId, mPitch);
}

// ---- Event emitter ----

void SoundEventEmitterInstance::BuildModuleProperties(PropertySet& set) {
    // As with the 3D sound, these defaults match the header's field initialisers. The maximum
    // distance differs between the two types: 10 here, 30 there.
    set.SetKeyValue(SoundKeys::kEmitterEventName, SoundEventName<0>());
    set.SetKeyValue(SoundKeys::kEmitterWavFileName, Handle<SoundData>());
    set.SetKeyValue(SoundKeys::kEmitterPlayIn3d, false);
    set.SetKeyValue(SoundKeys::kEmitterStream, false);
    set.SetKeyValue(SoundKeys::kEmitterMinDistance, 5.0f);
    set.SetKeyValue(SoundKeys::kEmitterMaxDistance, 10.0f);
    set.SetKeyValue(SoundKeys::kEmitterVolume, 1.0f);
    set.SetKeyValue(SoundKeys::kEmitterEventIsLooping, false);
    set.SetKeyValue(SoundKeys::kEmitterPlay, false);
    set.SetKeyValue(SoundKeys::kEmitterShow3dSpheres, false);
}

void SoundEventEmitterInstance::AttachToAgent(const Ptr<Agent>& agent, const Handle<PropertySet>& module) {
    if (SoundEventEmitterInstance* const emitter = MakeAgentSoundModule<SoundEventEmitterInstance>(agent, module))
        emitter->BindKeys(*agent);
}

SoundEventEmitterInstance* SoundEventEmitterInstance::FindForAgent(const Agent& agent) {
    return FindAgentSoundModule<SoundEventEmitterInstance>(agent);
}

void SoundEventEmitterInstance::BindKeys(Agent& agent) {
    Bind(agent);
    PropertySet* const properties = GetProperties();
    if (!properties)
        return;
    using E = SoundEventEmitterInstance;
    const Handle<PropertySet> handle = properties->GetHandle();
    BindKeyThroughHandle(handle, SoundKeys::kEmitterEventName, this, this, &E::SetEventName);
    BindKeyThroughHandle(handle, SoundKeys::kEmitterWavFileName, this, this, &E::SetLegacySound);
    BindKeyThroughHandle(handle, SoundKeys::kEmitterPlayIn3d, this, this, &E::SetPlayIn3d);
    BindKeyThroughHandle(handle, SoundKeys::kEmitterStream, this, this, &E::SetStream);
    BindKeyThroughHandle(handle, SoundKeys::kEmitterMinDistance, this, this, &E::SetMinDistance);
    BindKeyThroughHandle(handle, SoundKeys::kEmitterMaxDistance, this, this, &E::SetMaxDistance);
    BindKeyThroughHandle(handle, SoundKeys::kEmitterVolume, this, this, &E::SetVolume);
    BindKeyThroughHandle(handle, SoundKeys::kEmitterEventIsLooping, this, this, &E::SetLooping);
    BindKeyThroughHandle(handle, SoundKeys::kEmitterPlay, this, this, &E::SetPlay);
    BindKeyThroughHandle(handle, SoundKeys::kEmitterShow3dSpheres, this, this, &E::SetShowSpheres);
    properties->CallAllCallbacks(this);
}

// Names are the same when their GUIDs are. A new event cuts off the old one even if it does not
// loop, hence eStopAndRestart.
void SoundEventEmitterInstance::SetEventName(const SoundEventName<0>& name) {
    if (mEventName.mEventGuid == name.mEventGuid)
        return;
    mEventName = name;
    RaiseChangeLevel(eStopAndRestart);
}

void SoundEventEmitterInstance::SetLegacySound(const Handle<SoundData>& sound) {
    if (SameResource(mhLegacySound, sound))
        return;
    mhLegacySound = sound;
    RaiseChangeLevel(eStopAndRestart);
}

bool SoundEventEmitterInstance::LegacySoundLoads() const { return LoadedSound(mhLegacySound) != nullptr; }

// A named event is final: its data is looked up by GUID, and the legacy sound is not tried if that
// data cannot be played. The stream setting touches only the legacy sound.
SoundReference SoundEventEmitterInstance::GetCurrentTarget() const {
    if (!mEventName.IsEmpty())
        return SoundReference(GetSoundEventDataHandle(mEventName.mEventGuid));
    if (SoundData* const data = LoadedSound(mhLegacySound))
        data->SetStream(mbStream);
    return SoundReference(mhLegacySound);
}

// The 3D switch counts only for a legacy sound that loads; for an event the positional parameter
// keeps its default.
void SoundEventEmitterInstance::FillPlayParameters(SoundPlayParameters& parameters) const {
    if (mEventName.IsEmpty() && LegacySoundLoads())
        parameters.mbPositional = mbPlayIn3d;
}

void SoundEventEmitterInstance::UpdateController(SoundSystem& sounds, const Playing& playing) {
    if (PropertySet* const properties = GetProperties()) {
        // Parameter keys are gathered only here, so they are first watched once something plays.
        // From then on a change to one raises eUpdate, and the next pass sends the values again.
        if (mParameterKeys.Refresh(*properties, &IsEmitterOwnFloat))
            WatchParameters(*properties);
        sounds.SetChannelEventParameters(playing.mChannelId, *properties, mParameterKeys);
    }
    sounds.SetChannel3dDistances(playing.mChannelId, mMinDistance, mMaxDistance);
}

// The list of watched keys prevents a second binding when keys are refreshed or when several
// controllers are updated in one pass. Keys are not taken off it again.
void SoundEventEmitterInstance::WatchParameters(PropertySet& properties) {
    for (const Symbol& key : mParameterKeys.GetKeys()) {
        if (std::find(mWatchedParameters.begin(), mWatchedParameters.end(), key) != mWatchedParameters.end())
            continue;
        mWatchedParameters.push_back(key);
        // The callback ignores the value it is given, because UpdateController reads the current
        // values from the set. The destructor removes these bindings along with the fixed ones.
        BindKeyThroughHandle(properties.GetHandle(), key, this, this, &SoundEventEmitterInstance::OnParameterChanged);
    }
}

// ---- Snapshot ----

SoundSnapshotInstance::SoundSnapshotInstance() : mSnapshotName(1) { mbLooping = true; }

void SoundSnapshotInstance::BuildModuleProperties(PropertySet& set) {
    // There is no looping key: the constructor sets mbLooping and nothing here changes it. Each
    // restart therefore stops the earlier play first, and two copies of a snapshot never overlap.
    set.SetKeyValue(SoundKeys::kSnapshotEvent, SoundEventName<1>(1));
    set.SetKeyValue(SoundKeys::kSnapshotIntensity, 1.0f);
    set.SetKeyValue(SoundKeys::kSnapshotActive, false);
}

void SoundSnapshotInstance::AttachToAgent(const Ptr<Agent>& agent, const Handle<PropertySet>& module) {
    if (SoundSnapshotInstance* const snapshot = MakeAgentSoundModule<SoundSnapshotInstance>(agent, module))
        snapshot->BindKeys(*agent);
}

SoundSnapshotInstance* SoundSnapshotInstance::FindForAgent(const Agent& agent) {
    return FindAgentSoundModule<SoundSnapshotInstance>(agent);
}

// Active drives the shared mbPlay and intensity the shared mVolume, so the common pass handles
// snapshots without any update hook of their own.
void SoundSnapshotInstance::BindKeys(Agent& agent) {
    Bind(agent);
    PropertySet* const properties = GetProperties();
    if (!properties)
        return;
    const Handle<PropertySet> handle = properties->GetHandle();
    BindKeyThroughHandle(handle, SoundKeys::kSnapshotEvent, this, this, &SoundSnapshotInstance::SetSnapshotName);
    BindKeyThroughHandle(handle, SoundKeys::kSnapshotIntensity, this, this, &SoundSnapshotInstance::SetIntensity);
    BindKeyThroughHandle(handle, SoundKeys::kSnapshotActive, this, this, &SoundSnapshotInstance::SetActive);
    properties->CallAllCallbacks(this);
}

// Setting the same snapshot again is ignored, so it stays active without a break.
void SoundSnapshotInstance::SetSnapshotName(const SoundEventName<1>& name) {
    if (mSnapshotName.mEventGuid == name.mEventGuid)
        return;
    mSnapshotName = name;
    RaiseChangeLevel(eStopAndRestart);
}

// An empty name gives an empty reference without a lookup; otherwise the GUID is looked up among
// snapshots, not among events as for the emitter.
SoundReference SoundSnapshotInstance::GetCurrentTarget() const {
    if (mSnapshotName.IsEmpty())
        return SoundReference();
    return SoundReference(GetSoundEventSnapshotDataHandle(mSnapshotName.mEventGuid));
}
