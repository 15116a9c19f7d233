/*
 * Holds a fixed table of body groups and turns it into property sets keyed by group name. The
 * table feeds both the cached name Symbols and the default infos, and the start-up function passes
 * those defaults, with a separate set for the transition map key, to the property loader. The
 * lookups at the end read such sets back, and the class description lets the info be stored in
 * them by its two members.
 */
#include "GameEngine/animation/values/AnimationGroups.h"

#include "GameEngine/animation/values/TransitionMap.h"
#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/core/Ptr.h"
#include "GameEngine/core/String.h"
#include "GameEngine/handles/HandleBase.h"
#include "GameEngine/meta/MetaIntrinsics.h"
#include "GameEngine/meta/MetaMathTypes.h"
#include "GameEngine/meta/ValueType.h"
#include "GameEngine/properties/PropertySet.h"
#include "GameEngine/resources/ResourceConcreteLocation.h"
#include "GameEngine/services/EnginePreferences.h"

#include <cstddef>
#include <iterator>

namespace {

constexpr Color kWhite{1.0f, 1.0f, 1.0f, 1.0f};

// A row's position is the index GetGroupName takes, and its name becomes the property key, so
// renaming a row makes lookups under the old key miss.
constexpr AnimationGroups::GroupDefault kGroups[] = {
    {"AG_ArmLeft", 3, kWhite},
    {"AG_ArmRight", 3, kWhite},
    {"AG_BodyLower", 1, kWhite},
    {"AG_BodyUpper", 1, kWhite},
    {"AG_BrowLeft", 6, kWhite},
    {"AG_BrowRight", 6, kWhite},
    {"AG_Brows", 5, kWhite},
    {"AG_Extra", 4, kWhite},
    {"AG_EyeLids", 5, kWhite},
    {"AG_Eyes", 5, kWhite},
    {"AG_Face", 4, {0.85f, 0.9f, 1.0f, 1.0f}},
    {"AG_FingersLeft", 5, kWhite},
    {"AG_FingersRight", 5, kWhite},
    {"AG_FootLeft", 3, kWhite},
    {"AG_FootRight", 3, kWhite},
    {"AG_Hair", 4, kWhite},
    {"AG_HandLeft", 4, kWhite},
    {"AG_HandRight", 4, kWhite},
    {"AG_Head", 3, {0.6f, 0.8f, 1.0f, 1.0f}},
    {"AG_IndexFLeft", 6, kWhite},
    {"AG_IndexFRight", 6, kWhite},
    {"AG_LegLeft", 2, kWhite},
    {"AG_LegRight", 2, kWhite},
    {"AG_Mouth", 5, kWhite},
    {"AG_Neck", 2, {0.4f, 0.6f, 0.95f, 1.0f}},
    {"AG_Root", 0, kWhite},
    {"AG_ShoulderLeft", 2, kWhite},
    {"AG_ShoulderRight", 2, kWhite},
    {"AG_Skirt", 2, kWhite},
    {"AG_Tail", 3, kWhite},
    {"AG_ThumbLeft", 6, kWhite},
    {"AG_ThumbRight", 6, kWhite},
};
// The loops and the index check run to kGroupCount, so a row added or removed without changing it
// must not compile.
static_assert(std::size(kGroups) == AnimationGroups::kGroupCount);

} // namespace

namespace AnimationGroups {

const GroupDefault* GetGroupDefaults() { return kGroups; }

Symbol GetGroupName(int32_t index) {
    // Hashed once: mixers ask for these while contributions arrive.
    static const auto names = [] {
        struct Names {
            Symbol mNames[kGroupCount];
        } table;
        for (int32_t i = 0; i < kGroupCount; ++i)
            table.mNames[i] = Symbol(kGroups[i].mpName);
        return table;
    }();
    return index >= 0 && index < kGroupCount ? names.mNames[index] : Symbol();
}

void AddGroupDefaults(PropertySet& set) {
    // The info lists its colour first while a table row lists the priority first, hence the
    // swapped order here.
    for (int32_t i = 0; i < kGroupCount; ++i)
        set.SetKeyValue(GetGroupName(i), ResourceGroupInfo{kGroups[i].mColor, kGroups[i].mPriority});
}

void BuildPrimitivePropertySets(ResourceConcreteLocation& location) {
    PropertySet module;
    // The empty handle names no map but gives the key its type, without which
    // GetTransitionMapFromProperties would answer false.
    module.SetKeyValue(Symbol(kTransitionMapKey), Handle<TransitionMap>());
    LoadPropertySetFromLocation(location, String(kTransitionMapModuleName), module, 0);

    const Ptr<ResourceConcreteLocation> primitives = ResourceConcreteLocation::Find(Symbol(kGroupPropertiesLocation));
    // The transition map set has been handled by now, so a missing location skips only the group
    // defaults, and the caller is not told.
    if (!primitives)
        return;
    PropertySet groups;
    AddGroupDefaults(groups);
    LoadPropertySetFromLocation(*primitives, String(kGroupPropertiesName), groups, 0);
}

} // namespace AnimationGroups

ResourceGroupInfo* FindResourceGroupInfo(PropertySet& set, Symbol group, bool bSearchParents) {
    return set.FindKeyValueAs<ResourceGroupInfo>(group, bSearchParents ? 1 : 0);
}

bool GetTransitionMapFromProperties(PropertySet& set, Symbol key, Handle<TransitionMap>& out, bool bSearchParents) {
    return set.GetKeyValue(key, out, bSearchParents ? 1 : 0);
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
void MetaClassBuilder<ResourceGroupInfo>::Build(MetaClassDescription& description) {
    // Static, so that the member descriptions outlive this call, as the class description they are
    // added to does.
    static MetaMemberDescription members[2];
    const ContainerMeta::MemberLayout layout[] = {
        {"mColor", uint32_t(offsetof(ResourceGroupInfo, mColor)), 0, GetMetaClassDescription<Color>()},
        {"mPriority", uint32_t(offsetof(ResourceGroupInfo, mPriority)), 0, GetMetaClassDescription<int32_t>()},
    };
    // AddMembers gets a single count for both arrays, so their lengths must agree.
    static_assert(std::size(layout) == std::size(members));
    MarkValueType(description);
    ContainerMeta::AddMembers(description, members, layout, uint32_t(std::size(layout)));
}
#pragma GCC diagnostic pop
