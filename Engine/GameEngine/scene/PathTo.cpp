/*
 * Mirrors the pathing keys of an agent's property set into plain fields, so that readers need no
 * key lookup. Attaching creates the module object on the agent's node and hands it the agent;
 * SetAgent then registers one callback per mirrored key and runs them once to load the current
 * values. From there each key change arrives through its setter, until the destructor takes the
 * callbacks off again. The defaults and the callbacks share the key functions below, so both sides
 * use the same names.
 */
#include "GameEngine/scene/PathTo.h"

#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/containers/Function.h"
#include "GameEngine/meta/MetaIntrinsics.h"
#include "GameEngine/meta/MetaMathTypes.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/AgentModules.h"

#include <iterator>

namespace {

// Has a default but no callback in SetAgent, so a change to this key never reaches the object's
// fields.
Symbol EnablePathToKey() {
    static const Symbol key("Enable Path To (script-enforced)");
    return key;
}
Symbol EnablePathingKey() {
    static const Symbol key("Enable Pathing");
    return key;
}
Symbol WalkRadiusKey() {
    static const Symbol key("Walk Radius");
    return key;
}
Symbol UseDirectionKey() {
    static const Symbol key("Use Direction");
    return key;
}

} // namespace

Symbol PathTo::DistanceTraveledKey() {
    static const Symbol key("Distance Traveled");
    return key;
}

Symbol PathTo::MaxPathLengthKey() {
    static const Symbol key("Max Path Length");
    return key;
}

// The callbacks point at this object, so they must come off before it goes. The handle is cleared
// only afterwards, since it is the way to the property set.
PathTo::~PathTo() {
    if (mhAgentProperties.IsLoaded())
        mhAgentProperties.Get()->RemoveCallbacksOf(this, Symbol());
    mhAgentProperties.Clear();
    mpAgent = nullptr;
}

// When no module object comes back, nothing is bound.
void PathTo::AttachToAgent(const Ptr<Agent>& agent, const Handle<PropertySet>& module) {
    void* const object = AgentModules::CreateModuleObject(agent, module, GetMetaClassDescription<PathTo>());
    if (object)
        static_cast<PathTo*>(object)->SetAgent(agent);
}

PathTo* PathTo::FindForAgent(const Agent* agent) {
    return static_cast<PathTo*>(AgentModules::FindModuleObject(agent, GetMetaClassDescription<PathTo>()));
}

// The five mirrored defaults equal the member initializers in the class, for example 0.5 for the
// radius; change both together.
void PathTo::BuildModuleProperties(PropertySet& set) {
    // Scripts alone decide what the first switch means.
    set.SetKeyValue(EnablePathToKey(), true);
    set.SetKeyValue(EnablePathingKey(), true);
    set.SetKeyValue(DistanceTraveledKey(), 0.0f);
    set.SetKeyValue(MaxPathLengthKey(), 1000.0f);
    set.SetKeyValue(WalkRadiusKey(), 0.5f);
    set.SetKeyValue(UseDirectionKey(), Vector3(0, 0, 1));
}

void PathTo::SetAgent(const Ptr<Agent>& agent) {
    mpAgent = agent;
    PropertySet* const properties = agent ? agent->GetAgentProperties() : nullptr;
    if (!properties)
        return;
    // Kept before any callback is registered, so the destructor can find the set they sit on.
    mhAgentProperties = agent->GetAgentPropertiesHandle();
    properties->AddKeyCallback(EnablePathingKey(), CreateMethodCallback(this, this, &PathTo::SetEnablePathing));
    properties->AddKeyCallback(DistanceTraveledKey(), CreateMethodCallback(this, this, &PathTo::SetDistanceTraveled));
    properties->AddKeyCallback(MaxPathLengthKey(), CreateMethodCallback(this, this, &PathTo::SetMaxPathLength));
    properties->AddKeyCallback(WalkRadiusKey(), CreateMethodCallback(this, this, &PathTo::SetRadius));
    properties->AddKeyCallback(UseDirectionKey(), CreateMethodCallback(this, this, &PathTo::SetUseDir));
    // Must come last: it runs the callbacks registered above, which replaces the initial field
    // values with the agent's own.
    properties->CallAllCallbacks(this);
}

void MetaClassBuilder<PathTo>::Build(MetaClassDescription& description) {
    static MetaMemberDescription members[5];
    // The private handle makes the class not standard layout; GCC places its
    // members at fixed offsets all the same.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
    const ContainerMeta::MemberLayout layout[] = {
        {"mEnablePathing", META_MEMBER_OFFSET(PathTo, mEnablePathing), 0, GetMetaClassDescription<bool>()},
        {"mDistanceTraveled", META_MEMBER_OFFSET(PathTo, mDistanceTraveled), 0, GetMetaClassDescription<float>()},
        {"mMaxPathLength", META_MEMBER_OFFSET(PathTo, mMaxPathLength), 0, GetMetaClassDescription<float>()},
        {"mRadius", META_MEMBER_OFFSET(PathTo, mRadius), 0, GetMetaClassDescription<float>()},
        {"mUseDir", META_MEMBER_OFFSET(PathTo, mUseDir), 0, GetMetaClassDescription<Vector3>()},
    };
#pragma GCC diagnostic pop
    // A new mirrored field needs a row in the layout and a larger members array; changing just one
    // stops the build here.
    static_assert(std::size(layout) == std::size(members));
    ContainerMeta::AddMembers(description, members, layout, uint32_t(std::size(layout)));
}
