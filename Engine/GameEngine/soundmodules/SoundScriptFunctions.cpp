// The sound script functions, in four collections: sound events (play one
// by its GUID or its display name, hold event banks, music drift, an event
// named by a property key), the sound system's switches, sound files played
// into a scene and steered through their controller, and sound files played
// with no scene (audio and voice).
//
// A sound started here is its PlaybackController in scripts; the functions
// that steer a sound find it again by its controller and do nothing for a
// controller no playing sound has (a chore's, a sound's that has ended). A
// sound or event that cannot be had gives nil, and its waits return at once.
// A function reads all its arguments first, then acts, then answers; an
// argument it refuses is reported and the value it would set is left as it
// was.

#include "GameEngine/audio/MusicSystem.h"
#include "GameEngine/core/Geometry.h"
#include "GameEngine/audio/SoundData.h"
#include "GameEngine/audio/SoundEventData.h"
#include "GameEngine/audio/SoundEventName.h"
#include "GameEngine/audio/SoundPlayParameters.h"
#include "GameEngine/audio/SoundReference.h"
#include "GameEngine/audio/SoundSystem.h"
#include "GameEngine/audio/SoundSystemImplementation.h"
#include "GameEngine/audio/SoundSystemRequests.h"
#include "GameEngine/playback/PlaybackController.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/Scene.h"
#include "GameEngine/script/ScriptFunctions.h"

#include <algorithm>
#include <cmath>

namespace {

using ChannelHolder = SoundSystemRequests::ChannelHolder;

// What a play function read from its arguments.
struct PlayArguments {
    float mVolume = 1.0f;
    float mFadeInTime = 0.0f;
    const Scene* mpScene = nullptr;
    Symbol mBus;
    uint32_t mControllerFlags = 0;
};

// An optional number: used when the argument is a number, else the fallback,
// silently (a wrong value is no error here).
float NumberOr(const ScriptCall& call, int arg, float fallback) {
    return call.IsNumber(arg) ? call.ToNumber(arg) : fallback;
}

// A number read whenever the argument is present: anything that is no
// number reads as 0.
float PresentNumberOr(const ScriptCall& call, int arg, float fallback) {
    return call.Count() >= arg ? call.ToNumber(arg) : fallback;
}

// A volume read by either form above: a NaN is reported (the sound system
// plays it at full volume).
float CheckedVolume(const ScriptCall& call, int arg, float volume) {
    call.ReportNaN(arg, volume, "volume");
    return volume;
}

// A scene argument: a scene's name, Symbol or handle, or an agent standing
// for its scene. Nil (or nothing) is none, silently; a value that names no
// scene is reported.
const Scene* SceneArg(const ScriptCall& call, int arg) {
    if (call.IsNil(arg))
        return nullptr;
    const Scene* const scene = call.GetScene(arg);
    if (!scene)
        call.ArgError(arg, "%s names no scene", call.ToDisplayText(arg).c_str());
    return scene;
}

// A number argument that is no NaN; anything else is reported and gives
// false, and the caller changes nothing.
bool ReadNumber(const ScriptCall& call, int arg, const char* what, float& out) {
    if (!call.IsNumber(arg)) {
        call.ArgError(arg, "number expected, got %s", call.KindName(arg));
        return false;
    }
    return call.GetNumberNotNaN(arg, what, out);
}

// The same, refusing a number below 0 too.
bool ReadNonNegative(const ScriptCall& call, int arg, const char* what, float& out) {
    if (!ReadNumber(call, arg, what, out))
        return false;
    if (out < 0.0f) {
        call.ArgError(arg, "a %s below 0 is refused, got %g", what, double(out));
        return false;
    }
    return true;
}

// The scene argument, or the topmost visible scene when none is given.
const Scene* SceneOrTop(const ScriptCall& call, int arg) {
    return call.IsNil(arg) ? Scene::GetTopScene().Get() : SceneArg(call, arg);
}

// The controller argument. Nil (or nothing) is none, silently; any other
// value that holds no controller is reported.
PlaybackController* ControllerArg(const ScriptCall& call, int arg) {
    PlaybackController* const controller = call.IsScriptObject(arg) ? call.GetController(arg) : nullptr;
    if (!controller && !call.IsNil(arg))
        call.ArgError(arg, "controller expected, got %s", call.KindName(arg));
    return controller;
}

// The controller of the sound now playing; null when the sound cannot be
// had or the sound system does not run.
Ptr<PlaybackController> Play(const SoundReference& sound, const PlayArguments& arguments) {
    SoundSystem* const system = SoundSystem::Get();
    if (!system)
        return nullptr;
    SoundPlayParameters parameters;
    parameters.mpScene = arguments.mpScene;
    parameters.mBus = arguments.mBus;
    parameters.mVolume = arguments.mVolume;
    parameters.mFadeInTime = arguments.mFadeInTime;
    parameters.mControllerFlags = arguments.mControllerFlags;
    return system->Play(sound, parameters).mpController;
}

Ptr<PlaybackController> PlayEvent(Symbol eventKey, const PlayArguments& arguments) {
    const Handle<SoundEventData> event = GetSoundEventDataHandle(eventKey);
    const SoundReference sound(event);
    if (!sound.GetSoundEventData())
        return nullptr;
    return Play(sound, arguments);
}

// (event GUID [, volume] [, fade-in seconds] [, scene]), or the same with
// the display name: both forms read the rest alike.
PlayArguments ReadEventArguments(ScriptCall& call) {
    PlayArguments arguments;
    arguments.mVolume = CheckedVolume(call, 2, NumberOr(call, 2, 1.0f));
    arguments.mFadeInTime = NaNToZero(NumberOr(call, 3, 0.0f));
    arguments.mpScene = SceneOrTop(call, 4);
    return arguments;
}

Ptr<PlaybackController> PlayEventByGuid(ScriptCall& call) {
    const Symbol eventKey = call.GetSymbol(1);
    const PlayArguments arguments = ReadEventArguments(call);
    return PlayEvent(eventKey, arguments);
}

Ptr<PlaybackController> PlayEventByName(ScriptCall& call) {
    const String name = call.GetText(1);
    const PlayArguments arguments = ReadEventArguments(call);
    SoundSystem* const system = SoundSystem::Get();
    if (!system || name.empty())
        return nullptr;
    const Symbol eventKey = SoundSystemRequests::GetEventKeyFromDisplayName(*system, name);
    if (eventKey.IsEmpty())
        return nullptr;
    return PlayEvent(eventKey, arguments);
}

// A sound file argument that does not load, reported once per name.
void ReportSoundNotLoaded(const ScriptCall& call, const Handle<SoundData>& handle) {
    if (!call.IsNil(1))
        call.ReportNotLoadedOnce(1, handle);
}

// (sound file [, volume] [, fade-in seconds] [, scene] [, stream] [, bus
// name]). The stream flag stays on the sound's data for later plays.

Ptr<PlaybackController> PlaySound(ScriptCall& call) {
    const Handle<SoundData> handle = call.GetHandleOf<SoundData>(1);
    PlayArguments arguments;
    arguments.mVolume = CheckedVolume(call, 2, NumberOr(call, 2, 1.0f));
    arguments.mFadeInTime = NaNToZero(NumberOr(call, 3, 0.0f));
    arguments.mpScene = SceneOrTop(call, 4);
    const bool bStream = call.OptBool(5, false);
    const String bus = call.OptText(6, String());
    arguments.mBus = bus.empty() ? Symbol() : Symbol(bus.c_str());
    const SoundReference sound(handle);
    SoundData* const data = sound.GetSoundData();
    if (!data) {
        ReportSoundNotLoaded(call, handle);
        return nullptr;
    }
    data->SetStream(bStream);
    return Play(sound, arguments);
}

// (sound file [, volume] [, fade-in seconds]): no scene, no bus; volume and
// fade-in read as numbers whenever given. bLoaded tells whether the sound
// could be had, controller or not.
Ptr<PlaybackController> PlayAudio(ScriptCall& call, bool& bLoaded) {
    const Handle<SoundData> handle = call.GetHandleOf<SoundData>(1);
    PlayArguments arguments;
    arguments.mVolume = CheckedVolume(call, 2, PresentNumberOr(call, 2, 1.0f));
    arguments.mFadeInTime = NaNToZero(PresentNumberOr(call, 3, 0.0f));
    const SoundReference sound(handle);
    bLoaded = sound.GetSoundData() != nullptr;
    if (!bLoaded)
        ReportSoundNotLoaded(call, handle);
    return bLoaded ? Play(sound, arguments) : nullptr;
}

// (sound file [, volume] [, voice]): as audio, with no fade-in; a voice
// gets the controller's voice flag.
Ptr<PlaybackController> PlayVoice(ScriptCall& call, bool& bLoaded) {
    const Handle<SoundData> handle = call.GetHandleOf<SoundData>(1);
    PlayArguments arguments;
    arguments.mVolume = CheckedVolume(call, 2, PresentNumberOr(call, 2, 1.0f));
    if (call.OptBool(3, false))
        arguments.mControllerFlags = PlaybackController::kFlagVoice;
    const SoundReference sound(handle);
    bLoaded = sound.GetSoundData() != nullptr;
    if (!bLoaded)
        ReportSoundNotLoaded(call, handle);
    return bLoaded ? Play(sound, arguments) : nullptr;
}

int ReturnController(ScriptCall& call, const Ptr<PlaybackController>& controller) {
    if (!controller)
        return call.ReturnNil();
    return call.ReturnValue(controller.Get(), GetMetaClassDescription<PlaybackController>());
}

// The running thread waits until the sound's controller ends. Yielding
// leaves the function without unwinding it, so nothing counted may be held
// at the yield: the sound's holder keeps the controller, and the wait takes
// its own count.
int PlayAndWait(ScriptCall& call, Ptr<PlaybackController> (*play)(ScriptCall&)) {
    PlaybackController* controller = nullptr;
    {
        const Ptr<PlaybackController> played = play(call);
        controller = played.Get();
        if (controller && call.GetRunningThread())
            call.WaitOnController(controller);
    }
    if (!controller || !call.GetRunningThread())
        return call.Return();
    return call.Yield();
}

// Audio and voice waits: once the sound could be had they yield, even when
// no controller was made (the sound system is down), and then nothing is
// waited on: the thread goes on at its next resume.
int PlayLoadedAndWait(ScriptCall& call, Ptr<PlaybackController> (*play)(ScriptCall&, bool&)) {
    bool bLoaded = false;
    {
        const Ptr<PlaybackController> played = play(call, bLoaded);
        if (played && call.GetRunningThread())
            call.WaitOnController(played.Get());
    }
    if (!bLoaded || !call.GetRunningThread())
        return call.Return();
    return call.Yield();
}

Ptr<PlaybackController> PlayAudioAnyway(ScriptCall& call) {
    bool bLoaded = false;
    return PlayAudio(call, bLoaded);
}

Ptr<PlaybackController> PlayVoiceAnyway(ScriptCall& call) {
    bool bLoaded = false;
    return PlayVoice(call, bLoaded);
}

// The sound playing under the controller argument, with its sound system.
ChannelHolder* ControllerChannel(ScriptCall& call, int arg, SoundSystem*& system) {
    PlaybackController* const controller = ControllerArg(call, arg);
    system = SoundSystem::Get();
    if (!controller || !system)
        return nullptr;
    return SoundSystemRequests::FindControllerChannel(*system, controller);
}

} // namespace

// ---- Sound events ----------------------------------------------------------------------

// SoundDebugDumpMessageQueueStatistics(...): takes anything, does nothing
SCRIPT_FUNCTION(SoundDebugDumpMessageQueueStatistics) { return call.Return(); }

// SoundLoadEventBank(bank name): scripts hold the bank; false when the
// request was not sent (no sound system, no name, a bank that is missing,
// empty or did not load before)
SCRIPT_FUNCTION(SoundLoadEventBank) {
    const Symbol bank = call.GetSymbol(1);
    SoundSystem* const system = SoundSystem::Get();
    return call.ReturnBool(system && SoundSystemRequests::LoadEventBank(*system, bank, call.ToDisplayText(1),
                                                                       Symbol(SoundSystemRequests::kScriptBankOwner)));
}

// SoundUnloadEventBank(bank name): scripts let go of the bank; false when
// the request was not sent (no sound system, no name), so true also for a
// bank scripts do not hold
SCRIPT_FUNCTION(SoundUnloadEventBank) {
    const Symbol bank = call.GetSymbol(1);
    SoundSystem* const system = SoundSystem::Get();
    return call.ReturnBool(
        system && SoundSystemRequests::UnloadEventBank(*system, bank, Symbol(SoundSystemRequests::kScriptBankOwner)));
}

// SoundPlayEventByGuid(event GUID [, volume 1] [, fade-in 0] [, scene]):
// the controller, or nil
SCRIPT_FUNCTION(SoundPlayEventByGuid) { return ReturnController(call, PlayEventByGuid(call)); }

// SoundPlayEventByGuidAndWait(as SoundPlayEventByGuid): waits for its end
SCRIPT_FUNCTION(SoundPlayEventByGuidAndWait) { return PlayAndWait(call, &PlayEventByGuid); }

// SoundPlayEventByName(display name [, volume 1] [, fade-in 0] [, scene]):
// the controller, or nil when no loaded bank has the event
SCRIPT_FUNCTION(SoundPlayEventByName) { return ReturnController(call, PlayEventByName(call)); }

// SoundPlayEventByNameAndWait(as SoundPlayEventByName): waits for its end
SCRIPT_FUNCTION(SoundPlayEventByNameAndWait) { return PlayAndWait(call, &PlayEventByName); }

// SoundStartMusicDriftForSceneChange(scene or agent): the scene's music
// carries on across the coming scene change
SCRIPT_FUNCTION(SoundStartMusicDriftForSceneChange) {
    const Scene* const scene = SceneArg(call, 1);
    SoundSystem* const system = SoundSystem::Get();
    if (scene && system)
        system->GetImplementation().GetMusicSystem().StartDrift(Symbol(scene->GetName().c_str()));
    return call.Return();
}

// SoundGetGuidFromProperty(property set, key name): the event GUID a sound
// event name key holds (in the set or a parent), or nil
SCRIPT_FUNCTION(SoundGetGuidFromProperty) {
    PropertySet* const set = call.GetPropertySet(1);
    const Symbol key = call.GetSymbol(2);
    if (!set || key.IsEmpty() || !set->ExistKey(key, true))
        return call.ReturnNil();
    const MetaClassDescription* const type = set->GetKeyType(key);
    const void* const value = set->GetKeyValueAddress(key, true);
    if (!type || !value || !type->IsDerivedFrom(GetMetaClassDescription<SoundEventNameBase>()))
        return call.ReturnNil();
    const Symbol guid = static_cast<const SoundEventNameBase*>(value)->mEventGuid;
    return guid.IsEmpty() ? call.ReturnNil() : call.ReturnSymbol(guid);
}

SCRIPT_COLLECTION(SoundEvent,
    SCRIPT_ENTRY(SoundDebugDumpMessageQueueStatistics),
    SCRIPT_ENTRY(SoundLoadEventBank),
    SCRIPT_ENTRY(SoundUnloadEventBank),
    SCRIPT_ENTRY(SoundPlayEventByGuid),
    SCRIPT_ENTRY(SoundPlayEventByGuidAndWait),
    SCRIPT_ENTRY(SoundPlayEventByName),
    SCRIPT_ENTRY(SoundPlayEventByNameAndWait),
    SCRIPT_ENTRY(SoundStartMusicDriftForSceneChange),
    SCRIPT_ENTRY(SoundGetGuidFromProperty))

// ---- The sound system ------------------------------------------------------------------

// SoundSystemSetAudioThreadPauseThreshold(seconds): answers with its
// arguments. Sound pauses once the main thread has been silent for longer
// than the threshold: one below 0 would pause it for good, and NaN never,
// so those (and what is no number) are reported and the threshold kept.
SCRIPT_FUNCTION(SoundSystemSetAudioThreadPauseThreshold) {
    float seconds = 0.0f;
    const bool bHeld = ReadNonNegative(call, 1, "pause threshold", seconds);
    if (SoundSystem* const system = SoundSystem::Get(); system && bHeld)
        SoundSystemRequests::SetAudioThreadPauseThreshold(*system, seconds);
    return call.ReturnArguments();
}

// SoundSystemCreateBuses(agent): the agent's "Audio Bus: ..." keys drive
// the buses
SCRIPT_FUNCTION(SoundSystemCreateBuses) {
    Agent* const agent = call.GetAgent(1);
    PropertySet* const runtime = agent ? agent->GetRuntimeProperties() : nullptr;
    PropertySet* const properties = agent ? agent->GetAgentProperties() : nullptr;
    if (SoundSystem* const system = SoundSystem::Get(); system && runtime && properties)
        system->CreateBuses(*runtime, *properties);
    return call.Return();
}

// SoundSystemActivateAdvancedFeatures(...): takes anything, does nothing
SCRIPT_FUNCTION(SoundSystemActivateAdvancedFeatures) { return call.Return(); }

SCRIPT_COLLECTION(SoundSystem,
    SCRIPT_ENTRY(SoundSystemSetAudioThreadPauseThreshold),
    SCRIPT_ENTRY(SoundSystemCreateBuses),
    SCRIPT_ENTRY(SoundSystemActivateAdvancedFeatures))

// ---- Sound files in a scene, and playing sounds ----------------------------------------

// SoundPlay(sound [, volume 1] [, fade-in 0] [, scene] [, stream false]
// [, bus name]): the controller, or nil
SCRIPT_FUNCTION(SoundPlay) { return ReturnController(call, PlaySound(call)); }

// SoundPlayNoReturn(as SoundPlay)
SCRIPT_FUNCTION(SoundPlayNoReturn) {
    PlaySound(call);
    return call.Return();
}

// SoundPlayAndWait(as SoundPlay): waits for its end
SCRIPT_FUNCTION(SoundPlayAndWait) { return PlayAndWait(call, &PlaySound); }

// SoundSetPitch(controller, pitch): the sound's base pitch. The sound device
// takes no pitch below 0 (nor NaN): such a pitch, or what is no number, is
// reported and the pitch kept.
SCRIPT_FUNCTION(SoundSetPitch) {
    SoundSystem* system = nullptr;
    ChannelHolder* const holder = ControllerChannel(call, 1, system);
    float pitch = 1.0f;
    if (ReadNonNegative(call, 2, "pitch", pitch) && holder)
        SoundSystemRequests::SetChannelPitch(*holder, pitch);
    return call.Return();
}

// SoundStopWithCoda(controller): the sound stops after its ending
SCRIPT_FUNCTION(SoundStopWithCoda) {
    SoundSystem* system = nullptr;
    if (ChannelHolder* const holder = ControllerChannel(call, 1, system))
        SoundSystemRequests::StopChannelWithCoda(*holder);
    return call.Return();
}

// SoundGetRawTime(controller): the sound's timeline position in seconds, 0
// when no sound plays under the controller
SCRIPT_FUNCTION(SoundGetRawTime) {
    SoundSystem* system = nullptr;
    const ChannelHolder* const holder = ControllerChannel(call, 1, system);
    if (!holder)
        return call.ReturnNumber(0.0f);
    return call.ReturnNumber(SoundSystemRequests::GetChannelTime(*system, holder->GetOwnerId()));
}

// SoundRawSetTime(controller, seconds): the time the sound goes on from; a
// time before the start is the start (a pending time below 0 would be none)
SCRIPT_FUNCTION(SoundRawSetTime) {
    SoundSystem* system = nullptr;
    ChannelHolder* const holder = ControllerChannel(call, 1, system);
    float seconds = 0.0f;
    if (ReadNumber(call, 2, "time", seconds) && holder)
        SoundSystemRequests::SetChannelTime(*holder, std::max(seconds, 0.0f));
    return call.Return();
}

// SoundRawAdjustTime(controller, seconds): moves the sound's time by that
// much from where it is now, back no further than the start
SCRIPT_FUNCTION(SoundRawAdjustTime) {
    SoundSystem* system = nullptr;
    ChannelHolder* const holder = ControllerChannel(call, 1, system);
    float seconds = 0.0f;
    if (ReadNumber(call, 2, "time", seconds) && holder) {
        const float now = SoundSystemRequests::GetChannelTime(*system, holder->GetOwnerId());
        SoundSystemRequests::SetChannelTime(*holder, std::max(now + seconds, 0.0f));
    }
    return call.Return();
}

SCRIPT_COLLECTION(SoundPlay,
    SCRIPT_ENTRY(SoundPlay),
    SCRIPT_ENTRY(SoundPlayNoReturn),
    SCRIPT_ENTRY(SoundPlayAndWait),
    SCRIPT_ENTRY(SoundSetPitch),
    SCRIPT_ENTRY(SoundStopWithCoda),
    SCRIPT_ENTRY(SoundGetRawTime),
    SCRIPT_ENTRY(SoundRawSetTime),
    SCRIPT_ENTRY(SoundRawAdjustTime))

// ---- Audio and voice -------------------------------------------------------------------

// AudioPlay(sound [, volume 1] [, fade-in 0]): the controller, or nil; a
// volume or fade-in that is given but no number reads as 0
SCRIPT_FUNCTION(AudioPlay) { return ReturnController(call, PlayAudioAnyway(call)); }

// AudioPlayAndWait(as AudioPlay): waits for its end
SCRIPT_FUNCTION(AudioPlayAndWait) { return PlayLoadedAndWait(call, &PlayAudio); }

// VoicePlay(sound [, volume 1] [, voice false]): the controller, or nil
SCRIPT_FUNCTION(VoicePlay) { return ReturnController(call, PlayVoiceAnyway(call)); }

// VoicePlayAndWait(as VoicePlay): waits for its end
SCRIPT_FUNCTION(VoicePlayAndWait) { return PlayLoadedAndWait(call, &PlayVoice); }

// GetVoiceLength(...): 0, whatever it is given
SCRIPT_FUNCTION(GetVoiceLength) { return call.ReturnNumber(0.0f); }

SCRIPT_COLLECTION(AudioVoice,
    SCRIPT_ENTRY(AudioPlay),
    SCRIPT_ENTRY(AudioPlayAndWait),
    SCRIPT_ENTRY(VoicePlay),
    SCRIPT_ENTRY(VoicePlayAndWait),
    SCRIPT_ENTRY(GetVoiceLength))
