/*
 * Describes the saved-game record and its per-agent entries to the meta system, listing the name,
 * offset and type of the fields that belong in a save.
 */
#include "GameEngine/scene/SaveGame.h"

#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/meta/MetaIntrinsics.h"
#include "GameEngine/meta/MetaMathTypes.h"

#include <cstddef>
#include <iterator>

// Pairs with the extern template declaration in the header: the array's code is generated here
// once, and other sources that include the header link to it.
template class DCArray<SaveGame::AgentInfo>;

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
void SaveGame::AgentInfo::BuildMetaClassDescription(MetaClassDescription& description) {
    // Static storage lets the member descriptions outlive this call.
    static MetaMemberDescription members[6];
    MetaClassDescription* const symbol = GetMetaClassDescription<Symbol>();
    const ContainerMeta::MemberLayout layout[] = {
        {"mAgentName", META_MEMBER_OFFSET(AgentInfo, mAgentName), 0, symbol},
        {"mPosition", META_MEMBER_OFFSET(AgentInfo, mPosition), 0, GetMetaClassDescription<Vector3>()},
        {"mQuaternion", META_MEMBER_OFFSET(AgentInfo, mQuaternion), 0, GetMetaClassDescription<Quaternion>()},
        {"mbAttached", META_MEMBER_OFFSET(AgentInfo, mbAttached), 0, GetMetaClassDescription<bool>()},
        {"mAttachedToAgent", META_MEMBER_OFFSET(AgentInfo, mAttachedToAgent), 0, symbol},
        {"mAttachedToNode", META_MEMBER_OFFSET(AgentInfo, mAttachedToNode), 0, symbol},
    };
    // Ties the table to the array size at compile time. A new field needs a row as well as a
    // larger array; a field added to the struct alone still compiles but is not described.
    static_assert(std::size(layout) == std::size(members));
    ContainerMeta::AddMembers(description, members, layout, uint32_t(std::size(layout)));
}

void SaveGame::BuildMetaClassDescription(MetaClassDescription& description) {
    static MetaMemberDescription members[4];
    MetaClassDescription* const names = GetMetaClassDescription<Set<Symbol>>();
    // The value "save" matches the ending of kRecordName, the name under which the record is
    // stored in a bundle.
    description.mpExt = kExtension;
    const ContainerMeta::MemberLayout layout[] = {
        {"mLuaDoFile", META_MEMBER_OFFSET(SaveGame, mLuaDoFile), 0, GetMetaClassDescription<String>()},
        {"mAgentInfo", META_MEMBER_OFFSET(SaveGame, mAgentInfo), 0, GetMetaClassDescription<DCArray<AgentInfo>>()},
        {"mRuntimePropNames", META_MEMBER_OFFSET(SaveGame, mRuntimePropNames), 0, names},
        {"mEnabledDynamicSets", META_MEMBER_OFFSET(SaveGame, mEnabledDynamicSets), 0, names},
    };
    static_assert(std::size(layout) == std::size(members));
    ContainerMeta::AddMembers(description, members, layout, uint32_t(std::size(layout)));
}
#pragma GCC diagnostic pop
