// The Chore script functions: play chores on the agents of the running
// scene (and wait for them), and read or edit a chore's agents, length,
// flags and attachments. The first argument is a chore, by name or handle,
// loaded on demand; a chore that does not load, an agent name the chore
// lacks or a missing resource gives each function its empty answer. Every
// function reads all its arguments first, then acts, then answers.

#include "GameEngine/chores/Chore.h"
#include "GameEngine/chores/ChoreInst.h"
#include "GameEngine/playback/PlaybackController.h"
#include "GameEngine/script/ScriptFunctions.h"

#include <vector>

namespace {

constexpr int32_t kDefaultPriority = 100;
// What ChoreGoToPauseAndKill plays at: above everything else.
constexpr int32_t kPosePriority = 9999999;
constexpr float kDegreesToRadians = 0.017453292f;

// The chore argument, loaded; null when it does not load.
Chore* ChoreArg(const ScriptCall& call, Handle<Chore>& handle) {
    handle = call.GetHandleOf<Chore>(1);
    return handle.Get();
}

// Name pairs (chore agent name, agent name) from `first` on, while a whole
// pair remains.
Map<String, String> ReadRemapPairs(const ScriptCall& call, int first) {
    Map<String, String> remap;
    for (int arg = first; arg + 1 <= call.Count(); arg += 2)
        remap[call.ToText(arg)] = call.ToText(arg + 1);
    return remap;
}

// A new controller holding an instance of the chore's master cut (or null
// when none could be made).
Ptr<PlaybackController> Instantiate(const Handle<Chore>& chore, int32_t priority, const Map<String, String>& remap) {
    Ptr<PlaybackController> controller = PlaybackController::Create();
    if (!controller)
        return controller;
    Chore::InstanceParams params;
    params.mPriority = priority;
    params.mpController = controller.Get();
    params.mpAgentRemap = &remap;
    if (!Chore::CreateInstance(chore, params))
        return nullptr;
    return controller;
}

// Plays the chore argument: a new playing controller that does not loop.
Ptr<PlaybackController> PlayChore(const ScriptCall& call, bool bRemapFromThird) {
    Handle<Chore> handle;
    Chore* const chore = ChoreArg(call, handle);
    const int32_t priority = call.OptInt32(2, kDefaultPriority);
    const Map<String, String> remap = bRemapFromThird ? ReadRemapPairs(call, 3) : Map<String, String>();
    if (!chore)
        return nullptr;
    Ptr<PlaybackController> controller = Instantiate(handle, priority, remap);
    if (controller) {
        controller->Play();
        controller->SetLooping(false);
    }
    return controller;
}

// The chore agent named by the argument, in the loaded chore; null when
// either is missing.
ChoreAgent* ChoreAgentArg(const ScriptCall& call, Chore* chore, int arg) {
    const String name = call.ToText(arg);
    return chore ? chore->GetAgent(chore->GetAgentIndex(Symbol(name))) : nullptr;
}

// Edits the attachment of the chore agent named by argument 2 of the chore
// argument; nothing when either is missing.
template <class Apply>
int EditAttachment(ScriptCall& call, Apply apply) {
    Handle<Chore> handle;
    Chore* const chore = ChoreArg(call, handle);
    if (ChoreAgent* const choreAgent = ChoreAgentArg(call, chore, 2))
        apply(choreAgent->mAttachment);
    return call.Return();
}

int ReturnChoreFlag(ScriptCall& call, uint32_t flag) {
    Handle<Chore> handle;
    const Chore* const chore = ChoreArg(call, handle);
    return call.ReturnBool(chore && (chore->mFlags.mFlags & flag) != 0);
}

// The handle a chore is loaded under; nil when none holds it.
int ReturnChoreHandle(ScriptCall& call, const Chore* chore) {
    Handle<Chore> handle;
    if (chore && chore->mpHandleInfo)
        handle.SetHandleObjectInfo(chore->mpHandleInfo);
    return call.ReturnHandle(handle);
}

}  // namespace

// ChorePlay(chore [, priority [, chore agent, agent, ...]]) -> controller, or nil
SCRIPT_FUNCTION(ChorePlay) {
    // Remap pairs count only with more than three arguments.
    const Ptr<PlaybackController> controller = PlayChore(call, call.Count() > 3);
    if (!controller)
        return call.ReturnNil();
    return call.ReturnValue(controller.Get(), GetMetaClassDescription<PlaybackController>());
}

// ChorePlayAndWait(chore [, priority [, chore agent, agent, ...]]): the
// calling thread sleeps until the chore has played
SCRIPT_FUNCTION(ChorePlayAndWait) {
    // The chore's instance holds the controller while it plays. Yielding
    // leaves this function without unwinding it, so nothing owned may be
    // alive at the yield.
    PlaybackController* controller = nullptr;
    {
        const Ptr<PlaybackController> played = PlayChore(call, true);
        controller = played.Get();
    }
    if (!controller || !call.GetRunningThread())
        return call.Return();
    call.WaitOnController(controller);
    return call.Yield();
}

// ChoreGoToPauseAndKill(chore, time [, chore agent, agent, ...]): the agents
// take the chore's pose at that time for one frame
SCRIPT_FUNCTION(ChoreGoToPauseAndKill) {
    Handle<Chore> handle;
    Chore* const chore = ChoreArg(call, handle);
    const float time = call.ToNumber(2);
    const Map<String, String> remap = ReadRemapPairs(call, 3);
    if (!chore)
        return call.Return();
    if (const Ptr<PlaybackController> controller = Instantiate(handle, kPosePriority, remap)) {
        controller->SetActiveIfChanged(true);
        controller->SetTime(time);
        controller->Play();
        controller->AddFlags(PlaybackController::kFlagEndReached);
    }
    return call.Return();
}

// ChoreSetAgentRemap(chore agent, agent, ...): the remap of every later
// chore played without one; an odd count empties it
SCRIPT_FUNCTION(ChoreSetAgentRemap) {
    const Map<String, String> remap = call.Count() % 2 == 0 ? ReadRemapPairs(call, 1) : Map<String, String>();
    Chore::SetDefaultAgentRemap(remap);
    return call.Return();
}

// ChoreGetAgents(chore) -> {[0] = name, [1] = name, ...}, or nil
SCRIPT_FUNCTION(ChoreGetAgents) {
    Handle<Chore> handle;
    const Chore* const chore = ChoreArg(call, handle);
    if (!chore)
        return call.ReturnNil();
    std::vector<String> names;
    chore->GetAgentNames(names);
    call.BeginResults();
    call.PushNewTable(0, int32_t(names.size()));
    for (size_t i = 0; i < names.size(); ++i) {
        call.PushText(names[i]);
        call.SetItem(int32_t(i));
    }
    return call.Results();
}

// ChoreGetLength(chore) -> seconds (0 when it does not load)
SCRIPT_FUNCTION(ChoreGetLength) {
    Handle<Chore> handle;
    const Chore* const chore = ChoreArg(call, handle);
    return call.ReturnNumber(chore ? chore->mLength : 0.0f);
}

// ChoreSetLength(chore, seconds) -> whether the chore loaded
SCRIPT_FUNCTION(ChoreSetLength) {
    Handle<Chore> handle;
    Chore* const chore = ChoreArg(call, handle);
    const float length = call.ToNumber(2);
    if (chore)
        chore->SetLength(length);
    return call.ReturnBool(chore != nullptr);
}

// ChoreGetAgentAttachment(chore, agent) -> {agent, node}, or nil
SCRIPT_FUNCTION(ChoreGetAgentAttachment) {
    Handle<Chore> handle;
    Chore* const chore = ChoreArg(call, handle);
    const ChoreAgent* const choreAgent = ChoreAgentArg(call, chore, 2);
    if (!choreAgent || !choreAgent->mAttachment.mbDoAttach || choreAgent->mAttachment.mAttachTo.empty())
        return call.ReturnNil();
    call.BeginResults();
    call.PushNewTable(2, 0);
    call.PushText(choreAgent->mAttachment.mAttachTo);
    call.SetItem(1);
    call.PushText(choreAgent->mAttachment.mAttachToNode);
    call.SetItem(2);
    return call.Results();
}

// ChoreSetAttachmentAgent(chore, agent, attach-to agent, attach-to node): an
// empty attach-to agent turns the attachment off
SCRIPT_FUNCTION(ChoreSetAttachmentAgent) {
    const String target = call.ToText(3);
    const String node = call.ToText(4);
    return EditAttachment(call, [&](ChoreAgent::Attachment& attachment) {
        attachment.mbDoAttach = !target.empty();
        attachment.mAttachTo = target;
        attachment.mAttachToNode = node;
    });
}

// ChoreSetAttachmentPosition(chore, agent, x, y, z)
SCRIPT_FUNCTION(ChoreSetAttachmentPosition) {
    const Vector3 position(call.ToNumber(3), call.ToNumber(4), call.ToNumber(5));
    return EditAttachment(call, [&](ChoreAgent::Attachment& attachment) { attachment.mAttachPos = position; });
}

// ChoreSetAttachmentRotation(chore, agent, x, y, z): Euler angles in degrees
SCRIPT_FUNCTION(ChoreSetAttachmentRotation) {
    Quaternion rotation;
    rotation.SetEuler(call.ToNumber(3) * kDegreesToRadians, call.ToNumber(4) * kDegreesToRadians,
                      call.ToNumber(5) * kDegreesToRadians);
    return EditAttachment(call, [&](ChoreAgent::Attachment& attachment) { attachment.mAttachQuat = rotation; });
}

// ChoreSetAttachmentQuaternion(chore, agent, x, y, z, w): normalised
SCRIPT_FUNCTION(ChoreSetAttachmentQuaternion) {
    Quaternion rotation(call.ToNumber(3), call.ToNumber(4), call.ToNumber(5), call.ToNumber(6));
    rotation.Normalize();
    return EditAttachment(call, [&](ChoreAgent::Attachment& attachment) { attachment.mAttachQuat = rotation; });
}

// ChoreSetAttachmentPreserveWorldPos(chore, agent, bool)
SCRIPT_FUNCTION(ChoreSetAttachmentPreserveWorldPos) {
    const bool bPreserve = call.ToBool(3);
    return EditAttachment(call,
                          [&](ChoreAgent::Attachment& attachment) { attachment.mbAttachPreserveWorldPos = bPreserve; });
}

// ChoreSetAttachmentLeaveAttached(chore, agent, bool)
SCRIPT_FUNCTION(ChoreSetAttachmentLeaveAttached) {
    const bool bLeave = call.ToBool(3);
    return EditAttachment(call,
                          [&](ChoreAgent::Attachment& attachment) { attachment.mbLeaveAttachedWhenComplete = bLeave; });
}

// ChoreRemoveAgent(chore, agent) -> whether the agent was there (its
// resources stay)
SCRIPT_FUNCTION(ChoreRemoveAgent) {
    Handle<Chore> handle;
    Chore* const chore = ChoreArg(call, handle);
    const String name = call.ToText(2);
    const int32_t index = chore ? chore->GetAgentIndex(Symbol(name)) : -1;
    if (index < 0)
        return call.ReturnBool(false);
    chore->RemoveAgent(index);
    return call.ReturnBool(true);
}

// ChoreResourceRemoveAnimatedValue(chore, resource index, value name): an
// index outside the resources does nothing
SCRIPT_FUNCTION(ChoreResourceRemoveAnimatedValue) {
    Handle<Chore> handle;
    Chore* const chore = ChoreArg(call, handle);
    const int32_t index = call.ToInt32(2);
    const String name = call.ToText(3);
    ChoreResource* const resource = chore ? chore->GetResource(index) : nullptr;
    if (!resource)
        return call.Return();
    AnimationValueInterfaceBase* value = resource->GetControlAnimation().FindAnimatedValue(Symbol(name), nullptr);
    if (value)
        resource->GetControlAnimation().RemoveAnimatedValue(value);
    return call.Return();
}

// ChoreGetResetNavCamsOnExit(chore) -> bool
SCRIPT_FUNCTION(ChoreGetResetNavCamsOnExit) { return ReturnChoreFlag(call, Chore::eFlag_ResetNavCamsOnExit); }

// ChoreGetBackgroundFade(chore) -> bool
SCRIPT_FUNCTION(ChoreGetBackgroundFade) { return ReturnChoreFlag(call, Chore::eFlag_BackgroundFade); }

// ChoreGetBackgroundLoop(chore) -> bool
SCRIPT_FUNCTION(ChoreGetBackgroundLoop) { return ReturnChoreFlag(call, Chore::kFlag_BackgroundLoop); }

// ChoreGetEndPause(chore) -> bool
SCRIPT_FUNCTION(ChoreGetEndPause) { return ReturnChoreFlag(call, Chore::eFlag_EndPause); }

// ChoreGetBaseChore(chore) -> handle of the chore this one is a cut of (or
// of itself), or nil
SCRIPT_FUNCTION(ChoreGetBaseChore) {
    Handle<Chore> handle;
    Chore* const chore = ChoreArg(call, handle);
    return ReturnChoreHandle(call, chore ? chore->GetBaseChore() : nullptr);
}

// ChoreGetMasterCut(chore) -> handle of the chore's master cut (or of
// itself), or nil
SCRIPT_FUNCTION(ChoreGetMasterCut) {
    Handle<Chore> handle;
    Chore* const chore = ChoreArg(call, handle);
    return ReturnChoreHandle(call, chore ? chore->GetMasterCut() : nullptr);
}

SCRIPT_COLLECTION(Chore,
    SCRIPT_ENTRY(ChorePlay),
    SCRIPT_ENTRY(ChorePlayAndWait),
    SCRIPT_ENTRY(ChoreGoToPauseAndKill),
    SCRIPT_ENTRY(ChoreSetAgentRemap),
    SCRIPT_ENTRY(ChoreGetAgents),
    SCRIPT_ENTRY(ChoreGetLength),
    SCRIPT_ENTRY(ChoreSetLength),
    SCRIPT_ENTRY(ChoreGetAgentAttachment),
    SCRIPT_ENTRY(ChoreSetAttachmentAgent),
    SCRIPT_ENTRY(ChoreSetAttachmentPosition),
    SCRIPT_ENTRY(ChoreSetAttachmentRotation),
    SCRIPT_ENTRY(ChoreSetAttachmentQuaternion),
    SCRIPT_ENTRY(ChoreSetAttachmentPreserveWorldPos),
    SCRIPT_ENTRY(ChoreSetAttachmentLeaveAttached),
    SCRIPT_ENTRY(ChoreRemoveAgent),
    SCRIPT_ENTRY(ChoreResourceRemoveAnimatedValue),
    SCRIPT_ENTRY(ChoreGetResetNavCamsOnExit),
    SCRIPT_ENTRY(ChoreGetBackgroundFade),
    SCRIPT_ENTRY(ChoreGetBackgroundLoop),
    SCRIPT_ENTRY(ChoreGetEndPause),
    SCRIPT_ENTRY(ChoreGetBaseChore),
    SCRIPT_ENTRY(ChoreGetMasterCut))
