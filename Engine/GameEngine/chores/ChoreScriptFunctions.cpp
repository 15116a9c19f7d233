// The Chore script functions: play chores on the agents of the running
// scene (and wait for them), and read or edit a chore's agents, length,
// flags and attachments, and force the constraint of the look-ats a chore
// plays. The first argument is a chore (for the look-ats an agent), by name
// or handle, loaded on demand; a chore that does not load, an agent name the
// chore lacks or a missing resource gives each function its empty answer.
// Numbers, names and texts that are not are reported and read as 0 or "".
// Every function reads all its arguments first, then acts, then answers.

#include "GameEngine/animation/values/Animation.h"
#include "GameEngine/animation/values/KeyframedValue.h"
#include "GameEngine/animation/values/templates/KeyframedValueInstances.h"
#include "GameEngine/audio/SoundData.h"
#include "GameEngine/animation/values/AnimationMixerBase.h"
#include "GameEngine/chores/AnimationManager.h"
#include "GameEngine/chores/Chore.h"
#include "GameEngine/chores/ChoreAgentInst.h"
#include "GameEngine/chores/ChoreInst.h"
#include "GameEngine/chores/ChoreResource.h"
#include "GameEngine/chores/LookAtConstraintService.h"
#include "GameEngine/core/Random.h"
#include "GameEngine/core/Service.h"
#include "GameEngine/core/Transform.h"
#include "GameEngine/meta/MetaMathTypes.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/playback/PlaybackController.h"
#include "GameEngine/render/core/Node.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/LocationInfo.h"
#include "GameEngine/script/ScriptFunctions.h"
#include "GameEngine/script/ScriptInternal.h"

#include <cstring>
#include <variant>
#include <vector>

namespace {

constexpr int32_t kDefaultPriority = 100;
// What ChoreGoToPauseAndKill plays at: above everything else.
constexpr int32_t kPosePriority = 9999999;
constexpr float kDegreesToRadians = 0.017453292f;

// The attachment keys of a chore agent's own resource.
constexpr const char* kLocationValueName = "Scene: Location Info";
constexpr uint32_t kLocationFlags = 0x500000;
constexpr uint32_t kLocationPreserveWorld = 0x100000;
constexpr uint32_t kLocationFollow = 0x80000;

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
        remap[call.GetText(arg)] = call.GetText(arg + 1);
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

// The chore argument of a function that plays it; one that does not load is
// reported, once per name.
Chore* PlayedChoreArg(const ScriptCall& call, Handle<Chore>& handle) {
    Chore* const chore = ChoreArg(call, handle);
    if (!chore && !call.IsNil(1))
        call.ReportNotLoadedOnce(1, handle);
    return chore;
}

// Plays the chore argument: a new playing controller that does not loop.
Ptr<PlaybackController> PlayChore(const ScriptCall& call, bool bRemapFromThird) {
    Handle<Chore> handle;
    Chore* const chore = PlayedChoreArg(call, handle);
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
    const String name = call.GetText(arg);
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

// The entries of a flat answer table, numbers or texts in order.
using FlatEntry = std::variant<float, String>;

// The entries as a table keyed from 1; nil when there are none.
int ReturnFlatTable(ScriptCall& call, const std::vector<FlatEntry>& entries) {
    if (entries.empty())
        return call.ReturnNil();
    call.BeginResults();
    call.PushNewTable(int32_t(entries.size()), 0);
    for (size_t i = 0; i < entries.size(); ++i) {
        if (const float* number = std::get_if<float>(&entries[i]))
            call.PushNumber(*number);
        else
            call.PushText(std::get<String>(entries[i]));
        call.SetItem(int32_t(i + 1));
    }
    return call.Results();
}

// The time and tangent mode of a sample, read through the sample type's
// members; false when it lacks them.
bool ReadSampleKey(KeyframedValueInterface& keys, int32_t index, float& time, int32_t& tangentMode) {
    MetaClassDescription* const sampleType = keys.GetSampleClassDescription();
    const char* const sample = static_cast<const char*>(keys.GetSample(index));
    if (!sampleType || !sample)
        return false;
    const MetaMemberDescription* const timeMember = sampleType->FindMember("mTime");
    const MetaMemberDescription* const modeMember = sampleType->FindMember("mTangentMode");
    if (!timeMember || !modeMember)
        return false;
    std::memcpy(&time, sample + timeMember->mOffset, sizeof(time));
    std::memcpy(&tangentMode, sample + modeMember->mOffset, sizeof(tangentMode));
    return true;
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
    Chore* const chore = PlayedChoreArg(call, handle);
    float time = 0.0f;
    const bool bTime = call.GetNumberNotNaN(2, "time", time);
    const Map<String, String> remap = ReadRemapPairs(call, 3);
    if (!chore || !bTime)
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
    float length = 0.0f;
    if (call.GetNumberNotNaN(2, "length", length) && chore)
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
    const String target = call.GetText(3);
    const String node = call.GetText(4);
    return EditAttachment(call, [&](ChoreAgent::Attachment& attachment) {
        attachment.mbDoAttach = !target.empty();
        attachment.mAttachTo = target;
        attachment.mAttachToNode = node;
    });
}

// ChoreSetAttachmentPosition(chore, agent, x, y, z)
SCRIPT_FUNCTION(ChoreSetAttachmentPosition) {
    const Vector3 position(call.GetNumber(3), call.GetNumber(4), call.GetNumber(5));
    return EditAttachment(call, [&](ChoreAgent::Attachment& attachment) { attachment.mAttachPos = position; });
}

// ChoreSetAttachmentRotation(chore, agent, x, y, z): Euler angles in degrees
SCRIPT_FUNCTION(ChoreSetAttachmentRotation) {
    Quaternion rotation;
    rotation.SetEuler(call.GetNumber(3) * kDegreesToRadians, call.GetNumber(4) * kDegreesToRadians,
                      call.GetNumber(5) * kDegreesToRadians);
    return EditAttachment(call, [&](ChoreAgent::Attachment& attachment) { attachment.mAttachQuat = rotation; });
}

// ChoreSetAttachmentQuaternion(chore, agent, x, y, z, w): normalised
SCRIPT_FUNCTION(ChoreSetAttachmentQuaternion) {
    Quaternion rotation(call.GetNumber(3), call.GetNumber(4), call.GetNumber(5), call.GetNumber(6));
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

// ChoreAddAttachmentKey(chore, agent, time, attach-to agent, attach-to node
// [, tangent mode [, preserve world position [, position, rotation]]]): a
// key of where the agent is attached, at the given place or where the agent
// stands, in the agent's own resource
SCRIPT_FUNCTION(ChoreAddAttachmentKey) {
    Handle<Chore> handle;
    Chore* const chore = ChoreArg(call, handle);
    const ChoreAgent* const choreAgent = ChoreAgentArg(call, chore, 2);
    float time = 0.0f;
    const bool bTime = call.GetNumberNotNaN(3, "time", time);
    const String target = call.GetText(4);
    const String node = call.GetText(5);
    const int32_t mode = call.OptInt32(6, eTangentStepped);
    const bool bPreserve = call.ToBool(7);
    const bool bGivenPlace = call.Count() > 8;
    Transform place;
    if (bGivenPlace) {
        call.ToVector3(8, place.mTrans);
        if (call.IsTable(9) || call.IsStringValue(9))
            place.mRot = call.GetQuaternion(9);
    }
    ChoreResource* const resource = choreAgent ? choreAgent->GetAgentResource() : nullptr;
    if (!resource || !bTime)
        return call.Return();
    if (!bGivenPlace) {
        if (const Ptr<Agent> agent = Agent::FindAgent(Symbol(choreAgent->GetAgentName())))
            place = agent->GetWorldTransform();
    }
    Animation& animation = resource->GetControlAnimation();
    AnimationValueInterfaceBase* const found = animation.FindAnimatedValue(Symbol(kLocationValueName), nullptr);
    auto* location = dynamic_cast<KeyframedValue<LocationInfo>*>(found);
    // A value of that name in another form takes no keys.
    if (found && !location)
        return call.Return();
    if (!location) {
        auto made = std::make_unique<KeyframedValue<LocationInfo>>(Symbol(kLocationValueName));
        made->SetKind(AnimationValueInterfaceBase::eKindFieldOfView);
        made->SetFlagBits(kLocationFlags);
        made->SetFlagBits(bPreserve ? kLocationPreserveWorld : kLocationFollow);
        made->ClearFlagBits(bPreserve ? kLocationFollow : kLocationPreserveWorld);
        location = made.get();
        if (!animation.AddAnimatedValue(std::move(made)))
            return call.Return();
    }
    LocationInfo key;
    key.mInitialLocalTransform = place;
    if (!target.empty()) {
        key = LocationInfo(target, Symbol(node), Transform());
        // Relative to the node (the agent's own for a bone it lacks, as the
        // key will be placed); at the node itself when the agent is gone.
        if (GetLocationNode(key))
            key.mInitialLocalTransform = place.RelativeTo(GetLocationWorldTransform(key));
    }
    location->AddSample(time, key, mode);
    return call.Return();
}

// ChoreRemoveAgent(chore, agent) -> whether the agent was there (its
// resources stay)
SCRIPT_FUNCTION(ChoreRemoveAgent) {
    Handle<Chore> handle;
    Chore* const chore = ChoreArg(call, handle);
    const String name = call.GetText(2);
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
    const int32_t index = call.GetInt32(2);
    const String name = call.GetText(3);
    ChoreResource* const resource = chore ? chore->GetResource(index) : nullptr;
    if (!resource)
        return call.Return();
    AnimationValueInterfaceBase* value = resource->GetControlAnimation().FindAnimatedValue(Symbol(name), nullptr);
    if (value)
        resource->GetControlAnimation().RemoveAnimatedValue(value);
    return call.Return();
}

// ChoreGetPropertyKeysAsStrings(chore, agent, property) -> {time, tangent
// mode, text, time, ...} over the keys of the agent's own resource's value
// of that name whose value converts to text; nil when none does
SCRIPT_FUNCTION(ChoreGetPropertyKeysAsStrings) {
    Handle<Chore> handle;
    Chore* const chore = ChoreArg(call, handle);
    const ChoreAgent* const choreAgent = ChoreAgentArg(call, chore, 2);
    const String property = call.GetText(3);
    ChoreResource* const resource = choreAgent ? choreAgent->GetAgentResource() : nullptr;
    AnimationValueInterfaceBase* const value =
        resource ? resource->GetControlAnimation().FindAnimatedValue(Symbol(property), nullptr) : nullptr;
    auto* const keys = dynamic_cast<KeyframedValueInterface*>(value);
    std::vector<FlatEntry> entries;
    MetaClassDescription* const valueType = keys ? keys->GetValueClassDescription() : nullptr;
    for (int32_t i = 0; valueType && i < keys->GetNumSamples(); ++i) {
        float time = 0.0f;
        int32_t tangentMode = 0;
        String text;
        if (!ReadSampleKey(*keys, i, time, tangentMode) ||
            PerformMetaOperation(keys->GetSampleValue(i), valueType, nullptr, eMetaOpToString,
                                 &MetaOperation_ReturnFailure, &text) != eMetaOp_Succeed)
            continue;
        entries.insert(entries.end(), {time, float(tangentMode), text});
    }
    return ReturnFlatTable(call, entries);
}

// ChoreGetBlockingKeysTable(chore, agent) -> {time, tangent mode, x, y, z,
// qx, qy, qz, qw, time, ...} over the node-transform keys of the agent's
// blocking resource (made when missing); nil when it has none
SCRIPT_FUNCTION(ChoreGetBlockingKeysTable) {
    Handle<Chore> handle;
    Chore* const chore = ChoreArg(call, handle);
    ChoreAgent* const choreAgent = ChoreAgentArg(call, chore, 2);
    ChoreResource* const blocking = choreAgent ? choreAgent->GetBlockingResource(true) : nullptr;
    std::vector<FlatEntry> entries;
    Animation* const animation = blocking ? &blocking->GetControlAnimation() : nullptr;
    for (uint32_t v = 0; animation && v < animation->GetValueCount(); ++v) {
        AnimationValueInterfaceBase* const value = animation->GetValue(v);
        if (!value || value->GetKind() != AnimationValueInterfaceBase::eKindNodeTransform)
            continue;
        // Only transform keys can be read as transforms.
        const auto* const keys = dynamic_cast<const KeyframedValue<Transform>*>(value);
        for (int32_t i = 0; keys && i < keys->mSamples.GetSize(); ++i) {
            const KeyframedValue<Transform>::Sample& sample = keys->mSamples[i];
            const Transform& t = sample.mValue;
            entries.insert(entries.end(), {sample.mTime, float(sample.mTangentMode), t.mTrans.x, t.mTrans.y,
                                           t.mTrans.z, t.mRot.x, t.mRot.y, t.mRot.z, t.mRot.w});
        }
    }
    return ReturnFlatTable(call, entries);
}

// ChoreAgentEnableRandomSFX(chore, agent): of the sound resources of the
// chore agent named like the agent, one drawn at random is enabled and the
// others disabled
SCRIPT_FUNCTION(ChoreAgentEnableRandomSFX) {
    Handle<Chore> handle;
    Chore* const chore = ChoreArg(call, handle);
    // The agent, or its name when it is not in the scene.
    const Agent* const agent = call.ToAgent(2);
    const String name = agent ? agent->GetName() : call.GetText(2);
    ChoreAgent* const choreAgent = chore ? chore->GetAgent(chore->GetAgentIndex(Symbol(name))) : nullptr;
    std::vector<ChoreResource*> sounds;
    for (int32_t i = 0; choreAgent && i < choreAgent->GetNumResources(); ++i) {
        ChoreResource* const resource = chore->GetResource(choreAgent->GetResourceIndex(i));
        if (resource && resource->mhObject.GetTypeDescription() == GetMetaClassDescription<SoundData>())
            sounds.push_back(resource);
    }
    if (sounds.empty())
        return call.Return();
    const size_t chosen = ScriptInternal::GetRandom().NextUInt32() % sounds.size();
    for (size_t i = 0; i < sounds.size(); ++i)
        sounds[i]->mbEnabled = i == chosen;
    return call.Return();
}

// The mixer of the node's rotations in the agent's share of the chore its
// manager plays under that name, or null.
AnimationMixerBase* FindNodeRotationMixer(Agent& agent, Symbol chore, Symbol node) {
    const AnimationManager* const manager = AnimationManager::Find(&agent);
    const Ptr<PlaybackController> controller = manager ? manager->FindController(chore) : nullptr;
    const ChoreInst* const instance = controller ? controller->FindChoreInst<ChoreInst>() : nullptr;
    ChoreAgentInst* const agentInst = instance ? instance->FindAgentInst(&agent) : nullptr;
    AnimationValueInterfaceBase* const value =
        agentInst ? agentInst->GetAnimation().FindAnimatedValue(node, nullptr) : nullptr;
    AnimationMixerBase* const mixer = value ? value->GetMixer() : nullptr;
    // Rotations are mixed as quaternions, or as the node transforms the
    // look-at values turn.
    MetaClassDescription* const type = mixer ? mixer->GetValueType() : nullptr;
    const bool bRotations =
        type && (type == GetMetaClassDescription<Quaternion>() || type == GetMetaClassDescription<Transform>());
    return bRotations ? mixer : nullptr;
}

// ChoreForceLookAtConstraint(agent, chore name, node name, weight): the
// look-at values mixed for the node in the agent's share of the chore its
// animation manager plays under that name take the weight as their
// constraint override; a NaN weight is reported and changes nothing
SCRIPT_FUNCTION(ChoreForceLookAtConstraint) {
    Agent* const agent = call.GetAgent(1);
    const Symbol chore = call.GetSymbol(2);
    const Symbol node = call.GetSymbol(3);
    float weight = 0.0f;
    const bool bWeight = call.GetNumberNotNaN(4, "weight", weight);
    LookAtConstraintService* const service = Service<LookAtConstraintService>::Get();
    // No name finds no controller, not the first unnamed one.
    const bool bNamed = bWeight && !(chore == Symbol());
    AnimationMixerBase* const mixer =
        agent && service && bNamed ? FindNodeRotationMixer(*agent, chore, node) : nullptr;
    if (mixer)
        service->SetConstraintOverride(*mixer, weight);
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
    SCRIPT_ENTRY(ChoreAddAttachmentKey),
    SCRIPT_ENTRY(ChoreRemoveAgent),
    SCRIPT_ENTRY(ChoreResourceRemoveAnimatedValue),
    SCRIPT_ENTRY(ChoreGetPropertyKeysAsStrings),
    SCRIPT_ENTRY(ChoreGetBlockingKeysTable),
    SCRIPT_ENTRY(ChoreAgentEnableRandomSFX),
    SCRIPT_ENTRY(ChoreForceLookAtConstraint),
    SCRIPT_ENTRY(ChoreGetResetNavCamsOnExit),
    SCRIPT_ENTRY(ChoreGetBackgroundFade),
    SCRIPT_ENTRY(ChoreGetBackgroundLoop),
    SCRIPT_ENTRY(ChoreGetEndPause),
    SCRIPT_ENTRY(ChoreGetBaseChore),
    SCRIPT_ENTRY(ChoreGetMasterCut))
