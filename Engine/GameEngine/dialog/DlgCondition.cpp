/*
 * Gives each kind of dialog condition its meta description and makes its run-time instance. A
 * condition holds only authored data; CreateInstance hands the condition to a new instance of the
 * matching class, which keeps the changing state. The Build functions form a chain: the base
 * describes its identifier, and each kind adds the base as its first member, then its own fields.
 */
#include "GameEngine/dialog/DlgCondition.h"

#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/dialog/DlgConditionInstance.h"
#include "GameEngine/dialog/DlgNodeKindsMeta.h"
#include "GameEngine/meta/MetaIntrinsics.h"
#include "GameEngine/meta/MetaValueTypes.h"

#include <cstddef>
#include <iterator>

// The leading :: is required: inside the class the plain name finds this member function, which
// hides the free template.
MetaClassDescription* DlgConditionRule::GetMetaClassDescription() const {
    return ::GetMetaClassDescription<DlgConditionRule>();
}

MetaClassDescription* DlgConditionTime::GetMetaClassDescription() const {
    return ::GetMetaClassDescription<DlgConditionTime>();
}

MetaClassDescription* DlgConditionInput::GetMetaClassDescription() const {
    return ::GetMetaClassDescription<DlgConditionInput>();
}

// The instance is given this condition but does not own it. The caller owns the instance, and the
// two may end in either order.
std::unique_ptr<DlgConditionInstance> DlgConditionRule::CreateInstance() {
    return std::make_unique<DlgConditionInstanceRule>(this);
}

std::unique_ptr<DlgConditionInstance> DlgConditionTime::CreateInstance() {
    return std::make_unique<DlgConditionInstanceTime>(this);
}

std::unique_ptr<DlgConditionInstance> DlgConditionInput::CreateInstance() {
    return std::make_unique<DlgConditionInstanceInput>(this);
}

namespace {

// The base's offset is worked out separately for each kind T. Member is the caller's static
// record, since the description is given its address; a separate one is needed per kind.
template <class T>
void AddConditionBase(MetaClassDescription& description, MetaMemberDescription& member) {
    ContainerMeta::SetMember(member, "Baseclass_DlgCondition", BaseOffset<T, DlgCondition>(), MemberFlag_BaseClass,
                             GetMetaClassDescription<DlgCondition>());
    description.AddMember(&member);
}

} // namespace

void MetaClassBuilder<DlgCondition>::Build(MetaClassDescription& description) {
    static MetaMemberDescription owner{};
    // Set for the base alone; the Build functions of the kinds below leave the flags as they are.
    description.mFlags |= kDlgDescriptionFlags;
    // Only the identifier base is described. WeakPointerID, the other base, has no entry, which
    // fits a copy starting without followers.
    ContainerMeta::SetMember(owner, "Baseclass_DlgObjIDOwner", BaseOffset<DlgCondition, DlgObjIDOwner>(),
                             MemberFlag_BaseClass | MemberFlag_Tagged, GetMetaClassDescription<DlgObjIDOwner>());
    description.AddMember(&owner);
}

// Made only as one of its kinds; deleted through its virtual destructor.
const MetaObjectOperations* MetaClassBuilder<DlgCondition>::GetObjectOperations() {
    return DlgKindOperations<DlgCondition>();
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
void MetaClassBuilder<DlgConditionRule>::Build(MetaClassDescription& description) {
    static MetaMemberDescription base{};
    static MetaMemberDescription rule{};
    // Called before the kind's own fields are added, so the base comes first in the description.
    AddConditionBase<DlgConditionRule>(description, base);
    ContainerMeta::SetMember(rule, "mRule", uint32_t(offsetof(DlgConditionRule, mRule)), 0,
                             GetMetaClassDescription<Rule>());
    description.AddMember(&rule);
}

void MetaClassBuilder<DlgConditionTime>::Build(MetaClassDescription& description) {
    static constexpr MetaNamedValue kDurations[] = {
        {"eTimed", DlgConditionTime::eTimed},
        {"eIndefinitely", DlgConditionTime::eIndefinitely},
    };
    static MetaEnumDescription durationNames[std::size(kDurations)];
    static MetaMemberDescription base{};
    static MetaMemberDescription members[2];
    AddConditionBase<DlgConditionTime>(description, base);
    // mDurationClass is listed first although the class declares mSeconds first. The offsets come
    // from offsetof, so the two orders are independent, but changing this one changes the order of
    // the description.
    const ContainerMeta::MemberLayout layout[] = {
        {"mDurationClass", uint32_t(offsetof(DlgConditionTime, mDurationClass)), MemberFlag_EnumIntType,
         GetMetaClassDescription<int32_t>()},
        {"mSeconds", uint32_t(offsetof(DlgConditionTime, mSeconds)), 0, GetMetaClassDescription<float>()},
    };
    static_assert(std::size(layout) == std::size(members));
    ContainerMeta::AddMembers(description, members, layout, uint32_t(std::size(layout)));
    // Index 0 must remain mDurationClass, because the value names are attached by position. This
    // follows AddMembers, which fills the same records.
    members[0].mpNamedValues = LinkNamedValues(durationNames, kDurations);
}

// An input has no fields of its own to describe; whether it is selected is run-time state kept
// beside its instance.
void MetaClassBuilder<DlgConditionInput>::Build(MetaClassDescription& description) {
    static MetaMemberDescription base{};
    AddConditionBase<DlgConditionInput>(description, base);
}
#pragma GCC diagnostic pop

// The functions differ only in the type, and the macro is undefined after its last use. A new kind
// needs a line here as well as its builder declaration in the header.
#define ENGINE_DLG_CONDITION_OPERATIONS(Type)                                                    \
    const MetaObjectOperations* MetaClassBuilder<Type>::GetObjectOperations() {                  \
        return DlgKindOperations<Type>();                                                       \
    }
ENGINE_DLG_CONDITION_OPERATIONS(DlgConditionRule)
ENGINE_DLG_CONDITION_OPERATIONS(DlgConditionTime)
ENGINE_DLG_CONDITION_OPERATIONS(DlgConditionInput)
#undef ENGINE_DLG_CONDITION_OPERATIONS
