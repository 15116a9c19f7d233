#include "GameEngine/acting/AgentMap.h"

#include "GameEngine/meta/MetaIntrinsics.h"

#include <cstddef>
#include <iterator>

ENGINE_MAP_CLASSES(, String, AgentMap::AgentMapEntry, std::less<String>)
template struct MapMeta<String, AgentMap::AgentMapEntry, std::less<String>>;

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
void AgentMap::AgentMapEntry::BuildMetaClassDescription(MetaClassDescription& description) {
    static MetaMemberDescription members[5];
    MetaClassDescription* const text = GetMetaClassDescription<String>();
    MetaClassDescription* const names = GetMetaClassDescription<Set<String>>();
    const ContainerMeta::MemberLayout layout[] = {
        {"mzName", META_MEMBER_OFFSET(AgentMapEntry, mzName), 0, text},
        {"mzActor", META_MEMBER_OFFSET(AgentMapEntry, mzActor), 0, text},
        {"mazModels", META_MEMBER_OFFSET(AgentMapEntry, mazModels), 0, names},
        {"mazGuides", META_MEMBER_OFFSET(AgentMapEntry, mazGuides), 0, names},
        {"mazStyleIdles", META_MEMBER_OFFSET(AgentMapEntry, mazStyleIdles), 0, names},
    };
    static_assert(std::size(layout) == std::size(members));
    ContainerMeta::AddMembers(description, members, layout, uint32_t(std::size(layout)));
}

void AgentMap::BuildMetaClassDescription(MetaClassDescription& description) {
    static MetaMemberDescription agents{};
    description.mpExt = kExtension;
    ContainerMeta::SetMember(agents, "maAgents", META_MEMBER_OFFSET(AgentMap, maAgents), 0,
                             GetMetaClassDescription<AgentEntryMap>());
    description.AddMember(&agents);
}
#pragma GCC diagnostic pop
