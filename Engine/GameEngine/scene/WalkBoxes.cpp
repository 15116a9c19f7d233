#include "GameEngine/scene/WalkBoxes.h"

#include "GameEngine/containers/ContainerMeta.h"

#include <cstddef>
#include <iterator>

void MetaClassBuilder<WalkBoxes::Edge>::Build(MetaClassDescription& description) {
    using Edge = WalkBoxes::Edge;
    static MetaMemberDescription members[6];
    MetaClassDescription* const int32Type = GetMetaClassDescription<int32_t>();
    const ContainerMeta::MemberLayout layout[] = {
        {"mV1", uint32_t(offsetof(Edge, mV1)), 0, int32Type},
        {"mV2", uint32_t(offsetof(Edge, mV2)), 0, int32Type},
        {"mEdgeDest", uint32_t(offsetof(Edge, mEdgeDest)), 0, int32Type},
        {"mEdgeDestEdge", uint32_t(offsetof(Edge, mEdgeDestEdge)), 0, int32Type},
        {"mEdgeDir", uint32_t(offsetof(Edge, mEdgeDir)), 0, int32Type},
        {"mMaxRadius", uint32_t(offsetof(Edge, mMaxRadius)), 0, GetMetaClassDescription<float>()},
    };
    static_assert(std::size(layout) == std::size(members));
    ContainerMeta::AddMembers(description, members, layout, uint32_t(std::size(layout)));
}

template struct SArrayMeta<WalkBoxes::Edge, 3>;
