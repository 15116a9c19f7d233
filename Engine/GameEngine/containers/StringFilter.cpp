/*
 * Describes the two text records to the meta system: each Build fills one member description with
 * a name, an offset and the member type's own description, then adds it to the class.
 */
#include "GameEngine/containers/StringFilter.h"

#include "GameEngine/meta/MetaIntrinsics.h"

#include <cstddef>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
void MetaClassBuilder<StringFilter>::Build(MetaClassDescription& description) {
    // Static, so the address passed to AddMember stays valid after Build returns.
    static MetaMemberDescription member{};
    ContainerMeta::SetMember(member, "mFilterStrings", META_MEMBER_OFFSET(StringFilter, mFilterStrings), 0,
                             GetMetaClassDescription<Set<String>>());
    description.AddMember(&member);
}
#pragma GCC diagnostic pop

void MetaClassBuilder<FilterArea>::Build(MetaClassDescription& description) {
    static MetaMemberDescription member{};
    ContainerMeta::SetMember(member, "mText", META_MEMBER_OFFSET(FilterArea, mText), 0,
                             GetMetaClassDescription<String>());
    description.AddMember(&member);
}
