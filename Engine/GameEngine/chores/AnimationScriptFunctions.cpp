// The Animation script functions: what a script can ask of an animation
// resource, and playing one on an agent outside any chore. Playing makes a
// fresh controller of the animation's length and hands the animation to
// the agent's animation manager; the controller lives while the script
// object, the manager or another owner references it.

#include "GameEngine/animation/values/Animation.h"
#include "GameEngine/chores/AnimationManager.h"
#include "GameEngine/chores/ChoreAgentInst.h"
#include "GameEngine/chores/LuaAnimatedValue.h"
#include "GameEngine/playback/PlaybackController.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/script/ScriptFunctions.h"

#include <memory>
#include <optional>

namespace {

struct PlayRequest {
    std::optional<int32_t> mPriority;
    bool mbLooping = false;
    bool mbMirrored = false;
};

// Plays the animation argument on the agent argument (arguments 1 and 2);
// null when the agent is missing or the animation does not load.
Ptr<PlaybackController> Play(const ScriptCall& call, const PlayRequest& request) {
    Agent* const agent = call.GetAgent(1);
    const Handle<Animation> handle = call.GetHandleOf<Animation>(2);
    Animation* const animation = handle.Get();
    if (!agent || !animation)
        return Ptr<PlaybackController>();
    AnimationManager* const manager = AnimationManager::GetOrCreate(*agent);
    if (!manager)
        return Ptr<PlaybackController>();
    Ptr<PlaybackController> controller = PlaybackController::Create();
    if (!controller)
        return controller;
    controller->SetLength(animation->mLength);
    if (request.mPriority)
        controller->SetPriority(*request.mPriority);
    controller->SetLooping(request.mbLooping);
    if (request.mbMirrored)
        controller->AddFlags(PlaybackController::kFlagMirrored);
    manager->ApplyAnimation(controller, animation, AnimationManager::kPartsAll);
    controller->SetName(animation->mName);
    controller->Play();
    return controller;
}

int ReturnController(const ScriptCall& call, const Ptr<PlaybackController>& controller) {
    if (!controller)
        return call.ReturnNil();
    return call.ReturnValue(controller.Get(), GetMetaClassDescription<PlaybackController>());
}

} // namespace

// AnimationCreate(...) -> false: scripts make no animations
SCRIPT_FUNCTION(AnimationCreate) {
    return call.ReturnBool(false);
}

// AnimationGetName(animation) -> its name, or nil when it does not load
SCRIPT_FUNCTION(AnimationGetName) {
    const Handle<Animation> handle = call.GetHandleOf<Animation>(1);
    const Animation* const animation = handle.Get();
    return animation ? call.ReturnSymbol(animation->mName) : call.ReturnNil();
}

// AnimationGetLength(animation) -> its length in seconds; 0 when it does not load
SCRIPT_FUNCTION(AnimationGetLength) {
    const Handle<Animation> handle = call.GetHandleOf<Animation>(1);
    const Animation* const animation = handle.Get();
    return call.ReturnNumber(animation ? animation->mLength : 0.0f);
}

// AnimationClear(animation) -> true after dropping its values; false when it
// does not load. What plays the animation mixes its values: it is killed
// first, whether an agent plays it or a chore.
SCRIPT_FUNCTION(AnimationClear) {
    const Handle<Animation> handle = call.GetHandleOf<Animation>(1);
    Animation* const animation = handle.Get();
    if (!animation)
        return call.ReturnBool(false);
    for (const Ptr<PlaybackController>& controller : AnimationManager::FindControllersOf(animation))
        controller->Kill();
    for (const Ptr<PlaybackController>& controller : ChoreAgentInst::FindControllersOf(animation))
        controller->Kill();
    animation->ClearValues();
    return call.ReturnBool(true);
}

// AnimationAddLuaEntry(animation, table) -> true once a value the table
// computes is appended to the animation; false when it does not load or no
// table is given
SCRIPT_FUNCTION(AnimationAddLuaEntry) {
    const Handle<Animation> handle = call.GetHandleOf<Animation>(1);
    Animation* const animation = handle.Get();
    if (!call.IsTable(2))
        call.ArgError(2, "table expected, got %s", call.KindName(2));
    if (!animation || !call.IsTable(2))
        return call.ReturnBool(false);
    std::unique_ptr<LuaAnimatedValueBase> value(new LuaAnimatedValueBase());
    if (!value)
        return call.ReturnBool(false);
    value->InitFromTable(call, 2);
    animation->AddAnimatedValue(std::move(value));
    return call.ReturnBool(true);
}

// PlayAnimation(agent, animation [, priority [, looping [, mirrored]]]) -> controller, or nil
SCRIPT_FUNCTION(PlayAnimation) {
    PlayRequest request;
    if (call.Count() >= 3)
        request.mPriority = call.OptInt32(3, 0);
    request.mbLooping = call.ToBool(4);
    request.mbMirrored = call.ToBool(5);
    return ReturnController(call, Play(call, request));
}

// PlayAnimationLooping(agent, animation [, mirrored]) -> controller, or nil
SCRIPT_FUNCTION(PlayAnimationLooping) {
    PlayRequest request;
    request.mbLooping = true;
    request.mbMirrored = call.ToBool(3);
    return ReturnController(call, Play(call, request));
}

// PlayAnimationMirrored(agent, animation [, looping]) -> controller, or nil
SCRIPT_FUNCTION(PlayAnimationMirrored) {
    PlayRequest request;
    request.mbMirrored = true;
    request.mbLooping = call.ToBool(3);
    return ReturnController(call, Play(call, request));
}

// PlayAnimationAndWait(agent, animation [, priority]): plays it and waits
// for it to end (the priority counts only as the exact third argument)
SCRIPT_FUNCTION(PlayAnimationAndWait) {
    PlayRequest request;
    if (call.Count() == 3)
        request.mPriority = call.OptInt32(3, 0);
    const Ptr<PlaybackController> controller = Play(call, request);
    if (!controller)
        return call.ReturnNil();
    if (!call.GetRunningThread())
        return call.Return();
    call.WaitOnController(controller.Get());
    return call.Yield();
}

SCRIPT_COLLECTION(Animation,
    SCRIPT_ENTRY(AnimationCreate),
    SCRIPT_ENTRY(AnimationGetName),
    SCRIPT_ENTRY(AnimationGetLength),
    SCRIPT_ENTRY(AnimationClear),
    SCRIPT_ENTRY(AnimationAddLuaEntry),
    SCRIPT_ENTRY(PlayAnimation),
    SCRIPT_ENTRY(PlayAnimationLooping),
    SCRIPT_ENTRY(PlayAnimationMirrored),
    SCRIPT_ENTRY(PlayAnimationAndWait))
