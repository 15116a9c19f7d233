#include "GameEngine/animation/values/LocationInfo.h"

#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/meta/MetaMathTypes.h"
#include "GameEngine/meta/ValueType.h"

#include <cstddef>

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
