#pragma once

// Animation groups: the named parts of a body ("AG_Head", "AG_HandLeft",
// ...) that skeleton bones belong to and transition maps curve. Each group
// has a ResourceGroupInfo (a colour for tools and a priority) kept under the
// group's name in the project's "anim_group_properties.prop"; a mixer copies
// the priorities into the transition maps its contributions carry.
//
// The start-up step writes the two default sets: "module_transition_map.prop"
// (the key a chore resource names its transition map under) and the group
// defaults. Main thread only.

#include "GameEngine/core/Color.h"
#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/meta/Symbol.h"
#include "GameEngine/meta/TypeName.h"

#include <cstdint>

class HandleBase;
class PropertySet;
class ResourceConcreteLocation;
template <class T>
class Handle;
class TransitionMap;

struct ResourceGroupInfo {
    Color mColor{0.0f, 0.0f, 0.0f, 1.0f};
    int32_t mPriority = 0;
};

ENGINE_CLASS_TYPE_NAME(ResourceGroupInfo);

template <>
struct MetaClassBuilder<ResourceGroupInfo> {
    static void Build(MetaClassDescription& description);
};

namespace AnimationGroups {

inline constexpr const char* kGroupPropertiesName = "anim_group_properties.prop";
inline constexpr const char* kTransitionMapModuleName = "module_transition_map.prop";
inline constexpr const char* kTransitionMapKey = "Transition Map- Map";
// Where the group defaults are written.
inline constexpr const char* kGroupPropertiesLocation = "<Project>/Properties/Primitives/";

inline constexpr int32_t kGroupCount = 32;

struct GroupDefault {
    const char* mpName;
    int32_t mPriority;
    Color mColor;
};

// The groups with their default info, in name order.
const GroupDefault* GetGroupDefaults();
// The group's name Symbol; the empty Symbol outside [0, kGroupCount).
Symbol GetGroupName(int32_t index);

// Fills `set` with one key per group holding its default info.
void AddGroupDefaults(PropertySet& set);

// Writes "module_transition_map.prop" into `location` and the group defaults
// into the location registered as kGroupPropertiesLocation (skipped when that
// location is not there).
void BuildPrimitivePropertySets(ResourceConcreteLocation& location);

} // namespace AnimationGroups

// The info held under `group` by the nearest key of that name (the set, then
// its parents in order when asked); null when there is none or when the
// nearest key holds another type.
ResourceGroupInfo* FindResourceGroupInfo(PropertySet& set, Symbol group, bool bSearchParents);

// Copies the transition map handle held under `key` into `out`; false,
// leaving `out` alone, when the key is missing or holds another type.
bool GetTransitionMapFromProperties(PropertySet& set, Symbol key, Handle<TransitionMap>& out, bool bSearchParents);
