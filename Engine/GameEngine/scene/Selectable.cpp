#include "GameEngine/scene/Selectable.h"

#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/containers/Function.h"
#include "GameEngine/meta/MetaIntrinsics.h"
#include "GameEngine/meta/MetaMathTypes.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/render/core/Node.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/AgentModules.h"

#include <algorithm>
#include <cstddef>
#include <iterator>

namespace {

Symbol ExtentsMinKey() {
    static const Symbol key("Extents Min");
    return key;
}

Symbol ExtentsMaxKey() {
    static const Symbol key("Extents Max");
    return key;
}

Symbol GameSelectableKey() {
    static const Symbol key("Game Selectable");
    return key;
}

} // namespace

Selectable::~Selectable() {
    if (mhAgentProperties.IsLoaded())
        mhAgentProperties.Get()->RemoveCallbacksOf(this, Symbol());
}

void Selectable::AttachToAgent(const Ptr<Agent>& agent, const Handle<PropertySet>& module) {
    void* const object = AgentModules::CreateModuleObject(agent, module, GetMetaClassDescription<Selectable>());
    if (object)
        static_cast<Selectable*>(object)->SetAgent(agent);
}

Selectable* Selectable::FindForAgent(const Agent* agent) {
    return static_cast<Selectable*>(AgentModules::FindModuleObject(agent, GetMetaClassDescription<Selectable>()));
}

void Selectable::SetAgent(const Ptr<Agent>& agent) {
    mpAgent = agent;
    PropertySet* const properties = agent ? agent->GetAgentProperties() : nullptr;
    if (!properties)
        return;
    mhAgentProperties = properties->GetHandle();
    properties->AddKeyCallback(ExtentsMinKey(), CreateMethodCallback(this, this, &Selectable::SetExtentsMin));
    properties->AddKeyCallback(ExtentsMaxKey(), CreateMethodCallback(this, this, &Selectable::SetExtentsMax));
    properties->AddKeyCallback(GameSelectableKey(), CreateMethodCallback(this, this, &Selectable::SetGameSelectable));
    properties->CallAllCallbacks(this);
    // Only the box taken at attachment is kept valid; later key changes are
    // stored as they come.
    Vector3& upper = mBoundingBox.mMax;
    const Vector3& lower = mBoundingBox.mMin;
    upper = Vector3(std::max(upper.x, lower.x + kMinimumExtent), std::max(upper.y, lower.y + kMinimumExtent),
                    std::max(upper.z, lower.z + kMinimumExtent));
}

void MetaClassBuilder<Selectable>::Build(MetaClassDescription& description) {
    // mBoundingBox joins the members once the box type is described.
    static MetaMemberDescription members[2];
    const ContainerMeta::MemberLayout layout[] = {
        {"mbGameSelectable", META_MEMBER_OFFSET(Selectable, mbGameSelectable), 0, GetMetaClassDescription<bool>()},
        {"mSelectionOrder", META_MEMBER_OFFSET(Selectable, mSelectionOrder), 0, GetMetaClassDescription<int32_t>()},
    };
    static_assert(std::size(layout) == std::size(members));
    ContainerMeta::AddMembers(description, members, layout, uint32_t(std::size(layout)));
}
