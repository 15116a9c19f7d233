/*
 * Starts a chore on a caller's controller, binds its chore agents to scene agents, and gives each
 * resource that plays a child controller of its own. Chore::CreateInstance drives this: it makes a
 * ChoreInst, which binds agents by name and calls back into Chore to build each agent instance and
 * start its resources. The chore and the controller must both be set before agents are bound,
 * because binding returns early or yields nothing without them. Playing instances share one list,
 * which UpdateAll walks; the controller's stop callback or the destructor takes an instance out of
 * it.
 */
#include "GameEngine/chores/ChoreInst.h"

#include "GameEngine/animation/values/Animation.h"
#include "GameEngine/chores/ChoreAgentInst.h"
#include "GameEngine/chores/ClipResourceFilter.h"
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/meta/EventLogger.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/render/core/Node.h"
#include "GameEngine/render/core/Renderer.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/NavCam.h"
#include "GameEngine/scene/Scene.h"

namespace {

// Links instances through their ListNode base and owns none of them; mbPlaying in each instance
// says whether it is still linked here.
LinkedList<ChoreInst> gPlaying;
constexpr const char* kSourceFile = "ChoreInst.cpp";
constexpr int kEventSeverity = 10;

// The event log's record of a chore about to play.
void LogCreateChore(const Chore& chore) {
    static const Symbol key("Create Chore");
    EventLogger::BeginEvent(kSourceFile, __LINE__);
    EventLogger::AddStringValue(key, Symbol(chore.mName), kEventSeverity, 0);
    EventLogger::EndEvent();
}

}  // namespace

// The flag and the link are set together, so LeavePlaying can tell a linked instance from one that
// has already left.
ChoreInst::ChoreInst() : mbPlaying(true) { gPlaying.PushBack(this); }

const LinkedList<ChoreInst>& ChoreInst::GetPlaying() { return gPlaying; }

ChoreInst* ChoreInst::Create() { return new ChoreInst(); }

// The instance is attached first, which makes it the controller's object data, so the caller gets
// a pointer it must not delete. SetController comes on top of that: it holds the controller and
// registers for its stop.
ChoreInst* ChoreInst::CreateOnController(const Handle<Chore>& chore, PlaybackController& controller) {
    ChoreInst* const inst = Create();
    if (!inst)
        return nullptr;
    controller.AttachChoreInst(inst);
    inst->SetChore(chore);
    inst->SetController(&controller);
    return inst;
}

namespace {

// Never destroyed, so instances made during static destruction still find it.
Map<String, String>& DefaultAgentRemap() {
    static Map<String, String>* const remap = new Map<String, String>();
    return *remap;
}

}  // namespace

void Chore::SetDefaultAgentRemap(const Map<String, String>& remap) {
    // GetDefaultAgentRemap returns a reference to this same map, so a caller may pass it straight
    // back; the copy is then skipped.
    if (&remap != &DefaultAgentRemap())
        DefaultAgentRemap() = remap;
}

const Map<String, String>& Chore::GetDefaultAgentRemap() { return DefaultAgentRemap(); }

bool Chore::CreateInstance(const Handle<Chore>& chore, InstanceParams& params) {
    // Cleared before the checks, so a false return leaves null here and not a pointer from an
    // earlier use of the same parameters.
    params.mpChoreInst = nullptr;
    Chore* const loaded = chore.Get();
    PlaybackController* const controller = params.mpController;
    if (!loaded || !controller)
        return false;
    // The chore that plays may differ from the one asked for: unless the caller wants the chore
    // itself, its master cut is used, and the name, length and flags below come from that one.
    Chore* const resource = params.mbPlayItself ? loaded : loaded->GetMasterCut();
    LogCreateChore(*resource);
    Handle<Chore> played;
    if (resource == loaded)
        played = chore;
    else if (resource->mpHandleInfo)
        played.SetHandleObjectInfo(resource->mpHandleInfo);
    ChoreInst* const inst = ChoreInst::CreateOnController(played, *controller);
    if (!inst)
        return false;
    controller->SetName(Symbol(resource->mName));
    // An empty remap counts as none given: both cases fall back to the default remap, so a caller
    // cannot switch the default off by passing an empty map.
    const Map<String, String>* const remap =
        params.mpAgentRemap && !params.mpAgentRemap->empty() ? params.mpAgentRemap : &DefaultAgentRemap();
    inst->CreateAgentInstances(remap, params.mbBindMissingAgents);
    controller->SetPriority(params.mPriority);
    controller->SetLength(resource->mLength);
    controller->SetEndPause((resource->mFlags.mFlags & Chore::eFlag_EndPause) != 0);
    params.mpChoreInst = inst;
    return true;
}

// Builds the instance, then starts two kinds of values on it: those of the chore agent's
// resources, each under a child controller, and those of the chore agent's own animation, directly
// under `controller`. Returns null only when the index names no chore agent; a null controller
// still gives an instance, but with nothing started on it.
std::unique_ptr<ChoreAgentInst> Chore::CreateAgentInst(int32_t choreAgentIndex, Agent* agent,
                                                       PlaybackController* controller, ChoreInst& owner) {
    ChoreAgent* const choreAgent = GetAgent(choreAgentIndex);
    if (!choreAgent)
        return nullptr;
    auto inst = std::make_unique<ChoreAgentInst>(owner, agent, choreAgentIndex);
    inst->GetAnimation().mLength = mLength;
    inst->Init();
    // Values reach the instance under the chore's controller: it must know it.
    inst->SetController(controller);
    AddAgentResources(*inst, choreAgentIndex, controller);
    // Values made in code for the chore agent play under the chore's controller.
    if (Animation* const animation = choreAgent->mpAnimation.get(); animation && controller) {
        AnimationInstancing record;
        record.mpTarget = inst.get();
        record.mpController = controller;
        inst->Start(animation->GetObjectPointer(), animation->GetMetaClassDescription(), record);
    }
    return inst;
}

namespace {

// The resource plays on: enabled, its enabled rule holding, and the clip
// filter (when one applies) accepting its name.
bool ResourcePlays(ChoreResource& resource, const ClipResourceFilter* filter) {
    if (!resource.mbEnabled)
        return false;
    // Only a rule that has content and fails its conditions blocks the resource; a missing or
    // empty rule counts as holding.
    if (resource.HasEnabledRule()) {
        Rule* const rule = resource.GetEnabledRule();
        if (rule && !rule->IsEmpty() && !rule->TestConditions())
            return false;
    }
    return !filter || filter->Accepts(resource.mResName);
}

// A held child of the chore's controller that plays the resource.
Ptr<PlaybackController> CreateResourceController(const ChoreResource& resource, PlaybackController* chore) {
    Ptr<PlaybackController> controller = PlaybackController::Create();
    if (!controller)
        return controller;
    controller->AddFlags(PlaybackController::kFlagHeld);
    controller->SetParent(chore);
    controller->SetLength(resource.mResLength);
    controller->SetPriority(resource.mPriority);
    controller->SetNoPose(resource.mbNoPose);
    // Each bit is passed on as a plain bool, so a cleared flag is set to false explicitly and does
    // not rely on the new controller's defaults.
    const uint32_t flags = resource.mFlags.mFlags;
    controller->SetMirrored((flags & ChoreResource::eFlag_Mirrored) != 0);
    controller->SetAbsoluteNodeDelta((flags & ChoreResource::eFlag_RelativeNode) != 0);
    controller->SetFlag(PlaybackController::kFlagMusic, (flags & ChoreResource::eFlag_Music) != 0);
    return controller;
}

}  // namespace

void Chore::AddAgentResources(ChoreAgentInst& agentInst, int32_t choreAgentIndex, PlaybackController* controller) {
    const ChoreAgent* const choreAgent = GetAgent(choreAgentIndex);
    if (!choreAgent || !controller)
        return;
    const ClipResourceFilter* filter = nullptr;
    // Two outcomes differ here: when the lookup fails, the chore agent gets no resources at all;
    // when it succeeds but leaves `filter` null, resources are not checked by name.
    if (const PerAgentClipResourceFilter* const clip = agentInst.GetChoreInst()->GetClipResourceFilter()) {
        if (!clip->FindAgentFilter(choreAgent->mAgentName, filter))
            return;
    }
    for (int32_t position = 0; position < choreAgent->GetNumResources(); ++position) {
        // Indices come from files: one that names no resource plays nothing.
        ChoreResource* const resource = GetResource(choreAgent->GetResourceIndex(position));
        if (!resource || !ResourcePlays(*resource, filter))
            continue;
        const Ptr<PlaybackController> resourceController = CreateResourceController(*resource, controller);
        if (!resourceController)
            continue;
        if (!agentInst.AddControlValues(*resource, *resourceController))
            resourceController->SyncToParent();
        // An agent resource, or one with an empty handle, has no object to start here, yet its
        // control animation below is started all the same.
        if (!resource->mbIsAgentResource && !resource->mhObject.IsEmpty()) {
            if (void* const object = resource->mhObject.GetHandleObjectPointer())
                agentInst.StartResource(*resource, object, resource->mhObject.GetTypeDescription(),
                                        resourceController.Get());
        }
        Animation& control = resource->GetControlAnimation();
        agentInst.StartResource(*resource, control.GetObjectPointer(), control.GetMetaClassDescription(),
                                resourceController.Get());
        // Comes last, once the object's values and the control animation have both been started on
        // the child controller.
        resourceController->FollowParent();
    }
}

// Being noexcept, a null result makes the new expression yield null without running the
// constructor. A failed allocation therefore never joins the playing list, and Create's callers
// can test for null.
void* ChoreInst::operator new(size_t size) noexcept { return EngineHeap::Alloc(uint32_t(size), 16); }

void ChoreInst::operator delete(void* block) noexcept {
    if (block)
        EngineHeap::Free(block);
}

// After a normal stop, OnPlaybackStopped has already let the controller go and left the list, so
// the kill is skipped and the last two calls change nothing. Otherwise the agent instances go
// while the controller is still held, and SetController(nullptr) then withdraws the stop callback,
// so the controller keeps no pointer to a destroyed object.
ChoreInst::~ChoreInst() {
    // Still held: the controller plays on without the chore, stopped. A
    // nested controller pass only asks the running one to scan again.
    if (mpController)
        mpController->Kill();
    PlaybackController::DestroyUnreferenced();
    mAgentInsts.clear();
    SetController(nullptr);
    LeavePlaying();
}

void ChoreInst::SetChore(const Handle<Chore>& chore) { mhChore = chore; }

Chore* ChoreInst::GetChore() const { return mhChore.Get(); }

void ChoreInst::SetController(PlaybackController* controller) {
    // Setting the same controller again must not touch the callback registration, so it returns at
    // once.
    if (mpController.Get() == controller)
        return;
    // Done before the assignment, since assigning drops the hold on the old controller and the
    // callback could not be withdrawn through it afterwards.
    if (mpController)
        mpController->RemoveStopCallback(this);
    mpController = controller;
    if (mpController)
        mpController->AddStopCallback(this);
}

// May be called repeatedly: both the stop callback and the destructor call it, and only the first
// call unlinks the instance.
void ChoreInst::LeavePlaying() {
    if (mbPlaying)
        gPlaying.Remove(this);
    mbPlaying = false;
}

void ChoreInst::OnPlaybackStopped(PlaybackController* controller) {
    // Reacts only to the controller held now; a stop reported by another one leaves the instance
    // as it is.
    if (controller != mpController.Get())
        return;
    SetController(nullptr);
    if (const Chore* const chore = GetChore()) {
        if (chore->mRenderDelay > 0)
            Renderer::RaiseRenderDelay(chore->mRenderDelay);
        if (chore->mFlags.mFlags & Chore::eFlag_ResetNavCamsOnExit)
            NavCam::ResetAll();
    }
    // The embedding instance stops with this one but may be destroyed
    // first: it is not reached after the stop.
    mpParent = nullptr;
    LeavePlaying();
}

void ChoreInst::UpdateAll() {
    ChoreInst* next = nullptr;
    for (ChoreInst* inst = gPlaying.GetHead(); inst; inst = next) {
        // Read before the update, so an instance that leaves the list during its own update does
        // not cut the walk short.
        next = LinkedList<ChoreInst>::Next(inst);
        inst->UpdateAgentInsts();
    }
}

void ChoreInst::UpdateAgentInsts() {
    // The controller is null once it has stopped, so the agent instances are then left as they
    // were.
    if (!mpController || !mpController->IsEffectivelyActive())
        return;
    for (const std::unique_ptr<ChoreAgentInst>& agentInst : mAgentInsts)
        agentInst->Update();
}

bool ChoreInst::IsChorePlaying(Symbol name) {
    for (ChoreInst* inst = gPlaying.GetHead(); inst; inst = LinkedList<ChoreInst>::Next(inst)) {
        const Chore* const chore = inst->GetChore();
        if (chore && inst->mpController && inst->mpController->IsRunning() && Symbol(chore->mName) == name)
            return true;
    }
    return false;
}

// Each level looks up the result of the level below, and a name without an entry passes through
// unchanged. With "A" to "B" here and "B" to "C" in the parent, "A" gives "C" through the parents
// and "B" without them. After a stop mpParent is null, so only this instance's own names count.
String ChoreInst::RemapAgentName(const String& name, bool bThroughParents) const {
    String mapped = name;
    for (const ChoreInst* inst = this; inst; inst = bThroughParents ? inst->mpParent : nullptr) {
        const auto found = inst->mAgentNameRemap.find(mapped);
        if (found != inst->mAgentNameRemap.end())
            mapped = found->second;
    }
    return mapped;
}

namespace {

// The agent a chore agent's name binds to in the top scene when no live
// agent of its own (other than a referenced one) has it: a ".scene" name
// binds the scene's own agent, an audio interface name the scene's
// interface agent of that kind.
Ptr<Agent> BindInTopScene(const String& name, Ptr<Agent> found) {
    static const char* const kAudioPrefixes[] = {
        "audio_ambience_interface_", "audio_listener_interface_", "audio_music_interface_",
        "audio_reverb_interface_",   "audio_sfx_interface_",
    };
    // A referenced agent is only a fallback: it is returned below when there is no top scene or
    // when the name has neither special form.
    if (found && !found->IsReferenced())
        return found;
    const Ptr<Scene> top = Scene::GetTopScene();
    if (!top)
        return found;
    if (name.EndsWith(String(".scene")))
        return top->GetSceneAgent();
    if (!name.StartsWith(String("audio_")))
        return found;
    for (const char* const prefix : kAudioPrefixes) {
        if (!name.StartsWith(String(prefix)))
            continue;
        // Only the prefix of `name` counts; what follows it is replaced by the top scene's name.
        // In a top scene "town.scene", "audio_music_interface_old" looks up
        // "audio_music_interface_town". That result is returned even when null, in place of
        // `found`.
        String sceneName = top->GetName();
        sceneName.RemoveExtension();
        return Agent::FindAgent(Symbol(String(prefix) + sceneName));
    }
    return found;
}

}  // namespace

// Walks the chore agents in index order and settles a name, an agent and an instance for each. A
// chore agent that is ruled out is passed over without ending the walk, so the others still bind.
void ChoreInst::CreateAgentInstances(const Map<String, String>* remap, bool bCreateMissing) {
    static const String kSkip("__skip");
    Chore* const chore = GetChore();
    if (!chore)
        return;
    for (int32_t index = 0; index < chore->GetNumAgents(); ++index) {
        ChoreAgent* const choreAgent = chore->GetAgent(index);
        if (!choreAgent->mAgentEnabledRule.IsEmpty() && !choreAgent->mAgentEnabledRule.TestConditions())
            continue;
        String name = choreAgent->mAgentName;
        if (remap) {
            // One lookup only: with "A" to "B" and "B" to "C" in the map, chore agent "A" binds to
            // "B", not "C".
            const auto mapped = remap->find(name);
            if (mapped != remap->end())
                name = mapped->second;
        }
        // Compared after the remap, so a remap entry with this target is what leaves a chore agent
        // out.
        if (name == kSkip)
            continue;
        const Ptr<Agent> agent = BindInTopScene(name, Agent::FindAgent(Symbol(name)));
        // Without an agent, either the caller's wish or the chore agent's own flag is enough to go
        // on; AddAgentInst then receives a null agent.
        if (!agent && !bCreateMissing && !(choreAgent->mFlags.mFlags & ChoreAgent::eFlag_OwnAgent))
            continue;
        ChoreAgentInst* existing = nullptr;
        for (const std::unique_ptr<ChoreAgentInst>& agentInst : mAgentInsts) {
            if (agentInst->GetChoreAgentIndex() == index)
                existing = agentInst.get();
        }
        // Calling this again on the same instance adds no second agent instance for an index: the
        // resources go onto the one that is there, and it is not applied to its agent again.
        if (existing) {
            chore->AddAgentResources(*existing, index, mpController.Get());
            continue;
        }
        // Target to chore agent name; of several entries with one target,
        // the one whose key sorts last.
        Map<String, String> inverted;
        // For example, "A" to "X" and "B" to "X" leave the single entry "X" to "B", as "B" is
        // visited last and overwrites "A".
        if (remap) {
            for (const auto& [choreAgentName, target] : *remap)
                inverted[target] = choreAgentName;
        }
        ChoreAgentInst* const agentInst = AddAgentInst(agent.Get(), index, &inverted);
        if (agentInst && agent)
            agentInst->ApplyToAgent();
    }
}

ChoreAgentInst* ChoreInst::AddAgentInst(Agent* agent, int32_t choreAgentIndex,
                                        const Map<String, String>* invertedRemap) {
    Chore* const chore = GetChore();
    ChoreAgent* const choreAgent = chore ? chore->GetAgent(choreAgentIndex) : nullptr;
    if (!choreAgent || !mpController)
        return nullptr;
    // Names are stored before the agent instance is made, so RemapAgentName already answers with
    // them while the resources start. The remap entries come second and overwrite the bound
    // agent's name where both give one for the same chore agent.
    if (agent)
        mAgentNameRemap[choreAgent->GetAgentName()] = agent->GetName();
    // The remap runs from target to chore agent; stored the other way.
    if (invertedRemap) {
        for (const auto& [target, choreAgentName] : *invertedRemap)
            mAgentNameRemap[choreAgentName] = target;
    }
    std::unique_ptr<ChoreAgentInst> made = chore->CreateAgentInst(choreAgentIndex, agent, mpController.Get(), *this);
    if (!made)
        return nullptr;
    // The vector owns the instance through a pointer, so growth does not move the instance itself;
    // pointers handed out stay valid until the destructor clears the vector.
    mAgentInsts.push_back(std::move(made));
    ChoreAgentInst& inst = *mAgentInsts.back();
    // The agent's module objects get the preload pass (operation 54 with a
    // zero argument) as the agent starts playing; their answers do not matter.
    if (Node* const node = agent ? agent->GetNode() : nullptr) {
        float zero = 0.0f;
        node->ApplyMetaOperation(eMetaOpFloatPass, &zero);
    }
    inst.SetController(mpController.Get());
    return &inst;
}

// A null `agent` is a usable argument: it finds the first instance that plays on no scene agent.
ChoreAgentInst* ChoreInst::FindAgentInst(const Agent* agent) const {
    for (const std::unique_ptr<ChoreAgentInst>& inst : mAgentInsts) {
        if (inst->GetAgent() == agent)
            return inst.get();
    }
    return nullptr;
}

// Compares the name the chore gives its agent, not the name of the scene agent bound to it, which
// may differ after a remap. The name is read through the chore, so without one nothing is found.
ChoreAgentInst* ChoreInst::FindAgentInstByName(Symbol choreAgentName) const {
    const Chore* const chore = GetChore();
    for (const std::unique_ptr<ChoreAgentInst>& inst : mAgentInsts) {
        const ChoreAgent* const choreAgent = chore ? chore->GetAgent(inst->GetChoreAgentIndex()) : nullptr;
        if (choreAgent && Symbol(choreAgent->mAgentName) == choreAgentName)
            return inst.get();
    }
    return nullptr;
}
