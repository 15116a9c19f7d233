// A chore played as a resource of another chore: it plays through an
// instance of its own on the resource's controller, whose agent instance's
// mixed values join the receiving agent instance's mix.

#include "GameEngine/animation/values/AnimationInstancing.h"
#include "GameEngine/chores/Chore.h"
#include "GameEngine/chores/ChoreAgentInst.h"
#include "GameEngine/chores/ChoreInst.h"
#include "GameEngine/chores/ChoreResource.h"
#include "GameEngine/core/Console.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/scene/Agent.h"

namespace {

const Symbol& AgentNameRemapKey() {
    static const Symbol key("Chore- Agent Name Remap");
    return key;
}

// The chore agent that plays `name`, else the chore's "default" agent in any
// of its usual spellings; -1 when none.
int32_t FindEmbeddedAgent(const Chore& chore, const String& name) {
    for (const char* const candidate : {name.c_str(), "default", "Default", "DEFAULT"}) {
        const int32_t index = chore.GetAgentIndex(Symbol(candidate));
        if (index >= 0)
            return index;
    }
    return -1;
}

// Whether the chore already plays in the instance or one that embeds it.
bool PlaysAbove(const ChoreInst& inst, const Chore& chore) {
    for (const ChoreInst* at = &inst; at; at = at->GetParent()) {
        if (at->GetChore() == &chore)
            return true;
    }
    return false;
}

} // namespace

int32_t Chore::AddToChoreInst(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    auto* const chore = static_cast<Chore*>(object);
    const auto* const record = static_cast<const AnimationInstancing*>(userData);
    ChoreAgentInst* const receiving =
        record && record->mpTarget ? record->mpTarget->GetChoreAgentInst() : nullptr;
    PlaybackController* const controller = record ? record->mpController : nullptr;
    ChoreInst* const parent = receiving ? receiving->GetChoreInst() : nullptr;
    if (!chore || !parent || !controller)
        return eMetaOp_Fail;
    // A chore reached again through its own resources would embed itself
    // without end.
    if (PlaysAbove(*parent, *chore)) {
        ConsolePrintf("Chore \"%s\" embeds itself; the embedded copy does not play\n", chore->mName.c_str());
        return eMetaOp_Fail;
    }
    if (!chore->mpHandleInfo)
        return eMetaOp_Succeed;
    HoldPlayedResource(*controller, *chore->mpHandleInfo);

    Handle<Chore> handle;
    handle.SetHandleObjectInfo(chore->mpHandleInfo);
    ChoreInst* const child = ChoreInst::CreateOnController(handle, *controller);
    if (!child)
        return eMetaOp_Fail;
    child->SetParent(parent);
    ChoreResource* const resource = record->mpResource;
    child->SetClipResourceFilter(resource ? resource->GetClipResourceFilter() : nullptr);

    // The chore agent named as the receiving one, through the resource's names.
    const ChoreAgent* const receivingAgent = receiving->GetChoreAgent();
    String name = receivingAgent ? receivingAgent->mAgentName : String();
    const Map<String, String>* const names =
        resource ? resource->mResourceProperties.GetMapValue(AgentNameRemapKey(), true) : nullptr;
    if (names) {
        const auto renamed = names->find(name);
        if (renamed != names->end())
            name = renamed->second;
    }
    const int32_t index = FindEmbeddedAgent(*chore, name);
    ChoreAgent* const choreAgent = chore->GetAgent(index);
    if (!choreAgent || (!choreAgent->mAgentEnabledRule.IsEmpty() && !choreAgent->mAgentEnabledRule.TestConditions()))
        return eMetaOp_Succeed;

    // Each name of the resource's map, as the receiving instance plays it,
    // stands for the embedded chore agent it names.
    Map<String, String> inverted;
    if (names) {
        for (const auto& [from, to] : *names)
            inverted[parent->RemapAgentName(from, false)] = to;
    }
    ChoreAgentInst* const source = child->AddAgentInst(receiving->GetAgent(), index, &inverted);
    if (!source)
        return eMetaOp_Succeed;
    AnimationInstancing forwarded = *record;
    forwarded.mpSourceAgentInst = source;
    Animation& mixed = source->GetAnimation();
    receiving->Start(mixed.GetObjectPointer(), mixed.GetMetaClassDescription(), forwarded);
    return eMetaOp_Succeed;
}
