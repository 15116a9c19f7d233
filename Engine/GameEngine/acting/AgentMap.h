#pragma once

// The agent map ("amap"): agent names mapped to the actor, models, guides
// and style idles that go with them. The object is the map and nothing else.

#include "GameEngine/containers/Map.h"
#include "GameEngine/containers/Set.h"
#include "GameEngine/core/String.h"
#include "GameEngine/meta/MetaClassDescription.h"

class AgentMap {
public:
    static constexpr const char* kExtension = "amap";

    // Copies leave the sets' modification callbacks behind (the container
    // base copies none).
    struct AgentMapEntry {
        String mzName;
        String mzActor;
        Set<String> mazModels;
        Set<String> mazGuides;
        Set<String> mazStyleIdles;

        static void BuildMetaClassDescription(MetaClassDescription& description);
    };

    using AgentEntryMap = Map<String, AgentMapEntry>;

    static void BuildMetaClassDescription(MetaClassDescription& description);

    AgentEntryMap maAgents;
};

ENGINE_CLASS_TYPE_NAME(AgentMap);
ENGINE_TYPE_NAME(AgentMap::AgentMapEntry, "struct AgentMap::AgentMapEntry");

ENGINE_MAP_CLASSES(extern, String, AgentMap::AgentMapEntry, std::less<String>)
extern template struct MapMeta<String, AgentMap::AgentMapEntry, std::less<String>>;
