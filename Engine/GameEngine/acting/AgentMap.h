#pragma once

// The agent map ("amap"): agent names mapped to the actor, models, guides
// and style idles that go with them. The project names its map with the
// preference "Agent Map".
//
// Lookups match agent and actor names ignoring ASCII case and walk the
// entries in key order (byte-wise); the maps are small. A missing map, entry
// or name answers empty. Main thread only.

#include "GameEngine/containers/Map.h"
#include "GameEngine/containers/Set.h"
#include "GameEngine/core/String.h"
#include "GameEngine/meta/MetaClassDescription.h"

#include <cstdint>
#include <vector>

class PropertySet;
class StyleGuide;
template <class T>
class Handle;

class AgentMap {
public:
    static constexpr const char* kExtension = "amap";
    static constexpr const char* kPreferenceKey = "Agent Map";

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
    using NameSet = Set<String>;

    static void BuildMetaClassDescription(MetaClassDescription& description);

    // The map the preferences name; empty when the preferences or the key
    // are missing, or the key holds no name. The first call that finds a
    // name loads the map at once.
    static Handle<AgentMap> GetProjectAgentMap();

    // ---- Lookups ----------------------------------------------------------------
    bool HasEntries() const { return !maAgents.empty(); }
    // The first entry whose own name matches; null when none.
    const AgentMapEntry* FindEntry(const String& agent) const;
    AgentMapEntry* FindEntry(const String& agent);
    String ActorToAgent(const String& actor) const;
    // The length of the longest actor name ActorToAgent knows.
    size_t GetLongestActorName() const;
    String AgentToActor(const String& agent) const;
    // The first entry whose actor gives that Symbol.
    String ActorSymbolToAgent(Symbol actor) const;
    void CollectAgentNames(NameSet& out) const;

    // Step walks: the agent after `previousAgent` (none when empty) that
    // uses the name, and the name after `previous` (none when empty) in the
    // agent's set. Models match ignoring case, guides and style idles
    // byte-wise. A walk that feeds each answer back in repeats itself when
    // two names differ only in case; callers that list everything use the
    // Collect forms below.
    String ModelToNextAgent(const String& model, const String& previousAgent = String()) const;
    String GuideToNextAgent(const String& guide, const String& previousAgent = String()) const;
    String StyleIdleToNextAgent(const String& styleIdle, const String& previousAgent = String()) const;
    String AgentToNextModel(const String& agent, const String& previousModel = String()) const;
    String AgentToNextGuide(const String& agent, const String& previousGuide = String()) const;
    String AgentToNextStyleIdle(const String& agent, const String& previousStyleIdle = String()) const;

    // What the step walks list, each name once in its walk's order, ending
    // at the first empty name.
    void CollectModels(const String& agent, std::vector<String>& out) const;
    void CollectAgentsOfModel(const String& model, std::vector<String>& out) const;

    // The agent's guide without a "-" (its base guide) and with one (the
    // guide its body palette classes use), as style guide handles; the
    // agent's style idle set without and with "-BODY" (exact case).
    Handle<StyleGuide> GetBaseGuide(const String& agent) const;
    Handle<StyleGuide> GetDashedGuide(const String& agent) const;
    Handle<PropertySet> GetStyleIdleSet(const String& agent) const;
    Handle<PropertySet> GetBodyStyleIdleSet(const String& agent) const;

    // ---- Editing (an empty agent name means every entry where noted) -----------
    // These make the entry when the agent has none.
    void SetActor(const String& actor, const String& agent);
    void AddModel(const String& model, const String& agent);
    // False, changing nothing, when the entry already has the name in any case.
    bool AddGuide(const String& guide, const String& agent);
    bool AddStyleIdle(const String& styleIdle, const String& agent);
    // The agent's entry, or every entry for an empty name.
    void ClearActor(const String& agent);
    void ClearModels(const String& agent);
    void ClearGuides(const String& agent);
    void ClearStyleIdles(const String& agent);
    void RemoveAgent(const String& agent);

    // CRC-32 over each entry's name, actor and model names, in key order.
    uint32_t ComputeChecksum() const;

    AgentEntryMap maAgents;

private:
    AgentEntryMap::const_iterator FindEntryPosition(const String& agent) const;
    AgentMapEntry& FindOrAddEntry(const String& agent);
    template <class Clear>
    void ForAgentOrAll(const String& agent, Clear clear);
};

ENGINE_CLASS_TYPE_NAME(AgentMap);
ENGINE_TYPE_NAME(AgentMap::AgentMapEntry, "struct AgentMap::AgentMapEntry");

ENGINE_MAP_CLASSES(extern, String, AgentMap::AgentMapEntry, std::less<String>)
extern template struct MapMeta<String, AgentMap::AgentMapEntry, std::less<String>>;
