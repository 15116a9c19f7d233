/*
 * Answers questions about actors by name: which agent plays one, whether one is mapped, whether
 * one is an action actor and how long a name may be. Each of these static queries tries the
 * project's agent map first and turns to the mapper named by the preferences only when that map is
 * null or has no entries. The two sources are not merged, so an actor that a usable agent map
 * lacks is not looked up in the mapper.
 */
#include "GameEngine/dialog/ActorAgentMapper.h"

#include "GameEngine/acting/AgentMap.h"
#include "GameEngine/containers/ContainerMeta.h"
#include "GameEngine/handles/HandleBase.h"
#include "GameEngine/services/EnginePreferences.h"

#include <cstddef>
#include <cstdint>
#include <iterator>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
void ActorAgentMapper::BuildMetaClassDescription(MetaClassDescription& description) {
    static MetaMemberDescription members[2];
    static MetaOperationDescription operations[3];
    description.mpExt = kExtension;
    const ContainerMeta::MemberLayout layout[] = {
        {"mActorAgentMap", uint32_t(offsetof(ActorAgentMapper, mActorAgentMap)), 0,
         GetMetaClassDescription<PropertySet>()},
        {"mActionActors", uint32_t(offsetof(ActorAgentMapper, mActionActors)), 0,
         GetMetaClassDescription<Set<String>>()},
    };
    // A row added to the layout without enlarging the static array stops the build here, so the
    // count passed on always fits the storage.
    static_assert(std::size(layout) == std::size(members));
    ContainerMeta::AddMembers(description, members, layout, uint32_t(std::size(layout)));
    ContainerMeta::Install(description, operations[0], eMetaOpFour, &MetaOpReturnSuccess);
    ContainerMeta::Install(description, operations[1], eMetaOpSixteen, &MetaOpReturnSuccess);
    ContainerMeta::Install(description, operations[2], eMetaOpSetObjectName, &MetaOpReturnSuccess);
}
#pragma GCC diagnostic pop

namespace {

// The project's agent map when it can be had and has entries.
const AgentMap* UsableAgentMap(const Handle<AgentMap>& held) {
    // The pointer is borrowed from the handle, so callers keep the handle in a named local while
    // they use the map.
    const AgentMap* const map = held.Get();
    return map && map->HasEntries() ? map : nullptr;
}

} // namespace

Handle<ActorAgentMapper> ActorAgentMapper::GetPreferencesMapper() {
    ResourceAddress address;
    if (!GetPreferenceResourceAddress(kPreferenceKey, address))
        return Handle<ActorAgentMapper>();
    return Handle<ActorAgentMapper>(address);
}

String ActorAgentMapper::FindAgent(const String& actor) {
    constexpr int32_t kOwnKeysOnly = 0;
    // A key whose value is not a String gives null here. Such an actor has an empty agent although
    // HasActor answers true for it.
    const String* const agent = mActorAgentMap.FindKeyValueAs<String>(Symbol(actor), kOwnKeysOnly);
    return agent ? *agent : String();
}

bool ActorAgentMapper::HasActor(const String& actor) { return mActorAgentMap.ExistKey(Symbol(actor), false); }

bool ActorAgentMapper::ListsActionActor(const String& actor) const {
    // Walks the set entry by entry because the match ignores case: a listed "Guard" answers for
    // "GUARD".
    for (const String& listed : mActionActors)
        if (listed.EqualsNoCase(actor))
            return true;
    return false;
}

String ActorAgentMapper::ActorToAgentName(const String& actor) {
    const Handle<AgentMap> agentMap = AgentMap::GetProjectAgentMap();
    if (const AgentMap* const map = UsableAgentMap(agentMap))
        return map->ActorToAgent(actor);
    const Handle<ActorAgentMapper> held = GetPreferencesMapper();
    ActorAgentMapper* const mapper = held.Get();
    return mapper ? mapper->FindAgent(actor) : String();
}

bool ActorAgentMapper::IsActorMapped(const String& actor) {
    const Handle<AgentMap> agentMap = AgentMap::GetProjectAgentMap();
    // With the agent map, mapped means a non-empty agent name; with the mapper below, the key
    // alone is enough, whatever its value.
    if (const AgentMap* const map = UsableAgentMap(agentMap))
        return !map->ActorToAgent(actor).empty();
    const Handle<ActorAgentMapper> held = GetPreferencesMapper();
    ActorAgentMapper* const mapper = held.Get();
    return mapper && mapper->HasActor(actor);
}

bool ActorAgentMapper::IsActionActor(const String& actor) {
    const Handle<AgentMap> agentMap = AgentMap::GetProjectAgentMap();
    if (UsableAgentMap(agentMap))
        return false;
    const Handle<ActorAgentMapper> held = GetPreferencesMapper();
    const ActorAgentMapper* const mapper = held.Get();
    return mapper && mapper->ListsActionActor(actor);
}

size_t LongestActorName() {
    const Handle<AgentMap> agentMap = AgentMap::GetProjectAgentMap();
    if (const AgentMap* const map = UsableAgentMap(agentMap))
        return map->GetLongestActorName();
    const Handle<ActorAgentMapper> held = ActorAgentMapper::GetPreferencesMapper();
    // The mapper offers no length to measure, so its presence alone gives SIZE_MAX, which rules
    // out no name by length. With neither source the answer is 0.
    return held.Get() ? SIZE_MAX : 0;
}
