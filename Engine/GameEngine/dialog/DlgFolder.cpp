#include "GameEngine/dialog/DlgFolder.h"

#include "GameEngine/containers/ContainerMeta.h"

#include <iterator>

MetaClassDescription* DlgFolder::GetTaskOwnerDescription() const { return ::GetMetaClassDescription<DlgFolder>(); }

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
void MetaClassBuilder<DlgFolder>::Build(MetaClassDescription& description) {
    static MetaMemberDescription members[4];
    description.mFlags |= kDlgDescriptionFlags;
    const ContainerMeta::MemberLayout layout[] = {
        {"Baseclass_DlgObjIDOwner", BaseOffset<DlgFolder, DlgObjIDOwner>(), MemberFlag_BaseClass | MemberFlag_Tagged,
         GetMetaClassDescription<DlgObjIDOwner>()},
        {"Baseclass_TaskOwner", BaseOffset<DlgFolder, TaskOwner>(), MemberFlag_BaseClass,
         GetMetaClassDescription<TaskOwner>()},
        {"mName", uint32_t(offsetof(DlgFolder, mName)), 0, GetMetaClassDescription<Symbol>()},
        {"mProdReportProps", uint32_t(offsetof(DlgFolder, mProdReportProps)), 0,
         GetMetaClassDescription<PropertySet>()},
    };
    static_assert(std::size(layout) == std::size(members));
    ContainerMeta::AddMembers(description, members, layout, uint32_t(std::size(layout)));
}
#pragma GCC diagnostic pop
