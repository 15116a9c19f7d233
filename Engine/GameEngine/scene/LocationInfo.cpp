#include "GameEngine/scene/LocationInfo.h"

#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/meta/MetaMathTypes.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/render/core/Node.h"
#include "GameEngine/scene/Agent.h"

#include <cstddef>

Ptr<Node> LocationInfo::GetNode() const {
    if (mAttachmentAgent.empty())
        return nullptr;
    const Ptr<Agent> agent = Agent::FindAgent(Symbol(mAttachmentAgent));
    if (!agent)
        return nullptr;
    // The agent's own node, or a bone of it; a bone the agent lacks (gone
    // with its skeleton) leaves the attachment on the agent's node.
    if (mAttachmentNode.IsEmpty() || mAttachmentNode == agent->GetNameSymbol())
        return agent->GetNode();
    const Ptr<Node> bone = agent->FindBoneNode(mAttachmentNode);
    return bone ? bone : Ptr<Node>(agent->GetNode());
}

Transform LocationInfo::GetWorldTransform() const {
    const Ptr<Node> node = GetNode();
    if (!node)
        return mInitialLocalTransform;
    return node->GetGlobalTransform() * mInitialLocalTransform;
}

bool GetKeyLocationInfo(PropertySet& props, Symbol key, LocationInfo& out, bool bSearchParents) {
    const LocationInfo* const held = props.FindKeyValueAs<LocationInfo>(key, bSearchParents ? 1 : 0);
    if (!held)
        return false;
    out = *held;
    return true;
}

// Read by the code that attaches agents; the stored form does not see it.
constexpr uint32_t kAttachmentAgentFlag = 0x1000;

void MetaClassBuilder<LocationInfo>::Build(MetaClassDescription& description) {
    MarkValueType(description);
    static MetaMemberDescription agent{}, node{}, transform{};
    ContainerMeta::SetMember(agent, "mAttachmentAgent", uint32_t(offsetof(LocationInfo, mAttachmentAgent)),
                             kAttachmentAgentFlag,
                             GetMetaClassDescription<String>());
    ContainerMeta::SetMember(node, "mAttachmentNode", uint32_t(offsetof(LocationInfo, mAttachmentNode)), 0,
                             GetMetaClassDescription<Symbol>());
    ContainerMeta::SetMember(transform, "mInitialLocalTransform",
                             uint32_t(offsetof(LocationInfo, mInitialLocalTransform)), 0,
                             GetMetaClassDescription<Transform>());
    for (MetaMemberDescription* member : {&agent, &node, &transform})
        description.AddMember(member);
}
