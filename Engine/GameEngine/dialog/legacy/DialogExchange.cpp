#include "GameEngine/dialog/legacy/DialogExchange.h"

#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/meta/MetaIntrinsics.h"

#include <cstddef>
#include <iterator>

template class DArray<DialogExchange::ExchangeElem>;
template struct DArrayMeta<DialogExchange::ExchangeElem>;

void MetaClassBuilder<DialogExchange::ExchangeElem>::Build(MetaClassDescription& description) {
    using ExchangeElem = DialogExchange::ExchangeElem;
    static MetaMemberDescription members[2];
    const ContainerMeta::MemberLayout layout[] = {
        {"mID", uint32_t(offsetof(ExchangeElem, mID)), 0, GetMetaClassDescription<int32_t>()},
        {"mType", uint32_t(offsetof(ExchangeElem, mType)), MemberFlag_EnumIntType, GetMetaClassDescription<int32_t>()},
    };
    static_assert(std::size(layout) == std::size(members));
    ContainerMeta::AddMembers(description, members, layout, uint32_t(std::size(layout)));
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
void MetaClassBuilder<DialogExchange>::Build(MetaClassDescription& description) {
    static MetaMemberDescription elems{};
    ContainerMeta::SetMember(elems, "mElems", uint32_t(offsetof(DialogExchange, mElems)), 0,
                             GetMetaClassDescription<DArray<DialogExchange::ExchangeElem>>());
    description.AddMember(&elems);
}
#pragma GCC diagnostic pop
