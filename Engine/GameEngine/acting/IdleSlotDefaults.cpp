/*
 * Supplies the settings an idle slot plays with and describes their types to the meta system.
 * Resolve takes each transition value and the priority from the first source that has it set,
 * using marker values to tell what is unset. The preferences are reached by a key built from the
 * slot's name, so name, key and lookup depend on each other. The Build functions register the
 * member layouts, together with the operations that differ from the generic ones, such as a style
 * that is stored through a second field.
 */
#include "GameEngine/acting/IdleSlotDefaults.h"

#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/meta/MetaIntrinsics.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/MetaStream.h"
#include "GameEngine/meta/ValueType.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/services/EnginePreferences.h"

#include <cstddef>
#include <iterator>
#include <string>

// The described member is mTransitionStyleDummy, so the real style is copied into it before the
// generic operation and back afterwards. Writing style 4 puts 4 in the stream and leaves the style
// at 4; reading a stored 2 sets the dummy to 2, which then becomes the style. Without the first
// copy a write would store a stale value, and without the second a read would not reach the style.
int32_t IdleTransitionSettings::Serialize(void* object, MetaClassDescription* description,
                                          MetaMemberDescription* member, void* stream) {
    auto* const settings = static_cast<IdleTransitionSettings*>(object);
    if (!settings)
        return eMetaOp_Fail;
    settings->mTransitionStyleDummy = settings->mTransitionStyle;
    const int32_t result = MetaOperation_Serialize(object, description, member, stream);
    settings->mTransitionStyle = settings->mTransitionStyleDummy;
    return result;
}

// Takes the real style, not the dummy, which is only brought up to date in Serialize and may lag
// behind a changed style. Both values go into the same record, and a failure on the style returns
// before the time is added.
int32_t IdleTransitionSettings::ComputeChecksum(void* object, MetaClassDescription*, MetaMemberDescription*,
                                                void* record) {
    auto* const settings = static_cast<IdleTransitionSettings*>(object);
    if (!settings || !record)
        return eMetaOp_Fail;
    const int32_t style = PerformMetaOperation(&settings->mTransitionStyle, GetMetaClassDescription<int32_t>(),
                                               nullptr, eMetaOpComputeChecksum, &MetaOperation_ComputeChecksum,
                                               record);
    if (style != eMetaOp_Succeed)
        return style;
    return PerformMetaOperation(&settings->mTransitionTime, GetMetaClassDescription<float>(), nullptr,
                                eMetaOpComputeChecksum, &MetaOperation_ComputeChecksum, record);
}

// Marks every value that Resolve looks up elsewhere; the friendly name is left as it is.
void IdleSlotDefaults::SetUnset() {
    for (IdleTransitionSettings* const settings : {&mTransitionInDefault, &mTransitionDefault, &mTransitionOutDefault}) {
        settings->mTransitionTime = IdleTransitionSettings::kUnsetTime;
        settings->mTransitionStyle = IdleTransitionSettings::kUnsetStyle;
    }
    mBasePriority = kUnsetPriority;
}

namespace {

// The first of the values that is not its unset marker, else the default.
template <class T>
T FirstSet(T own, const T* preferred, T unset, T fallback) {
    // The match with the marker is exact, so a setting that happens to equal it counts as unset.
    // With the own priority unset and -998 in the preferences the result is -998; with no
    // preferences, or the marker there too, it is the fallback.
    if (own != unset)
        return own;
    if (preferred && *preferred != unset)
        return *preferred;
    return fallback;
}

// Time and style are resolved apart, so the preferences may set one and leave the other to the
// built-in default.
IdleTransitionSettings ResolveTransition(const IdleTransitionSettings& own, const IdleTransitionSettings* preferred) {
    using S = IdleTransitionSettings;
    IdleTransitionSettings resolved;
    resolved.mTransitionTime = FirstSet(own.mTransitionTime, preferred ? &preferred->mTransitionTime : nullptr,
                                        S::kUnsetTime, S::kDefaultTime);
    resolved.mTransitionStyle = FirstSet(own.mTransitionStyle, preferred ? &preferred->mTransitionStyle : nullptr,
                                         S::kUnsetStyle, S::kDefaultStyle);
    return resolved;
}

} // namespace

IdleSlotDefaults IdleSlotDefaults::Resolve(const IdleSlotDefaults& own, int32_t slotKind) {
    // May be null, for a slot without a key or before there are preferences; each value then comes
    // from the own settings or the built-in defaults.
    const IdleSlotDefaults* const preferred = GetIdleSlotDefaults(slotKind);
    IdleSlotDefaults resolved;
    resolved.mTransitionInDefault =
        ResolveTransition(own.mTransitionInDefault, preferred ? &preferred->mTransitionInDefault : nullptr);
    resolved.mTransitionDefault =
        ResolveTransition(own.mTransitionDefault, preferred ? &preferred->mTransitionDefault : nullptr);
    resolved.mTransitionOutDefault =
        ResolveTransition(own.mTransitionOutDefault, preferred ? &preferred->mTransitionOutDefault : nullptr);
    resolved.mBasePriority = FirstSet(own.mBasePriority, preferred ? &preferred->mBasePriority : nullptr,
                                      kUnsetPriority, kDefaultPriority);
    // The name is not looked up: it stays the one in the own settings, whatever the preferences
    // hold.
    resolved.mSlotFriendlyName = own.mSlotFriendlyName;
    return resolved;
}

// The text becomes part of the preferences key, so changing it would cut slots off from settings
// already stored. The number shown is one less than the kind: an in-range 5 gives "Idle Slot 4".
std::string GetIdleSlotName(int32_t slotKind) {
    if (slotKind == IdleSlotDefaults::kBackgroundSlot)
        return "Background Slot";
    if (slotKind < IdleSlotDefaults::kBackgroundSlot || slotKind > IdleSlotDefaults::kLastIdleSlot)
        return std::string();
    return "Idle Slot " + std::to_string(slotKind - 1);
}

Symbol GetIdleSlotDefaultsKey(int32_t slotKind) {
    const std::string name = GetIdleSlotName(slotKind);
    // A kind out of range must not turn into a key made of the prefix alone; the empty Symbol
    // tells GetIdleSlotDefaults not to search.
    if (name.empty())
        return Symbol();
    return Symbol((IdleSlotDefaults::kKeyPrefix + name).c_str());
}

const IdleSlotDefaults* GetIdleSlotDefaults(int32_t slotKind) {
    const Symbol key = GetIdleSlotDefaultsKey(slotKind);
    PropertySet* const preferences = GetPreferences();
    if (key.IsEmpty() || !preferences)
        return nullptr;
    return preferences->FindKeyValueAs<IdleSlotDefaults>(key);
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
void MetaClassBuilder<IdleTransitionSettings>::Build(MetaClassDescription& description) {
    using S = IdleTransitionSettings;
    MarkValueType(description);
    // Static, so that what is installed below stays in place after Build returns.
    static MetaOperationDescription operations[3];
    static MetaMemberDescription members[2];
    // The style is described by its dummy to match Serialize. With mTransitionStyle listed
    // instead, Serialize would overwrite each style just read with the old one saved in the dummy.
    const ContainerMeta::MemberLayout layout[] = {
        {"mTransitionTime", uint32_t(offsetof(S, mTransitionTime)), 0, GetMetaClassDescription<float>()},
        {"mTransitionStyleDummy", uint32_t(offsetof(S, mTransitionStyleDummy)), 0, GetMetaClassDescription<int32_t>()},
    };
    // A row added without enlarging the array fails the build here instead of running past its
    // end.
    static_assert(std::size(layout) == std::size(members));
    ContainerMeta::Install(description, operations[0], eMetaOpSerialize, &S::Serialize);
    ContainerMeta::Install(description, operations[1], eMetaOpComputeChecksum, &S::ComputeChecksum);
    ContainerMeta::Install(description, operations[2], eMetaOpFour, &MetaOpReturnSuccess);
    ContainerMeta::AddMembers(description, members, layout, uint32_t(std::size(layout)));
}

void MetaClassBuilder<IdleSlotDefaults>::Build(MetaClassDescription& description) {
    using D = IdleSlotDefaults;
    MarkValueType(description);
    static MetaOperationDescription operations[2];
    static MetaMemberDescription members[5];
    MetaClassDescription* const transition = GetMetaClassDescription<IdleTransitionSettings>();
    const ContainerMeta::MemberLayout layout[] = {
        {"mTransitionInDefault", uint32_t(offsetof(D, mTransitionInDefault)), 0, transition},
        {"mTransitionDefault", uint32_t(offsetof(D, mTransitionDefault)), 0, transition},
        {"mTransitionOutDefault", uint32_t(offsetof(D, mTransitionOutDefault)), 0, transition},
        {"mBasePriority", uint32_t(offsetof(D, mBasePriority)), 0, GetMetaClassDescription<int32_t>()},
        {"mSlotFriendlyName", uint32_t(offsetof(D, mSlotFriendlyName)), 0, GetMetaClassDescription<Symbol>()},
    };
    static_assert(std::size(layout) == std::size(members));
    // Script references change no count on the value, which lives inside its property set;
    // IdleGetSlotDefaults keeps that set loaded through an owner handle.
    ContainerMeta::Install(description, operations[0], eMetaOpAddScriptReference, &MetaOpReturnSuccess);
    ContainerMeta::Install(description, operations[1], eMetaOpRemoveScriptReference, &MetaOpReturnSuccess);
    ContainerMeta::AddMembers(description, members, layout, uint32_t(std::size(layout)));
}
#pragma GCC diagnostic pop
