/*
 * Ties an agent's after effect to the selectable key in the agent's property set. AttachToAgent
 * has the module object made and hands it the agent; SetAgent then registers a callback, and later
 * changes of the key arrive in SetSelectable. Constructor and destructor keep the object in the
 * shared list.
 */
#include "GameEngine/scene/AfterEffect.h"

#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/containers/Function.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/AgentModules.h"

#include <iterator>

namespace {

AfterEffect::List& AfterEffects() {
    static AfterEffect::List list;
    return list;
}

Symbol SelectableKey() {
    static const Symbol key(AfterEffect::kSelectableKey);
    return key;
}

} // namespace

void AfterEffect::BuildModuleProperties(PropertySet& set) { set.SetKeyValue(SelectableKey(), false); }

void AfterEffect::AttachToAgent(const Ptr<Agent>& agent, const Handle<PropertySet>& module) {
    void* const object = AgentModules::CreateModuleObject(agent, module, GetMetaClassDescription<AfterEffect>());
    if (object)
        static_cast<AfterEffect*>(object)->SetAgent(agent);
}

AfterEffect* AfterEffect::FindForAgent(const Agent* agent) {
    return static_cast<AfterEffect*>(AgentModules::FindModuleObject(agent, GetMetaClassDescription<AfterEffect>()));
}

const AfterEffect::List& AfterEffect::GetList() { return AfterEffects(); }

AfterEffect::AfterEffect() { AfterEffects().PushBack(this); }

AfterEffect::~AfterEffect() {
    // The set can outlive this object, and a callback left in it would call a destroyed one.
    if (mhAgentProperties.IsLoaded())
        mhAgentProperties.Get()->RemoveCallbacksOf(this, Symbol());
    AfterEffects().Remove(this);
}

void AfterEffect::SetAgent(const Ptr<Agent>& agent) {
    PropertySet* const properties = agent ? agent->GetAgentProperties() : nullptr;
    // A handle that already has a record means a set is being followed: going on would register
    // the callback a second time.
    if (!properties || mhAgentProperties.GetHandleObjectInfo())
        return;
    mpAgent = agent;
    mhAgentProperties = properties->GetHandle();
    properties->AddKeyCallback(SelectableKey(), CreateMethodCallback(this, this, &AfterEffect::SetSelectable));
    // Runs this object's callbacks at once, so mSelectable takes the key's present value instead
    // of waiting for the next change.
    properties->CallAllCallbacks(this);
}

void MetaClassBuilder<AfterEffect>::Build(MetaClassDescription& description) {
    static MetaMemberDescription members[1];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
    const ContainerMeta::MemberLayout layout[] = {
        {"mSelectable", META_MEMBER_OFFSET(AfterEffect, mSelectable), 0, GetMetaClassDescription<bool>()},
    };
#pragma GCC diagnostic pop
    static_assert(std::size(layout) == std::size(members));
    ContainerMeta::AddMembers(description, members, layout, uint32_t(std::size(layout)));
}
