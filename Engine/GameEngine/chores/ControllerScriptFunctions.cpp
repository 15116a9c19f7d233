// The Controller script functions: thin bindings of a playback controller's
// operations and flag bits. A controller argument is a script object holding
// a controller, directly or through its handle; anything else is no
// controller: the function does nothing and answers its empty value, without
// a report. A number argument that is no number reads as 0, silently; a name
// that is no text is reported and reads as "". A NaN duration is none: the
// fade is at once; a NaN time, length, rate or weight is reported and changes
// nothing. Every function reads all its arguments first, then acts, then
// answers.

#include "GameEngine/chores/ChoreInst.h"
#include "GameEngine/playback/PlaybackController.h"
#include "GameEngine/script/ScriptFunctions.h"
#include "GameEngine/script/ScriptManager.h"

namespace {

// The controller an argument holds; null, silently, for anything else.
PlaybackController* ControllerArg(const ScriptCall& call, int arg) {
    return call.IsScriptObject(arg) ? call.GetController(arg) : nullptr;
}

// The controller argument and one number after it.
struct ControllerAndNumber {
    PlaybackController* mpController;
    float mValue;
};

ControllerAndNumber ReadControllerAndSeconds(const ScriptCall& call) {
    return {ControllerArg(call, 1), call.ToSeconds(2)};
}

// A NaN level leaves no controller to act on.
ControllerAndNumber ReadControllerAndLevel(const ScriptCall& call, const char* what) {
    PlaybackController* controller = ControllerArg(call, 1);
    float value = 0.0f;
    if (!call.ToNumberNotNaN(2, what, value))
        controller = nullptr;
    return {controller, value};
}

// Sets or clears one bit from the flag argument.
int SetBit(ScriptCall& call, uint32_t bit) {
    PlaybackController* const controller = ControllerArg(call, 1);
    const bool bOn = call.ToBool(2);
    if (controller)
        controller->SetFlag(bit, bOn);
    return call.Return();
}

int ReturnController(const ScriptCall& call, PlaybackController* controller) {
    if (!controller)
        return call.ReturnNil();
    return call.ReturnValue(controller, GetMetaClassDescription<PlaybackController>());
}

int32_t FadeCurve(bool bSmooth) { return bSmooth ? PlaybackController::kFadeEased : PlaybackController::kFadeLinear; }

}  // namespace

// ControllerPlay(controller)
SCRIPT_FUNCTION(ControllerPlay) {
    if (PlaybackController* const controller = ControllerArg(call, 1))
        controller->Play();
    return call.Return();
}

// ControllerPause(controller)
SCRIPT_FUNCTION(ControllerPause) {
    if (PlaybackController* const controller = ControllerArg(call, 1))
        controller->Pause();
    return call.Return();
}

// ControllerStop(controller)
SCRIPT_FUNCTION(ControllerStop) {
    if (PlaybackController* const controller = ControllerArg(call, 1))
        controller->Stop();
    return call.Return();
}

// ControllerWait(controller): a running controller (or one about to run)
// makes the calling thread wait until it ends or is killed
SCRIPT_FUNCTION(ControllerWait) {
    PlaybackController* const controller = ControllerArg(call, 1);
    if (!controller || !controller->IsRunning() || !call.GetRunningThread())
        return call.Return();
    call.WaitOnController(controller);
    return call.Yield();
}

// ControllerFadeIn(controller, seconds [, smooth])
SCRIPT_FUNCTION(ControllerFadeIn) {
    const auto [controller, seconds] = ReadControllerAndSeconds(call);
    const bool bSmooth = call.ToBool(3);
    if (controller)
        controller->FadeIn(seconds, FadeCurve(bSmooth));
    return call.Return();
}

// ControllerFadeOut(controller, seconds [, smooth])
SCRIPT_FUNCTION(ControllerFadeOut) {
    const auto [controller, seconds] = ReadControllerAndSeconds(call);
    const bool bSmooth = call.ToBool(3);
    if (controller)
        controller->FadeOut(seconds, FadeCurve(bSmooth));
    return call.Return();
}

// ControllerFadeTo(controller, seconds, contribution [, pause when done])
SCRIPT_FUNCTION(ControllerFadeTo) {
    const auto [controller, seconds] = ReadControllerAndSeconds(call);
    float target = 0.0f;
    const bool bTarget = call.ToNumberNotNaN(3, "contribution", target);
    const bool bPause = call.ToBool(4);
    if (controller && bTarget)
        controller->FadeTo(seconds, controller->GetEffectiveContribution(), target, bPause,
                           PlaybackController::kFadeLinear);
    return call.Return();
}

// ControllerSetTimeScale(controller, scale)
SCRIPT_FUNCTION(ControllerSetTimeScale) {
    const auto [controller, scale] = ReadControllerAndLevel(call, "time scale");
    if (controller)
        controller->SetTimeScale(scale);
    return call.Return();
}

// ControllerKill(controller)
SCRIPT_FUNCTION(ControllerKill) {
    if (PlaybackController* const controller = ControllerArg(call, 1))
        controller->Kill();
    return call.Return();
}

// ControllerGetLength(controller) -> seconds, or nil
SCRIPT_FUNCTION(ControllerGetLength) {
    const PlaybackController* const controller = ControllerArg(call, 1);
    return controller ? call.ReturnNumber(controller->GetLength()) : call.ReturnNil();
}

// ControllerSetLength(controller, seconds)
SCRIPT_FUNCTION(ControllerSetLength) {
    const auto [controller, length] = ReadControllerAndLevel(call, "length");
    if (controller)
        controller->SetLength(length);
    return call.Return();
}

// ControllerIsPlaying(controller) -> running, or about to run
SCRIPT_FUNCTION(ControllerIsPlaying) {
    const PlaybackController* const controller = ControllerArg(call, 1);
    return call.ReturnBool(controller && controller->IsRunning());
}

// ControllerIsPaused(controller) -> whether its root is paused
SCRIPT_FUNCTION(ControllerIsPaused) {
    PlaybackController* const controller = ControllerArg(call, 1);
    return call.ReturnBool(controller && controller->GetRootController()->IsPaused());
}

// ControllerSetVolume(controller, weight): the contribution, not the sound
SCRIPT_FUNCTION(ControllerSetVolume) {
    const auto [controller, value] = ReadControllerAndLevel(call, "contribution");
    if (controller)
        controller->SetContribution(value);
    return call.Return();
}

// ControllerSetSoundVolume(controller, volume)
SCRIPT_FUNCTION(ControllerSetSoundVolume) {
    const auto [controller, value] = ReadControllerAndLevel(call, "volume");
    if (controller)
        controller->SetSoundVolume(value);
    return call.Return();
}

// ControllerSetLooping(controller, flag)
SCRIPT_FUNCTION(ControllerSetLooping) { return SetBit(call, PlaybackController::kFlagLooping); }

// ControllerSetMirrored(controller, flag)
SCRIPT_FUNCTION(ControllerSetMirrored) { return SetBit(call, PlaybackController::kFlagMirrored); }

// ControllerSetEndPause(controller, flag)
SCRIPT_FUNCTION(ControllerSetEndPause) { return SetBit(call, PlaybackController::kFlagEndPause); }

// ControllerGetTime(controller) -> its clock, or 0
SCRIPT_FUNCTION(ControllerGetTime) {
    const PlaybackController* const controller = ControllerArg(call, 1);
    return call.ReturnNumber(controller ? controller->GetSynchronisedTime() : 0.0f);
}

// ControllerSetTime(controller, seconds): the time jumps there
SCRIPT_FUNCTION(ControllerSetTime) {
    const auto [controller, time] = ReadControllerAndLevel(call, "time");
    if (controller) {
        controller->SetTime(time);
        controller->AddFlags(PlaybackController::kFlagResumeMark);
    }
    return call.Return();
}

// ControllerSetTimePercent(controller, fraction)
SCRIPT_FUNCTION(ControllerSetTimePercent) {
    const auto [controller, fraction] = ReadControllerAndLevel(call, "fraction");
    if (controller)
        controller->SetTimePercent(fraction);
    return call.Return();
}

// ControllerGetContribution(controller) -> its effective contribution, or 0
SCRIPT_FUNCTION(ControllerGetContribution) {
    const PlaybackController* const controller = ControllerArg(call, 1);
    return call.ReturnNumber(controller ? controller->GetEffectiveContribution() : 0.0f);
}

// ControllerSetContribution(controller, weight)
SCRIPT_FUNCTION(ControllerSetContribution) {
    const auto [controller, value] = ReadControllerAndLevel(call, "contribution");
    if (controller)
        controller->SetContribution(value);
    return call.Return();
}

// ControllerDisableTimeSync(controller, flag)
SCRIPT_FUNCTION(ControllerDisableTimeSync) { return SetBit(call, PlaybackController::kFlagTimeSyncDisabled); }

// ControllerSetVoice(controller, flag)
SCRIPT_FUNCTION(ControllerSetVoice) { return SetBit(call, PlaybackController::kFlagVoice); }

// ControllerSetMusic(controller, flag)
SCRIPT_FUNCTION(ControllerSetMusic) { return SetBit(call, PlaybackController::kFlagMusic); }

// ControllerSetAmbient(controller, flag)
SCRIPT_FUNCTION(ControllerSetAmbient) { return SetBit(call, PlaybackController::kFlagAmbient); }

// ControllerSetLanguage(controller, flag): the voice bit
SCRIPT_FUNCTION(ControllerSetLanguage) { return SetBit(call, PlaybackController::kFlagVoice); }

// ControllerSetName(controller, name)
SCRIPT_FUNCTION(ControllerSetName) {
    PlaybackController* const controller = ControllerArg(call, 1);
    const String name = call.GetText(2);
    if (controller)
        controller->SetName(ScriptManager::SymbolOfText(name));
    return call.Return();
}

// ControllerFind(name) -> the youngest controller of that name, or nil
SCRIPT_FUNCTION(ControllerFind) {
    const String name = call.GetText(1);
    return ReturnController(call, PlaybackController::FindByName(ScriptManager::SymbolOfText(name)));
}

// ControllerDrift(controller, flag): survives its script object's release
SCRIPT_FUNCTION(ControllerDrift) { return SetBit(call, PlaybackController::kFlagDrift); }

// ControllerSetPriority(controller, number): truncated toward zero
SCRIPT_FUNCTION(ControllerSetPriority) {
    PlaybackController* const controller = ControllerArg(call, 1);
    const int32_t priority = call.ToInt32(2);
    if (controller)
        controller->SetPriority(priority);
    return call.Return();
}

// ControllerGetPriority(controller) -> integer, or nil
SCRIPT_FUNCTION(ControllerGetPriority) {
    const PlaybackController* const controller = ControllerArg(call, 1);
    return controller ? call.ReturnInteger(controller->GetPriority()) : call.ReturnNil();
}

// ControllerSetScene(controller, scene)
SCRIPT_FUNCTION(ControllerSetScene) {
    PlaybackController* const controller = ControllerArg(call, 1);
    const Scene* const scene = call.Count() >= 2 ? call.GetScene(2) : nullptr;
    if (!scene && !call.IsNil(2))
        call.ArgError(2, "%s names no scene", call.ToDisplayText(2).c_str());
    if (controller && scene)
        controller->SetScene(scene);
    return call.Return();
}

// ControllerGetChore(controller) -> the chore playing on it, or nil
SCRIPT_FUNCTION(ControllerGetChore) {
    const PlaybackController* const controller = ControllerArg(call, 1);
    const ChoreInst* const inst = controller ? controller->FindChoreInst<ChoreInst>() : nullptr;
    if (!inst)
        return call.ReturnNil();
    return call.ReturnHandle(inst->GetChoreHandle());
}

// ControllerGetParent(controller [, root]) -> its root (itself at the top),
// or with root false its parent; nil when none
SCRIPT_FUNCTION(ControllerGetParent) {
    PlaybackController* const controller = ControllerArg(call, 1);
    const bool bRoot = call.OptBool(2, true);
    if (!controller)
        return call.ReturnNil();
    if (bRoot)
        return ReturnController(call, controller->GetRootController());
    return ReturnController(call, controller->GetParent());
}

SCRIPT_COLLECTION(Controller,
    SCRIPT_ENTRY(ControllerPlay),
    SCRIPT_ENTRY(ControllerPause),
    SCRIPT_ENTRY(ControllerStop),
    SCRIPT_ENTRY(ControllerWait),
    SCRIPT_ENTRY(ControllerFadeIn),
    SCRIPT_ENTRY(ControllerFadeOut),
    SCRIPT_ENTRY(ControllerFadeTo),
    SCRIPT_ENTRY(ControllerSetTimeScale),
    SCRIPT_ENTRY(ControllerKill),
    SCRIPT_ENTRY(ControllerGetLength),
    SCRIPT_ENTRY(ControllerSetLength),
    SCRIPT_ENTRY(ControllerIsPlaying),
    SCRIPT_ENTRY(ControllerIsPaused),
    SCRIPT_ENTRY(ControllerSetVolume),
    SCRIPT_ENTRY(ControllerSetSoundVolume),
    SCRIPT_ENTRY(ControllerSetLooping),
    SCRIPT_ENTRY(ControllerSetMirrored),
    SCRIPT_ENTRY(ControllerSetEndPause),
    SCRIPT_ENTRY(ControllerGetTime),
    SCRIPT_ENTRY(ControllerSetTime),
    SCRIPT_ENTRY(ControllerSetTimePercent),
    SCRIPT_ENTRY(ControllerGetContribution),
    SCRIPT_ENTRY(ControllerSetContribution),
    SCRIPT_ENTRY(ControllerDisableTimeSync),
    SCRIPT_ENTRY(ControllerSetVoice),
    SCRIPT_ENTRY(ControllerSetMusic),
    SCRIPT_ENTRY(ControllerSetAmbient),
    SCRIPT_ENTRY(ControllerSetLanguage),
    SCRIPT_ENTRY(ControllerSetName),
    SCRIPT_ENTRY(ControllerFind),
    SCRIPT_ENTRY(ControllerDrift),
    SCRIPT_ENTRY(ControllerSetPriority),
    SCRIPT_ENTRY(ControllerGetPriority),
    SCRIPT_ENTRY(ControllerSetScene),
    SCRIPT_ENTRY(ControllerGetChore),
    SCRIPT_ENTRY(ControllerGetParent))
