/*
 * Works out how long a change of idle takes, and describes the group, its transition records and
 * its transition kind to the meta system. A time is settled in layers: a group's override, then
 * the preference, then a built-in constant, with the two-group lookup choosing which group
 * answers. The Build functions fill static member tables from the class layout, so a field added
 * to the class stays undescribed until it gets a row here.
 */
#include "GameEngine/acting/ActingPaletteGroup.h"

#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/services/EnginePreferences.h"

#include <cstddef>
#include <iterator>

template struct ListMeta<ActingPaletteGroup::ActingPaletteTransition>;

MetaClassDescription* ActingPaletteGroup::GetMetaClassDescription() const {
    // The leading :: is needed: inside this method the plain name finds the method itself, which
    // hides the global template.
    return ::GetMetaClassDescription<ActingPaletteGroup>();
}

float ActingPaletteGroup::GetDefaultIdleTransitionTime() {
    float time = 0.5f;
    // Without a preference set the lookup is skipped and 0.5 is returned.
    if (PropertySet* const preferences = GetPreferences())
        preferences->GetKeyValue<float>(Symbol("Style Idle Transition Time"), time);
    return time;
}

float ActingPaletteGroup::GetIdleTransitionTime(bool* pbDefault) const {
    // Only the sign decides, so an override of 0 is a real time of zero seconds, while -1 falls
    // through to the default.
    const bool bDefault = mIdleTransitionTimeOverride < 0.0f;
    if (pbDefault)
        *pbDefault = bDefault;
    return bDefault ? GetDefaultIdleTransitionTime() : mIdleTransitionTimeOverride;
}

float ActingPaletteGroup::GetTransitionTimeBetween(const ActingPaletteGroup* outgoing,
                                                   const ActingPaletteGroup* incoming) {
    // With outgoing at 0.8 and incoming at 0.3 this returns 0.3; with incoming at -1 it is passed
    // over and 0.8 is returned below. Without an outgoing group the incoming one answers even at
    // -1, which gives the default.
    if (incoming && (!outgoing || incoming->mIdleTransitionTimeOverride >= 0.0f))
        return incoming->GetIdleTransitionTime();
    // Reached when incoming is null or has no override; outgoing may have none either, and then
    // its own call yields the default.
    if (outgoing)
        return outgoing->GetIdleTransitionTime();
    return GetDefaultIdleTransitionTime();
}

void MetaClassBuilder<ActingPaletteGroup::EnumIdleTransition>::Build(MetaClassDescription& description) {
    // The numbers repeat the enum in the class, so a change to one must be made in both.
    static const MetaNamedValue kNames[] = {
        {"transitionLinear", 1}, {"transitionEaseInOut", 2}, {"transitionUnused", 3}};
    BuildEnumWrapperOf<ActingPaletteGroup::EnumIdleTransition>(description, kNames);
}

// The records hold engine strings and handles; their members still sit at
// fixed offsets.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
void MetaClassBuilder<ActingPaletteGroup::ActingPaletteTransition>::Build(MetaClassDescription& description) {
    using T = ActingPaletteGroup::ActingPaletteTransition;
    static MetaMemberDescription members[6];
    MetaClassDescription* const f = GetMetaClassDescription<float>();
    const ContainerMeta::MemberLayout layout[] = {
        {"mTransition", META_MEMBER_OFFSET(T, mTransition), 0, GetMetaClassDescription<String>()},
        {"mTransitionIn", META_MEMBER_OFFSET(T, mTransitionIn), 0, GetMetaClassDescription<AnimOrChore>()},
        {"mCenterOffset", META_MEMBER_OFFSET(T, mCenterOffset), 0, f},
        {"mPreDelay", META_MEMBER_OFFSET(T, mPreDelay), 0, f},
        {"mPostDelay", META_MEMBER_OFFSET(T, mPostDelay), 0, f},
        {"mFadeTime", META_MEMBER_OFFSET(T, mFadeTime), 0, f},
    };
    // A row added to the layout stops the build until the size of the members array is raised to
    // match.
    static_assert(std::size(layout) == std::size(members));
    ContainerMeta::AddMembers(description, members, layout, uint32_t(std::size(layout)));
}

const MetaObjectOperations* MetaClassBuilder<ActingPaletteGroup>::GetObjectOperations() {
    using G = ActingPaletteGroup;
    return &MetaDetail::ConcreteCastOps<G, &G::GetMetaClassDescription, &G::GetConcreteObject>::kTable;
}

void MetaClassBuilder<ActingPaletteGroup>::Build(MetaClassDescription& description) {
    using G = ActingPaletteGroup;
    static MetaMemberDescription members[13];
    // A real object is needed for the base class row: its offset comes from converting the
    // object's address to the base, since offsetof takes members only.
    const G probe;
    MetaClassDescription* const reference = GetMetaClassDescription<AnimOrChore>();
    MetaClassDescription* const f = GetMetaClassDescription<float>();
    const ContainerMeta::MemberLayout layout[] = {
        {"Baseclass_UID::Owner", ContainerMeta::OffsetWithin(&probe, static_cast<const UID::Owner*>(&probe)),
         MemberFlag_BaseClass, GetMetaClassDescription<UID::Owner>()},
        {"mName", META_MEMBER_OFFSET(G, mName), MemberFlag_Tagged, GetMetaClassDescription<String>()},
        {"mIdle", META_MEMBER_OFFSET(G, mIdle), 0, reference},
        {"mTalkingIdle", META_MEMBER_OFFSET(G, mTalkingIdle), 0, reference},
        {"mMumbleMouth", META_MEMBER_OFFSET(G, mMumbleMouth), 0, reference},
        {"mWeight", META_MEMBER_OFFSET(G, mWeight), MemberFlag_Tagged, f},
        {"mTransitionIn", META_MEMBER_OFFSET(G, mTransitionIn), 0, reference},
        {"mTransitionOut", META_MEMBER_OFFSET(G, mTransitionOut), 0, reference},
        {"mTransitions", META_MEMBER_OFFSET(G, mTransitions), 0,
         GetMetaClassDescription<List<G::ActingPaletteTransition>>()},
        {"mIdleTransitionTimeOverride", META_MEMBER_OFFSET(G, mIdleTransitionTimeOverride), 0, f},
        {"mIdleTransitionKind", META_MEMBER_OFFSET(G, mIdleTransitionKind), 0,
         GetMetaClassDescription<G::EnumIdleTransition>()},
        {"mRandomAutoMin", META_MEMBER_OFFSET(G, mRandomAutoMin), 0, f},
        {"mRandomAutoMax", META_MEMBER_OFFSET(G, mRandomAutoMax), 0, f},
    };
    static_assert(std::size(layout) == std::size(members));
    ContainerMeta::AddMembers(description, members, layout, uint32_t(std::size(layout)));
}
#pragma GCC diagnostic pop
