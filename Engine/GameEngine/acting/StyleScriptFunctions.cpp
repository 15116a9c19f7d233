// The Style script functions that translate between actors, agents and
// models through the project's agent map. Each is a global function.

#include "GameEngine/acting/ActorAgentService.h"
#include "GameEngine/acting/AgentMap.h"
#include "GameEngine/core/Service.h"
#include "GameEngine/handles/HandleBase.h"
#include "GameEngine/script/ScriptFunctions.h"

#include <vector>

namespace {

int ReturnNames(ScriptCall& call, const std::vector<String>& names) {
    call.BeginResults();
    call.PushNewTable(int32_t(names.size()), 0);
    for (size_t i = 0; i < names.size(); ++i) {
        call.PushText(names[i]);
        call.SetItem(int32_t(i + 1));
    }
    return call.Results();
}

// The names that `collect` lists for the first argument; nothing without a map.
using CollectNames = void (AgentMap::*)(const String&, std::vector<String>&) const;
int ReturnCollected(ScriptCall& call, CollectNames collect) {
    const String name = call.ToText(1);
    const Handle<AgentMap> held = AgentMap::GetProjectAgentMap();
    const AgentMap* const map = held.Get();
    if (!map)
        return call.Return();
    std::vector<String> names;
    (map->*collect)(name, names);
    return ReturnNames(call, names);
}

} // namespace

// (actor) -> the agent that plays it; "" when none. The dialogs' translation
// when they installed it, else the project's agent map alone.
SCRIPT_FUNCTION(ActorToAgent) {
    const String actor = call.ToText(1);
    if (ActorAgentService* const dialogs = Service<ActorAgentService>::Get())
        return call.ReturnText(dialogs->ActorToAgentName(actor));
    const Handle<AgentMap> held = AgentMap::GetProjectAgentMap();
    const AgentMap* const map = held.Get();
    return call.ReturnText(map && map->HasEntries() ? map->ActorToAgent(actor) : String());
}

// (agent) -> the actor it plays; "" when none or without a map.
SCRIPT_FUNCTION(AgentToActor) {
    const String agent = call.ToText(1);
    const Handle<AgentMap> held = AgentMap::GetProjectAgentMap();
    const AgentMap* const map = held.Get();
    return call.ReturnText(map ? map->AgentToActor(agent) : String());
}

// (agent) -> {models}; nothing without a map.
SCRIPT_FUNCTION(AgentToModels) { return ReturnCollected(call, &AgentMap::CollectModels); }

// (model) -> {agents using it, in key order}; nothing without a map.
SCRIPT_FUNCTION(ModelToAgents) { return ReturnCollected(call, &AgentMap::CollectAgentsOfModel); }

// () -> {every agent, sorted byte-wise}; nothing without a map.
SCRIPT_FUNCTION(GetAgents) {
    const Handle<AgentMap> held = AgentMap::GetProjectAgentMap();
    const AgentMap* const map = held.Get();
    if (!map)
        return call.Return();
    AgentMap::NameSet names;
    map->CollectAgentNames(names);
    return ReturnNames(call, std::vector<String>(names.begin(), names.end()));
}

SCRIPT_COLLECTION(Style,
    SCRIPT_ENTRY(ActorToAgent),
    SCRIPT_ENTRY(AgentToActor),
    SCRIPT_ENTRY(AgentToModels),
    SCRIPT_ENTRY(ModelToAgents),
    SCRIPT_ENTRY(GetAgents))
