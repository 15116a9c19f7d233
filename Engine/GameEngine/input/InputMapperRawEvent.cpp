/*
 * Describes the stored members of a raw event to the meta system and instantiates the
 * mapper-pointer array templates that the header declares extern.
 */
#include "GameEngine/input/InputMapperRawEvent.h"

#include <cstddef>
#include <iterator>

template class DArray<InputMapper*>;
template struct DArrayMeta<InputMapper*>;

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
// GCC warns about offsetof in types that are not standard layout, so that warning is off around
// this function.
void MetaClassBuilder<InputMapper::RawEvent>::Build(MetaClassDescription& description) {
    using RawEvent = InputMapper::RawEvent;
    static MetaMemberDescription members[6];
    // mpWeakRef has no row here, which keeps it out of the description.
    const ContainerMeta::MemberLayout layout[] = {
        {"mKey", uint32_t(offsetof(RawEvent, mKey)), MemberFlag_EnumIntType, GetMetaClassDescription<int32_t>()},
        {"mType", uint32_t(offsetof(RawEvent, mType)), MemberFlag_EnumIntType, GetMetaClassDescription<int32_t>()},
        {"mX", uint32_t(offsetof(RawEvent, mX)), 0, GetMetaClassDescription<float>()},
        {"mY", uint32_t(offsetof(RawEvent, mY)), 0, GetMetaClassDescription<float>()},
        {"mController", uint32_t(offsetof(RawEvent, mController)), 0, GetMetaClassDescription<int32_t>()},
        {"mIMAPFilter", uint32_t(offsetof(RawEvent, mIMAPFilter)), 0,
         GetMetaClassDescription<DArray<InputMapper*>>()},
    };
    // A row added without enlarging members stops the build here.
    static_assert(std::size(layout) == std::size(members));
    ContainerMeta::AddMembers(description, members, layout, uint32_t(std::size(layout)));
}
#pragma GCC diagnostic pop
