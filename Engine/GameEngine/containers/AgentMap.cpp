/*
 * Describes the agent map and its entries to the meta system, so generic code can find their
 * members by name, type and byte offset. The map's description holds a single member, the
 * container that keys entries by String, and the entry's description lists two text members and
 * three sets of names.
 */
#include "GameEngine/containers/AgentMap.h"

#include "GameEngine/meta/MetaIntrinsics.h"

#include <cstddef>
#include <iterator>

ENGINE_MAP_CLASSES(, String, AgentMap::AgentMapEntry, std::less<String>)
template struct MapMeta<String, AgentMap::AgentMapEntry, std::less<String>>;

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
void AgentMap::AgentMapEntry::BuildMetaClassDescription(MetaClassDescription& description) {
    // AddMember is handed the address of each record, so the records are static and outlive the
    // call.
    static MetaMemberDescription members[5];
    MetaClassDescription* const text = GetMetaClassDescription<String>();
    MetaClassDescription* const names = GetMetaClassDescription<Set<String>>();
    const struct {
        const char* name;
        uint32_t offset;
        MetaClassDescription* type;
    } layout[] = {
        {"mzName", META_MEMBER_OFFSET(AgentMapEntry, mzName), text},
        {"mzActor", META_MEMBER_OFFSET(AgentMapEntry, mzActor), text},
        {"mazModels", META_MEMBER_OFFSET(AgentMapEntry, mazModels), names},
        {"mazGuides", META_MEMBER_OFFSET(AgentMapEntry, mazGuides), names},
        {"mazStyleIdles", META_MEMBER_OFFSET(AgentMapEntry, mazStyleIdles), names},
    };
    // A row added to the table without enlarging `members` stops the build here instead of writing
    // past the array in the loop.
    static_assert(std::size(layout) == std::size(members));
    for (size_t i = 0; i < std::size(layout); ++i) {
        ContainerMeta::SetMember(members[i], layout[i].name, layout[i].offset, 0, layout[i].type);
        description.AddMember(&members[i]);
    }
}

void AgentMap::BuildMetaClassDescription(MetaClassDescription& description) {
    static MetaMemberDescription agents{};
    description.mpExt = kExtension;
    ContainerMeta::SetMember(agents, "maAgents", META_MEMBER_OFFSET(AgentMap, maAgents), 0,
                             GetMetaClassDescription<AgentEntryMap>());
    description.AddMember(&agents);
}
#pragma GCC diagnostic pop
