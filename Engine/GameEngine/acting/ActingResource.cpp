/*
 * Describes an acting resource to the meta system as its base class part, which carries the
 * overridden acting values, followed by the animation or chore reference.
 */
#include "GameEngine/acting/ActingResource.h"

#include "GameEngine/containers/ContainerMeta.h"

#include <cstddef>
#include <iterator>

MetaClassDescription* ActingResource::GetMetaClassDescription() const {
    return ::GetMetaClassDescription<ActingResource>();
}

const MetaObjectOperations* MetaClassBuilder<ActingResource>::GetObjectOperations() {
    using R = ActingResource;
    return &MetaDetail::ConcreteCastOps<R, &R::GetMetaClassDescription, &R::GetConcreteObject>::kTable;
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
void MetaClassBuilder<ActingResource>::Build(MetaClassDescription& description) {
    using R = ActingResource;
    // Two entries, for the base and mResource; mUsageFlags has no row, so its mark for the random
    // cycle stays out of the description.
    static MetaMemberDescription members[2];
    // Exists only to measure where the base sits inside the object; its values are not read here.
    const R probe;
    const ContainerMeta::MemberLayout layout[] = {
        {"Baseclass_ActingOverridablePropOwner",
         ContainerMeta::OffsetWithin(&probe, static_cast<const ActingOverridablePropOwner*>(&probe)),
         MemberFlag_BaseClass, GetMetaClassDescription<ActingOverridablePropOwner>()},
        {"mResource", META_MEMBER_OFFSET(R, mResource), 0, GetMetaClassDescription<AnimOrChore>()},
    };
    static_assert(std::size(layout) == std::size(members));
    ContainerMeta::AddMembers(description, members, layout, uint32_t(std::size(layout)));
}
#pragma GCC diagnostic pop
