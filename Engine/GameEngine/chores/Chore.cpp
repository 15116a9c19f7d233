#include "GameEngine/chores/Chore.h"

#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/meta/MetaOperations.h"

#include <cstddef>
#include <iterator>

int32_t Chore::GetLength(void* object, MetaClassDescription*, MetaMemberDescription*, void* outLength) {
    *static_cast<float*>(outLength) = static_cast<const Chore*>(object)->mLength;
    return eMetaOp_Succeed;
}

const Animation* Chore::FindAgentAnimation(Symbol agentName) const {
    for (const ChoreAgent& agent : mAgents) {
        if (agent.mAgentName == agentName)
            return agent.mpAnimation.get();
    }
    return nullptr;
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
void MetaClassBuilder<Chore>::Build(MetaClassDescription& description) {
    static MetaOperationDescription length{};
    static MetaMemberDescription members[3];
    const ContainerMeta::MemberLayout layout[] = {
        {"mName", META_MEMBER_OFFSET(Chore, mName), 0, GetMetaClassDescription<String>()},
        {"mFlags", META_MEMBER_OFFSET(Chore, mFlags), 0, GetMetaClassDescription<Flags>()},
        {"mLength", META_MEMBER_OFFSET(Chore, mLength), 0, GetMetaClassDescription<float>()},
    };
    static_assert(std::size(layout) == std::size(members));
    description.mpExt = Chore::kExtension;
    ContainerMeta::Install(description, length, eMetaOpChoreFloatQuery, &Chore::GetLength);
    ContainerMeta::AddMembers(description, members, layout, uint32_t(std::size(layout)));
}
#pragma GCC diagnostic pop

void MetaClassBuilder<Chore::EnumExtentsMode>::Build(MetaClassDescription& description) {
    static constexpr MetaNamedValue kNames[] = {
        {"eLangRes", Chore::EnumExtentsMode::eLangRes},
        {"eSpillout", Chore::EnumExtentsMode::eSpillout},
    };
    BuildEnumWrapperOf<Chore::EnumExtentsMode>(description, kNames);
}
