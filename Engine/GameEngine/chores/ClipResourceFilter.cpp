/*
 * Decides which agents and which of their resources a filter lets through, and builds such filters
 * from plain maps of agent names to resource names. PerAgentClipResourceFilter first settles
 * whether the agent passes, then asks that agent's ClipResourceFilter about the resource. Both
 * levels have an exclusive mode that turns a list of what is let in into a list of what is kept
 * out. The Build functions describe both types to the meta system and hook in the conversion from
 * maps.
 */
#include "GameEngine/chores/ClipResourceFilter.h"

#include "GameEngine/audio/SoundKeys.h"
#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/meta/MetaOperations.h"
#include "GameEngine/meta/ValueType.h"

#include <iterator>

ENGINE_MAP_CLASSES(, String, ClipResourceFilter, StringCompareCaseInsensitive)
template struct MapMeta<String, ClipResourceFilter, StringCompareCaseInsensitive>;

// The comparison flips the lookup result in exclusive mode. With the set {a}, normal mode accepts
// a and refuses b, while exclusive mode refuses a and accepts b. An empty set therefore accepts
// nothing in normal mode and everything in exclusive mode.
bool ClipResourceFilter::Accepts(Symbol resourceName) const {
    return (mResources.find(resourceName) != mResources.end()) != mbExclusiveMode;
}

// The return value tells whether the agent passes; out is its own filter, or null if it has none.
// True with a null out means the agent passes without limits on its resources.
bool PerAgentClipResourceFilter::FindAgentFilter(const String& agent, const ClipResourceFilter*& out) const {
    out = nullptr;
    // An included agent wins in either mode, even if it is also in mExcludedAgents.
    const auto found = mIncludedAgents.find(agent);
    if (found != mIncludedAgents.end()) {
        out = &found->second;
        return true;
    }
    // Outside exclusive mode an agent that isn't listed is refused, and the excluded set is not
    // consulted.
    if (!mbExclusiveMode)
        return false;
    return mExcludedAgents.find(agent) == mExcludedAgents.end();
}

bool PerAgentClipResourceFilter::AcceptsAgent(const String& agent) const {
    const ClipResourceFilter* filter = nullptr;
    return FindAgentFilter(agent, filter);
}

bool PerAgentClipResourceFilter::AcceptsResource(const String& agent, Symbol resourceName) const {
    const ClipResourceFilter* filter = nullptr;
    if (!FindAgentFilter(agent, filter))
        return false;
    return !filter || filter->Accepts(resourceName);
}

// Reads a map of agents to resource names, where the special name kChoreClipFilterAll may stand as
// a key or among the names. The key order is a template parameter because two map types are
// accepted as source.
template <class Less>
void PerAgentClipResourceFilter::SetFrom(const Map<String, Set<Symbol>, Less>& source) {
    const String& all = SoundKeys::kChoreClipFilterAll;
    const Symbol allSymbol(all);
    for (const auto& [agent, names] : source) {
        // The names stored under the special key are not read; no agent entry is made for it.
        if (agent.EqualsNoCase(all)) {
            mbExclusiveMode = true;
            continue;
        }
        mbExclusiveMode = false;
        // The included map ignores case, so source keys that differ only in case share one entry.
        // Clearing it first means the later key replaces the earlier one's names instead of adding
        // to them.
        ClipResourceFilter& filter = mIncludedAgents[agent];
        filter.mResources.clear();
        // If the special name is among the names, the set stays empty and exclusive, which Accepts
        // treats as every resource. Otherwise the names are copied: {x, y} accepts just x and y.
        filter.mbExclusiveMode = names.find(allSymbol) != names.end();
        if (!filter.mbExclusiveMode)
            filter.mResources.insert(names.begin(), names.end());
    }
}

// The template body is in this source file, so the two key orders that callers may use are
// instantiated here.
template void PerAgentClipResourceFilter::SetFrom(const Map<String, Set<Symbol>, std::less<String>>&);
template void PerAgentClipResourceFilter::SetFrom(const Map<String, Set<Symbol>, StringCompareCaseInsensitive>&);

namespace {

// Converts from either of the two map types, told apart by the address of their description. Any
// other source type goes to the default conversion.
int32_t ClipFilterConvertFrom(void* object, MetaClassDescription* description, MetaMemberDescription* member,
                              void* userData) {
    auto* const record = static_cast<MetaConvertFromRecord*>(userData);
    auto& filter = *static_cast<PerAgentClipResourceFilter*>(object);
    using Ordered = Map<String, Set<Symbol>, std::less<String>>;
    using NoCase = Map<String, Set<Symbol>, StringCompareCaseInsensitive>;
    if (record->mpFromObjDescription == GetMetaClassDescription<Ordered>()) {
        filter.SetFrom(*static_cast<const Ordered*>(record->mpFromObject));
        return eMetaOp_Succeed;
    }
    if (record->mpFromObjDescription == GetMetaClassDescription<NoCase>()) {
        filter.SetFrom(*static_cast<const NoCase*>(record->mpFromObject));
        return eMetaOp_Succeed;
    }
    return MetaOperation_ConvertFrom(object, description, member, userData);
}

} // namespace

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
void MetaClassBuilder<ClipResourceFilter>::Build(MetaClassDescription& description) {
    MarkValueType(description);
    // Static, so the member records outlast this call. Their count must match the layout below,
    // which the assertion checks at compile time.
    static MetaMemberDescription members[2];
    const ContainerMeta::MemberLayout layout[] = {
        {"mResources", META_MEMBER_OFFSET(ClipResourceFilter, mResources), 0, GetMetaClassDescription<Set<Symbol>>()},
        {"mbExclusiveMode", META_MEMBER_OFFSET(ClipResourceFilter, mbExclusiveMode), 0,
         GetMetaClassDescription<bool>()},
    };
    static_assert(std::size(layout) == std::size(members));
    ContainerMeta::AddMembers(description, members, layout, uint32_t(std::size(layout)));
}

void MetaClassBuilder<PerAgentClipResourceFilter>::Build(MetaClassDescription& description) {
    using F = PerAgentClipResourceFilter;
    MarkValueType(description);
    static MetaOperationDescription convert{};
    static MetaMemberDescription members[3];
    const ContainerMeta::MemberLayout layout[] = {
        {"mIncludedAgents", META_MEMBER_OFFSET(F, mIncludedAgents), 0,
         GetMetaClassDescription<Map<String, ClipResourceFilter, StringCompareCaseInsensitive>>()},
        {"mExcludedAgents", META_MEMBER_OFFSET(F, mExcludedAgents), 0,
         GetMetaClassDescription<Set<String, StringCompareCaseInsensitive>>()},
        {"mbExclusiveMode", META_MEMBER_OFFSET(F, mbExclusiveMode), 0, GetMetaClassDescription<bool>()},
    };
    static_assert(std::size(layout) == std::size(members));
    // Makes ClipFilterConvertFrom the conversion operation for this type, so a stored map can be
    // turned into a filter.
    ContainerMeta::Install(description, convert, eMetaOpConvertFrom, &ClipFilterConvertFrom);
    ContainerMeta::AddMembers(description, members, layout, uint32_t(std::size(layout)));
}
#pragma GCC diagnostic pop
