#include "GameEngine/chores/ChoreInst.h"

#include "GameEngine/animation/values/Animation.h"
#include "GameEngine/chores/ChoreAgentInst.h"
#include "GameEngine/core/EngineHeap.h"
#include "GameEngine/meta/EventLogger.h"
#include "GameEngine/scene/Agent.h"

namespace {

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

ChoreInst::ChoreInst() { gPlaying.PushBack(this); }

const LinkedList<ChoreInst>& ChoreInst::GetPlaying() { return gPlaying; }

ChoreInst* ChoreInst::Create() { return new ChoreInst(); }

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
    if (&remap != &DefaultAgentRemap())
        DefaultAgentRemap() = remap;
}

const Map<String, String>& Chore::GetDefaultAgentRemap() { return DefaultAgentRemap(); }

bool Chore::CreateInstance(const Handle<Chore>& chore, InstanceParams& params) {
    params.mpChoreInst = nullptr;
    Chore* const resource = chore.Get();
    PlaybackController* const controller = params.mpController;
    if (!resource || !controller)
        return false;
    LogCreateChore(*resource);
    ChoreInst* const inst = ChoreInst::CreateOnController(chore, *controller);
    if (!inst)
        return false;
    controller->SetName(resource->mName);
    controller->SetPriority(params.mPriority);
    controller->SetLength(resource->mLength);
    controller->SetEndPause((resource->mFlags.mFlags & Chore::eFlag_EndPause) != 0);
    const Map<String, String>& remap =
        params.mpAgentRemap && !params.mpAgentRemap->empty() ? *params.mpAgentRemap : DefaultAgentRemap();
    for (int32_t i = 0; i < resource->GetNumAgents(); ++i) {
        const String& choreAgentName = resource->GetAgent(i)->GetAgentName();
        const auto mapped = remap.find(choreAgentName);
        const String name = inst->MapAgentName(mapped == remap.end() ? choreAgentName : mapped->second, true);
        const Ptr<Agent> agent = Agent::FindAgent(Symbol(name));
        if (!agent)
            continue;
        if (ChoreAgentInst* const agentInst = inst->CreateAgentInst(agent.Get(), i, nullptr))
            agentInst->ApplyToAgent();
    }
    params.mpChoreInst = inst;
    return true;
}

void* ChoreInst::operator new(size_t size) noexcept { return EngineHeap::Alloc(uint32_t(size), 16); }

void ChoreInst::operator delete(void* block) noexcept {
    if (block)
        EngineHeap::Free(block);
}

ChoreInst::~ChoreInst() {
    // Still held: the controller plays on without the chore, stopped.
    if (mpController)
        mpController->Kill();
    mAgentInsts.clear();
    SetController(nullptr);
    // Off the list already when its controller stopped.
    gPlaying.Remove(this);
}

void ChoreInst::SetChore(const Handle<Chore>& chore) { mhChore = chore; }

Chore* ChoreInst::GetChore() const { return mhChore.Get(); }

void ChoreInst::SetController(PlaybackController* controller) {
    if (mpController.Get() == controller)
        return;
    if (mpController)
        mpController->RemoveStopCallback(this);
    mpController = controller;
    if (mpController)
        mpController->AddStopCallback(this);
}

void ChoreInst::OnPlaybackStopped(PlaybackController* controller) {
    if (controller != mpController.Get())
        return;
    gPlaying.Remove(this);
    SetController(nullptr);
}

String ChoreInst::MapAgentName(const String& name, bool bThroughParents) const {
    String mapped = name;
    for (const ChoreInst* inst = this; inst; inst = bThroughParents ? inst->mpParent : nullptr) {
        const auto found = inst->mAgentNameRemap.find(mapped);
        if (found != inst->mAgentNameRemap.end())
            mapped = found->second;
    }
    return mapped;
}

ChoreAgentInst* ChoreInst::CreateAgentInst(Agent* agent, int32_t choreAgentIndex, const Map<String, String>* remap) {
    Chore* const chore = GetChore();
    Chore::ChoreAgent* const choreAgent = chore ? chore->GetAgent(choreAgentIndex) : nullptr;
    if (!choreAgent || !mpController)
        return nullptr;
    if (agent)
        mAgentNameRemap[choreAgent->GetAgentName()] = agent->GetName();
    // The remap runs from target to chore agent; stored the other way.
    if (remap) {
        for (const auto& [target, choreAgentName] : *remap)
            mAgentNameRemap[choreAgentName] = target;
    }
    mAgentInsts.push_back(std::make_unique<ChoreAgentInst>(*this, agent, choreAgentIndex));
    ChoreAgentInst& inst = *mAgentInsts.back();
    inst.GetAnimation().mLength = chore->mLength;
    inst.SetController(mpController.Get());
    if (Animation* const animation = choreAgent->mpAnimation.get()) {
        AnimationInstancing record;
        record.mpTarget = &inst;
        record.mpController = mpController.Get();
        inst.Start(animation->GetObjectPointer(), animation->GetMetaClassDescription(), record);
    }
    return &inst;
}
