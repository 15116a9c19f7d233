#pragma once

// What the agent-map fuzzer does with one input, shared with the test that
// replays its saved inputs: the bytes are an "amap" file, read into an
// agent map. A read either fails or gives a map that writes and reads back
// to the same bytes.

#include "StoredFile.h"

#include "GameEngine/acting/AgentMap.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace AgentMapFuzz {

using StoredFile::Bytes;

inline bool ReadAgentMapInput(const uint8_t* data, size_t size) {
    AgentMap map;
    if (MetaStreamTest::ReadObject(Bytes(data, data + size), map) != eMetaOp_Succeed)
        return true;
    return StoredFile::ReadsBackAsWritten(map);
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
