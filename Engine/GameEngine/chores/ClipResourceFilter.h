#pragma once

// Which resources of a chore an instance plays: per agent, a set of
// resource names taken or left out, and which agents are taken at all.
// Agent names compare without case.

#include "GameEngine/containers/Map.h"
#include "GameEngine/containers/Set.h"
#include "GameEngine/core/String.h"
#include "GameEngine/meta/MetaClassDescription.h"
#include "GameEngine/meta/Symbol.h"

class ClipResourceFilter {
public:
    // A listed name passes unless the filter is exclusive; an unlisted one
    // passes only when it is. A new filter is exclusive and lists nothing,
    // so it takes every resource.
    bool Accepts(Symbol resourceName) const;

    Set<Symbol> mResources;
    bool mbExclusiveMode = true;
};

class PerAgentClipResourceFilter {
public:
    // True when the agent is taken. `out` is the agent's own filter, or null
    // when every resource of it passes.
    bool FindAgentFilter(const String& agent, const ClipResourceFilter*& out) const;
    bool AcceptsAgent(const String& agent) const;
    bool AcceptsResource(const String& agent, Symbol resourceName) const;

    // Fills the filter from agent names to resource names ("Chore Clip
    // Filter All", SoundKeys::kChoreClipFilterAll, as an agent takes every
    // agent not listed; among the names it takes every resource of that
    // agent). Each listed agent's entry is replaced; the
    // exclusive mode is the last key's; the excluded set is left as it is.
    template <class Less>
    void SetFrom(const Map<String, Set<Symbol>, Less>& source);

    Map<String, ClipResourceFilter, StringCompareCaseInsensitive> mIncludedAgents;
    Set<String, StringCompareCaseInsensitive> mExcludedAgents;
    bool mbExclusiveMode = false;
};

ENGINE_CLASS_TYPE_NAME(ClipResourceFilter);
ENGINE_CLASS_TYPE_NAME(PerAgentClipResourceFilter);
ENGINE_MAP_CLASSES(extern, String, ClipResourceFilter, StringCompareCaseInsensitive)
extern template struct MapMeta<String, ClipResourceFilter, StringCompareCaseInsensitive>;

template <>
struct MetaClassBuilder<ClipResourceFilter> {
    static void Build(MetaClassDescription& description);
};
// Operation 6 also takes a map of agent names to sets of resource names
// (either key order).
template <>
struct MetaClassBuilder<PerAgentClipResourceFilter> {
    static void Build(MetaClassDescription& description);
};
