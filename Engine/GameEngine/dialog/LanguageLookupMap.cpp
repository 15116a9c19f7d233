/*
 * Registers the language lookup map and its dialog id sets with the meta system, so the engine can
 * handle them through descriptions of their fields. Each Build fills a layout table with names,
 * offsets and types and hands it to ContainerMeta::AddMembers; the map's entry refers to the array
 * of sets, whose elements the other Build describes.
 */
#include "GameEngine/dialog/LanguageLookupMap.h"

#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/dialog/Dlg.h"
#include "GameEngine/meta/MetaIntrinsics.h"
#include "GameEngine/meta/MetaMathTypes.h"

#include <cstddef>
#include <iterator>

// The header declares this instantiation extern, so its code has to be produced here.
template class DCArray<LanguageLookupMap::DlgIDSet>;

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
void MetaClassBuilder<LanguageLookupMap::DlgIDSet>::Build(MetaClassDescription& description) {
    using IDSet = LanguageLookupMap::DlgIDSet;
    static MetaMemberDescription members[3];
    const ContainerMeta::MemberLayout layout[] = {
        {"mIDRange", uint32_t(offsetof(IDSet, mIDRange)), 0, GetMetaClassDescription<TRange<uint32_t>>()},
        {"mAdditionalIDs", uint32_t(offsetof(IDSet, mAdditionalIDs)), 0, GetMetaClassDescription<Set<uint32_t>>()},
        {"mhDlg", uint32_t(offsetof(IDSet, mhDlg)), 0, GetMetaClassDescription<Handle<Dlg>>()},
    };
    // A row added without enlarging members stops the build.
    static_assert(std::size(layout) == std::size(members));
    ContainerMeta::AddMembers(description, members, layout, uint32_t(std::size(layout)));
}

void MetaClassBuilder<LanguageLookupMap>::Build(MetaClassDescription& description) {
    description.mpExt = LanguageLookupMap::kExtension;
    static MetaMemberDescription members[1];
    const ContainerMeta::MemberLayout layout[] = {
        {"mIDSets", uint32_t(offsetof(LanguageLookupMap, mIDSets)), 0,
         GetMetaClassDescription<DCArray<LanguageLookupMap::DlgIDSet>>()},
    };
    ContainerMeta::AddMembers(description, members, layout, uint32_t(std::size(layout)));
}
#pragma GCC diagnostic pop
