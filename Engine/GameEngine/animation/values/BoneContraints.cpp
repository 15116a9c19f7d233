/*
 * Gives a new record its axis ranges and describes its three members to the meta system, with
 * names for the bone type's values.
 */
#include "GameEngine/animation/values/BoneContraints.h"

#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/meta/MetaMathTypes.h"
#include "GameEngine/meta/MetaValueTypes.h"
#include "GameEngine/meta/ValueType.h"

#include <cstddef>
#include <iterator>

BoneContraints::BoneContraints() {
    // Each axis runs from -3.1415927 to 3.1415927, a width of about 6.2832 radians.
    for (TRange<float>& range : mAxisRange)
        range = {-kHalfTurn, kHalfTurn};
}

namespace {

constexpr MetaNamedValue kBoneTypeNames[] = {
    {"eBoneType_Hinge", BoneContraints::eBoneType_Hinge},
    {"eBoneType_Ball", BoneContraints::eBoneType_Ball},
};

} // namespace

void MetaClassBuilder<BoneContraints>::Build(MetaClassDescription& description) {
    static MetaMemberDescription members[3];
    // Sized from the name table, so a new name gets its record; static because the member
    // description keeps the linked list.
    static MetaEnumDescription boneTypes[std::size(kBoneTypeNames)];
    // mBoneType has to stay first, since the enum names are attached to members[0] below.
    const ContainerMeta::MemberLayout layout[] = {
        {"mBoneType", uint32_t(offsetof(BoneContraints, mBoneType)), MemberFlag_EnumIntType,
         GetMetaClassDescription<int32_t>()},
        {"mHingeAxis", uint32_t(offsetof(BoneContraints, mHingeAxis)), 0, GetMetaClassDescription<Vector3>()},
        {"mAxisRange", uint32_t(offsetof(BoneContraints, mAxisRange)), 0,
         GetMetaClassDescription<SArray<TRange<float>, 3>>()},
    };
    static_assert(std::size(layout) == std::size(members));
    MarkValueType(description);
    ContainerMeta::AddMembers(description, members, layout, uint32_t(std::size(layout)));
    // Listed newest first: the ball joint, then the hinge.
    members[0].mpNamedValues = LinkNamedValues(boneTypes, kBoneTypeNames);
}
