// The agent map's lookups, step walks, editing and checksum on maps read
// from files that fuzz_inputs/make_agent_maps.py writes from the stored
// layout; files whose counts and lengths lie fail the read.

#include "../fuzz/SavedFuzzInputs.h"
#include "../metastream/MetaStreamFixture.h"
#include "../support/HandleRegistryFixture.h"

#include "GameEngine/acting/AgentMap.h"
#include "GameEngine/acting/StyleGuide.h"
#include "GameEngine/handles/HandleBase.h"
#include "GameEngine/properties/PropertySet.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Scans the saved "amap" inputs for an exact name match, loading the list anew on each call. A
// missing name counts as a test failure and gives empty bytes, so callers go on with an empty file
// instead of stopping.
Bytes SavedAgentMapFile(const char* name) {
    for (const FuzzInputs::SavedInput& input : FuzzInputs::Load(ENGINE_FUZZ_INPUTS, "amap"))
        if (input.name == name)
            return input.bytes;
    // ADD_FAILURE records the failure without leaving the function, so a value must still be
    // returned.
    ADD_FAILURE() << name << " is missing";
    return {};
}

class AgentMapLookups : public HandleRegistryFixture {
protected:
    // Uses EXPECT because an ASSERT returns without a value and cannot stand in a function that
    // returns a map. After a failed read the test therefore goes on with whatever the map holds,
    // and later failures may only follow from this one.
    AgentMap Read(const char* name) {
        AgentMap map;
        EXPECT_EQ(MetaStreamTest::ReadObject(SavedAgentMapFile(name), map), eMetaOp_Succeed) << name << console.Text();
        return map;
    }

    ConsoleCapture console;
};

// Gives the characters as std::string, whose comparison is byte for byte. An expected "Boatman" is
// thus not met by "boatman", which matters here because the lookups themselves ignore case.
std::string Text(const String& text) { return std::string(text.c_str()); }

// Keeps the order of the list, so comparing the result checks the order of the names as well as
// the names.
std::vector<std::string> Texts(const std::vector<String>& names) {
    std::vector<std::string> out;
    for (const String& name : names)
        out.push_back(Text(name));
    return out;
}

} // namespace

// Two agents share an actor and two share a model, so the answers depend on key order. "Ferryman"
// is the actor of both Boatman and Ferry, and Boatman comes first; "shared.d3dmesh" steps from
// Boatman to gull and then to the empty string.
TEST_F(AgentMapLookups, CastAnswersByNameIgnoringCaseInKeyOrder) {
    const AgentMap cast = Read("cast.amap");
    ASSERT_EQ(cast.maAgents.size(), 5u);
    const String none;
    // An empty expected string means no answer. A step takes the previous answer as its last
    // argument; when that is not found, the step ends with the empty string and does not start
    // again from the first.
    const struct {
        const char* what;
        // Holds the call without making it, so that each lookup runs inside the loop, under the
        // trace that names its row.
        std::function<String()> ask;
        const char* expected;
    } cases[] = {
        {"shared actor: the first key wins", [&] { return cast.ActorToAgent("Ferryman"); }, "Boatman"},
        {"actor in another case", [&] { return cast.ActorToAgent("anna"); }, "Anna"},
        {"unknown actor", [&] { return cast.ActorToAgent("Nobody"); }, ""},
        {"actor by Symbol", [&] { return cast.ActorSymbolToAgent(Symbol("zed")); }, "Zed"},
        {"agent in another case", [&] { return cast.AgentToActor("FERRY"); }, "ferryman"},
        {"unknown agent", [&] { return cast.AgentToActor("Nobody"); }, ""},
        {"first agent of a model, any case", [&] { return cast.ModelToNextAgent("Shared.D3DMESH"); }, "Boatman"},
        {"next agent of a model", [&] { return cast.ModelToNextAgent("shared.d3dmesh", "boatman"); }, "gull"},
        {"after the last agent of a model", [&] { return cast.ModelToNextAgent("shared.d3dmesh", "gull"); }, ""},
        {"previous agent not in the map", [&] { return cast.ModelToNextAgent("shared.d3dmesh", "Nobody"); }, ""},
        {"first model", [&] { return cast.AgentToNextModel("anna"); }, "anna_body.d3dmesh"},
        {"next model, previous in another case",
         [&] { return cast.AgentToNextModel("anna", "ANNA_BODY.d3dmesh"); }, "anna_head.d3dmesh"},
        {"after the last model", [&] { return cast.AgentToNextModel("anna", "anna_head.d3dmesh"); }, ""},
        {"previous model absent", [&] { return cast.AgentToNextModel("anna", "boat.d3dmesh"); }, ""},
        {"agent without models", [&] { return cast.AgentToNextModel("Zed"); }, ""},
        {"agent of a guide", [&] { return cast.GuideToNextAgent("ANNA-BODY"); }, "Anna"},
        {"guides match byte-wise", [&] { return cast.GuideToNextAgent("anna-body"); }, ""},
        {"first guide", [&] { return cast.AgentToNextGuide("Anna"); }, "ANNA-BODY"},
        {"guides step byte-wise", [&] { return cast.AgentToNextGuide("Anna", "anna-body"); }, ""},
        {"agent of a style idle set", [&] { return cast.StyleIdleToNextAgent("anna-body.prop"); }, "Anna"},
        {"next style idle set",
         [&] { return cast.AgentToNextStyleIdle("Anna", "anna-body.prop"); }, "idles/Anna-IDLES.prop"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // EXPECT lets the remaining rows run after one fails.
        EXPECT_EQ(Text(c.ask()), c.expected);
    }

    // Compares addresses: the lookup must hand out the entry inside the map, not a copy of it.
    EXPECT_EQ(cast.FindEntry("boatMAN"), &cast.maAgents.find(String("Boatman"))->second);
    // "Boat" is only the start of "Boatman", and a partial name must not match.
    EXPECT_EQ(cast.FindEntry("Boat"), nullptr);
    AgentMap::NameSet names;
    cast.CollectAgentNames(names);
    const std::vector<String> sorted(names.begin(), names.end());
    // The set sorts by bytes, capitals before small letters, which puts "gull" after "Zed"
    // although lookups ignore case.
    EXPECT_EQ(Texts(sorted), (std::vector<std::string>{"Anna", "Boatman", "Ferry", "Zed", "gull"}));
}

// Guides become style guide handles of their file name with the style guide
// extension; style idle sets property-set handles of their file name; the
// body set is the one whose name holds "-BODY" in that case.
TEST_F(AgentMapLookups, GuidesAndStyleIdleSetsBecomeHandlesOfTheirFiles) {
    // Anna has several guides and style idle sets, and each getter picks one by the form of its
    // name. Both "anna-body.prop" and "idles/Anna-IDLES.prop" lack "-BODY" in capitals, and the
    // first of them in set order is the plain style idle set.
    const AgentMap cast = Read("cast.amap");
    const struct {
        const char* what;
        // The common base type lets guide handles and property-set handles share one table.
        HandleBase handle;
        // Null stands for an empty handle, expected when the agent is unknown or has nothing of
        // that kind.
        const char* expected;
    } cases[] = {
        {"base guide: no dash", cast.GetBaseGuide("ANNA"), "ANNA.style"},
        {"dashed guide", cast.GetDashedGuide("anna"), "ANNA-BODY.style"},
        {"style idle set: no -BODY in that case", cast.GetStyleIdleSet("Anna"), "anna-body.prop"},
        {"body style idle set", cast.GetBodyStyleIdleSet("Anna"), "Anna-BODY-IDLES.prop"},
        {"agent without guides", cast.GetBaseGuide("Zed"), nullptr},
        {"agent without style idles", cast.GetBodyStyleIdleSet("Zed"), nullptr},
        {"unknown agent", cast.GetDashedGuide("Nobody"), nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.expected)
            EXPECT_EQ(c.handle.GetObjectName(), Symbol(c.expected));
        else
            EXPECT_TRUE(c.handle.IsEmpty());
    }
    // The table compares names only; the kind of object each getter's handle refers to is checked
    // here.
    EXPECT_EQ(cast.GetBaseGuide("Anna").GetTypeDescription(), GetMetaClassDescription<StyleGuide>());
    EXPECT_EQ(cast.GetStyleIdleSet("Anna").GetTypeDescription(), GetMetaClassDescription<PropertySet>());
}

// Names that differ only in case: a step walk fed its own answer repeats
// itself, while the collected lists hold every name once.
TEST_F(AgentMapLookups, CollectedListsEndWhereStepWalksWouldRepeat) {
    const AgentMap twins = Read("case_twins.amap");
    // The models are "A", "a", "b". The previous name is looked for ignoring case, so "a" is met
    // first at "A", and the one after that is "a". A loop fed with its own answers would never
    // reach "b".
    EXPECT_EQ(Text(twins.AgentToNextModel("Twin", "a")), "a") << "the step after a is a again";
    // The same happens with agents: "kit" is met first at "Kit", whose successor is "kit".
    EXPECT_EQ(Text(twins.ModelToNextAgent("m", "kit")), "kit") << "the step after kit is kit again";

    std::vector<String> models;
    // Collecting takes no previous name, so names equal but for case cannot hold it up. The agent
    // itself is still found in any case, here "twin" for "Twin".
    twins.CollectModels("twin", models);
    EXPECT_EQ(Texts(models), (std::vector<std::string>{"A", "a", "b"}));
    std::vector<String> agents;
    twins.CollectAgentsOfModel("M", agents);
    EXPECT_EQ(Texts(agents), (std::vector<std::string>{"Kit", "kit"}));
}

// Checksums pinned by zlib.crc32 over the names, actors and models in key
// order.
TEST_F(AgentMapLookups, ChecksumFoldsNamesActorsAndModelsInKeyOrder) {
    // Builds by editing what checksum_abc.amap stores. The edited value comes first and the
    // agent's name second, so this is agent A with actor B and model C.
    AgentMap built;
    built.SetActor("B", "A");
    built.AddModel("C", "A");
    // Guides are not part of the checksum, so this one must leave it equal to that of the file,
    // which is expected to give the same number.
    built.AddGuide("ignored", "A");
    const struct {
        const char* what;
        // Each row owns its map. An empty map folds no bytes, which leaves the checksum at zero.
        AgentMap map;
        uint32_t expected;
    } cases[] = {
        {"the file {A, B, {C}}", Read("checksum_abc.amap"), 0xA3830348u},
        {"the same map built by editing", built, 0xA3830348u},
        {"the cast", Read("cast.amap"), 0xE12E6E12u},
        {"no agents", AgentMap(), 0u},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.map.ComputeChecksum(), c.expected);
    }
}

TEST_F(AgentMapLookups, EditingKeepsOneEntryPerAgentAndOneNameInAnyCase) {
    // An empty agent name in a clear or remove call means every agent. After clearing every actor,
    // a lookup of the empty actor gives "Anna", because all entries then match and hers is the
    // first key.
    const struct {
        const char* what;
        std::function<void(AgentMap&)> edit;
        // Checks the effect of the edit, mostly through the map's own lookups, so that the edit
        // and the lookups must agree.
        std::function<bool(const AgentMap&)> holds;
        // The agents left after the edit. The cast has 5: adding to a new name gives 6, removing
        // one gives 4, and editing under another case stays at 5 because no second entry may
        // appear.
        size_t agents;
    } cases[] = {
        {"a guide already present in another case is refused",
         [](AgentMap& m) { EXPECT_FALSE(m.AddGuide("GUIDES/anna.STYLE", "anna")); },
         [](const AgentMap& m) { return m.FindEntry("Anna")->mazGuides.size() == 2; }, 5},
        {"a new guide joins the entry",
         [](AgentMap& m) { EXPECT_TRUE(m.AddGuide("ANNA-FACE", "anna")); },
         [](const AgentMap& m) { return m.FindEntry("Anna")->mazGuides.count(String("ANNA-FACE")) == 1; }, 5},
        {"a style idle already present in another case is refused",
         [](AgentMap& m) { EXPECT_FALSE(m.AddStyleIdle("ANNA-BODY.PROP", "Anna")); },
         [](const AgentMap& m) { return m.FindEntry("Anna")->mazStyleIdles.size() == 3; }, 5},
        {"a guide for a new agent makes its entry",
         [](AgentMap& m) { EXPECT_TRUE(m.AddGuide("NEWT", "Newt")); },
         [](const AgentMap& m) { return Text(m.maAgents.find(String("Newt"))->second.mzName) == "Newt"; }, 6},
        {"an actor for an agent in another case",
         [](AgentMap& m) { m.SetActor("CAPTAIN", "zed"); },
         [](const AgentMap& m) { return Text(m.AgentToActor("Zed")) == "CAPTAIN"; }, 5},
        {"a model for a new agent",
         [](AgentMap& m) { m.AddModel("crab.d3dmesh", "Crab"); },
         [](const AgentMap& m) { return Text(m.ModelToNextAgent("crab.d3dmesh")) == "Crab"; }, 6},
        {"clearing every actor",
         [](AgentMap& m) { m.ClearActor(""); },
         [](const AgentMap& m) { return m.ActorToAgent("ZED").empty() && Text(m.ActorToAgent("")) == "Anna"; }, 5},
        {"clearing one agent's models",
         [](AgentMap& m) { m.ClearModels("BOATMAN"); },
         [](const AgentMap& m) { return Text(m.ModelToNextAgent("shared.d3dmesh")) == "gull"; }, 5},
        {"clearing every guide and style idle",
         [](AgentMap& m) { m.ClearGuides(""); m.ClearStyleIdles(""); },
         [](const AgentMap& m) { return m.GetDashedGuide("Anna").IsEmpty() && m.GetStyleIdleSet("Anna").IsEmpty(); },
         5},
        {"removing one agent in another case",
         [](AgentMap& m) { m.RemoveAgent("FERRY"); },
         [](const AgentMap& m) { return Text(m.ActorToAgent("ferryman")) == "Boatman" && !m.FindEntry("Ferry"); },
         4},
        {"removing an unknown agent", [](AgentMap& m) { m.RemoveAgent("Nobody"); },
         [](const AgentMap& m) { return m.HasEntries(); }, 5},
        {"an empty name removes every agent", [](AgentMap& m) { m.RemoveAgent(""); },
         [](const AgentMap& m) { return !m.HasEntries(); }, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Every row starts from a fresh read, so no edit carries over to the next.
        AgentMap map = Read("cast.amap");
        c.edit(map);
        EXPECT_TRUE(c.holds(map));
        EXPECT_EQ(map.maAgents.size(), c.agents);
    }

    // A key whose entry names another agent: the entry is found by its name;
    // editing under the key's text gives the key its name back.
    AgentMap renamed = Read("renamed.amap");
    // The key is "Anna" but its entry carries the name "hannah" in some case, and the lookup goes
    // by the entry's name.
    EXPECT_EQ(renamed.FindEntry("Anna"), nullptr);
    EXPECT_EQ(Text(renamed.AgentToActor("hannah")), "ANNA");
    // No entry is named "Anna", so the edit goes to the key of that text. The key exists already,
    // so its entry is reused and renamed, and the map still has one agent.
    renamed.SetActor("ANNE", "Anna");
    ASSERT_EQ(renamed.maAgents.size(), 1u);
    EXPECT_EQ(Text(renamed.AgentToActor("anna")), "ANNE");
}

// Counts, lengths and sizes past the end of the file fail the read with a
// message; so does every file cut short.
TEST_F(AgentMapLookups, LyingFilesFailTheRead) {
    const struct {
        const char* file;
        bool reads;
        // Compared only for files that read; what a failed read leaves in the map is not checked.
        // A negative count reads as no agents.
        size_t agents;
    } cases[] = {
        {"huge_agent_count.amap", false, 0},
        {"huge_model_count.amap", false, 0},
        {"huge_actor_length.amap", false, 0},
        {"block_too_long.amap", false, 0},
        {"keeper_and_gull_cut_short.amap", false, 0},
        {"negative_agent_count.amap", true, 0},
        {"none.amap", true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        AgentMap map;
        const int32_t result = MetaStreamTest::ReadObject(SavedAgentMapFile(c.file), map);
        EXPECT_EQ(result == eMetaOp_Succeed, c.reads) << console.Text();
        if (c.reads)
            EXPECT_EQ(map.maAgents.size(), c.agents);
    }

    const Bytes cast = SavedAgentMapFile("cast.amap");
    // Tries every proper prefix, from no bytes up to one byte short. The full length is left out
    // because the whole file reads.
    for (size_t length = 0; length < cast.size(); ++length) {
        // A new map for each length, so that nothing from a longer or shorter prefix is left in
        // it.
        AgentMap map;
        EXPECT_NE(MetaStreamTest::ReadObject(Bytes(cast.begin(), cast.begin() + length), map), eMetaOp_Succeed)
            << "cut to " << length << " bytes";
    }
}
