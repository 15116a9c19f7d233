#pragma once

// What the agent-map fuzzer does with one input, shared with the test that
// replays its saved inputs: the bytes are an "amap" file, read into an
// agent map. A read either fails or gives a map that writes and reads back
// to the same bytes, whose lookups and step walks end and agree with its
// entries, and whose edits keep what they promise.

#include "StoredFile.h"

#include "GameEngine/acting/AgentMap.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace AgentMapFuzz {

using StoredFile::Bytes;

// Lookups of every entry's own names, and walks bounded by what the map
// holds (a step walk fed its answers may go round; the lists may not).
inline bool LookupsKeepTheirWord(const AgentMap& map) {
    for (const auto& [key, entry] : map.maAgents) {
        const AgentMap::AgentMapEntry* const found = map.FindEntry(entry.mzName);
        if (!found || !found->mzName.EqualsNoCase(entry.mzName))
            return false;
        if (!map.ActorToAgent(entry.mzActor).EqualsNoCase(map.FindEntry(map.ActorToAgent(entry.mzActor))->mzName))
            return false;
        std::vector<String> models;
        map.CollectModels(entry.mzName, models);
        if (models.size() > found->mazModels.size())
            return false;
        for (const String& model : entry.mazModels) {
            std::vector<String> agents;
            map.CollectAgentsOfModel(model, agents);
            if (agents.size() > map.maAgents.size())
                return false;
            String agent = map.ModelToNextAgent(model);
            for (size_t step = 0; !agent.empty() && step <= map.maAgents.size(); ++step)
                agent = map.ModelToNextAgent(model, agent);
        }
        String model = map.AgentToNextModel(entry.mzName);
        for (size_t step = 0; !model.empty() && step <= entry.mazModels.size(); ++step)
            model = map.AgentToNextModel(entry.mzName, model);
    }
    map.ComputeChecksum();
    return true;
}

inline bool EditsKeepTheirWord(AgentMap map) {
    for (const auto& [key, entry] : AgentMap(map).maAgents) {
        String guide = entry.mzName;
        guide.ToUpper();
        map.AddGuide(guide, entry.mzName);
        if (map.AddGuide(guide, entry.mzName))
            return false;
        map.SetActor(String("actor"), key);
        if (map.AgentToActor(key) != String("actor"))
            return false;
    }
    const size_t before = map.maAgents.size();
    if (before > 0 && !map.maAgents.rbegin()->second.mzName.empty()) {
        map.RemoveAgent(map.maAgents.rbegin()->second.mzName);
        if (map.maAgents.size() + 1 != before)
            return false;
    }
    map.RemoveAgent(String());
    return map.maAgents.empty();
}

inline bool ReadAgentMapInput(const uint8_t* data, size_t size) {
    AgentMap map;
    if (MetaStreamTest::ReadObject(Bytes(data, data + size), map) != eMetaOp_Succeed)
        return true;
    return StoredFile::ReadsBackAsWritten(map) && LookupsKeepTheirWord(map) && EditsKeepTheirWord(map);
}

struct Agent {
    std::string name, actor;
    std::vector<std::string> models, guides, styleIdles;
};

// The map member: the count, then each agent's name and its entry (name,
// actor and the three sets of names, each a member of its own).
inline Bytes AgentMapFile(const std::vector<Agent>& agents) {
    StoredFile::Writer w;
    w.Block([&](StoredFile::Writer& map) {
        map.I32(int32_t(agents.size()));
        for (const Agent& agent : agents) {
            map.Str(agent.name);
            map.StringMember(agent.name).StringMember(agent.actor);
            map.StringsMember(agent.models).StringsMember(agent.guides).StringsMember(agent.styleIdles);
        }
    });
    return StoredFile::File(w);
}

// No agents; a keeper with two models and a guide beside a gull with
// nothing; and the pair cut short.
inline std::vector<Bytes> MakeSeeds() {
    const Agent keeper{"Keeper", "keeper_actor", {"keeper.d3dmesh", "keeper_lamp.d3dmesh"}, {"keeper.style"},
                       {"keeper_idle"}};
    const Agent gull{"Gull", "", {}, {}, {}};
    const Bytes pair = AgentMapFile({keeper, gull});
    return {AgentMapFile({}), pair, StoredFile::CutShort(pair, 5)};
}

} // namespace AgentMapFuzz
