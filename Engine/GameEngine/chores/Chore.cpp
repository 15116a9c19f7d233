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
    const int32_t index = GetAgentIndex(agentName);
    return index < 0 ? nullptr : mAgents[size_t(index)].mpAnimation.get();
}

Chore::ChoreAgent* Chore::GetAgent(int32_t index) {
    return index >= 0 && index < GetNumAgents() ? &mAgents[size_t(index)] : nullptr;
}

int32_t Chore::GetAgentIndex(Symbol agentName) const {
    for (size_t i = 0; i < mAgents.size(); ++i) {
        if (Symbol(mAgents[i].mAgentName) == agentName)
            return int32_t(i);
    }
    return -1;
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
