// The agent map: descriptions fixed by its file format, the stored form
// through the binary and JSON meta streams, and loading through its handle
// from a file of its own extension.

#include "../handles/HandleTestSupport.h"
#include "../metastream/MetaStreamFixture.h"
#include "../support/MetaExpect.h"

#include "GameEngine/acting/AgentMap.h"

#include <gtest/gtest.h>

#include <string>

using namespace HandleTest;

namespace {

using MetaStreamTest::ByteWriter;
using MetaStreamTest::Bytes;

// The guard's three sets have different sizes, 2, 1 and 3, so sets stored in the wrong order would
// show. The bare agent covers an entry with no actor and only empty sets.
AgentMap MakeAgentMap() {
    AgentMap map;
    AgentMap::AgentMapEntry& guard = map.maAgents[String("Guard")];
    // The entry's name is a stored member of its own, apart from the map's key, and must be set as
    // well.
    guard.mzName = "Guard";
    guard.mzActor = "guard_actor";
    guard.mazModels = {String("guard_body"), String("guard_head")};
    guard.mazGuides = {String("patrol")};
    guard.mazStyleIdles = {String("idle_bored"), String("idle_alert"), String("idle_sleepy")};
    AgentMap::AgentMapEntry& bare = map.maAgents[String("Bare")];
    bare.mzName = "Bare";
    return map;
}

// Equal sizes together with every written key being found mean the two maps have the same keys. A
// failed ASSERT leaves only this helper, and the calling test carries on.
void ExpectSameAgents(const AgentMap& read, const AgentMap& written) {
    ASSERT_EQ(read.maAgents.size(), written.maAgents.size());
    for (const auto& [name, w] : written.maAgents) {
        SCOPED_TRACE(name.c_str());
        // Uses find because the map is const and a missing agent must be reported, not added.
        const auto found = read.maAgents.find(name);
        ASSERT_NE(found, read.maAgents.end());
        const AgentMap::AgentMapEntry& r = found->second;
        EXPECT_EQ(r.mzName, w.mzName);
        EXPECT_EQ(r.mzActor, w.mzActor);
        EXPECT_TRUE(r.mazModels == w.mazModels);
        EXPECT_TRUE(r.mazGuides == w.mazGuides);
        EXPECT_TRUE(r.mazStyleIdles == w.mazStyleIdles);
    }
}

class AgentMapStream : public ::testing::Test {
protected:
    ConsoleCapture console;
};

class AgentMapHandle : public HandleFixture {};

} // namespace

TEST(AgentMap, DescriptionsFixTheStoredLayout) {
    // The stored form follows from the description, so the type's name, its file extension and the
    // members in their order are all pinned. An entry has no extension, as it is stored only
    // inside a map.
    MetaExpect::ExpectRecord(GetMetaClassDescription<AgentMap>(), "class AgentMap", "amap", {"maAgents"});
    MetaExpect::ExpectRecord(GetMetaClassDescription<AgentMap::AgentMapEntry>(), "struct AgentMap::AgentMapEntry",
                             nullptr, {"mzName", "mzActor", "mazModels", "mazGuides", "mazStyleIdles"});
    // The map sits at the start of the object and is the only stored part.
    EXPECT_EQ(GetMetaClassDescription<AgentMap>()->FindMember("maAgents")->mOffset, 0u);
    // The std::string on one side makes this compare the characters and not two pointers.
    EXPECT_EQ(GetMetaClassDescription<AgentMap::AgentEntryMap>()->mpTypeInfoName,
              std::string("class Map<class String,struct AgentMap::AgentMapEntry,struct std::less<class String> >"));
}

TEST_F(AgentMapStream, ReadsBack) {
    for (const MetaStreamTest::StoredForm& form : MetaStreamTest::kStoredForms) {
        SCOPED_TRACE(form.name);
        // Both maps are made anew for each stored form, so a form that stores nothing cannot pass
        // on what an earlier one read.
        AgentMap written = MakeAgentMap();
        AgentMap read;
        ASSERT_EQ(MetaStreamTest::WriteAndReadBack(written, read, form), eMetaOp_Succeed);
        ExpectSameAgents(read, written);
    }
}

TEST_F(AgentMapStream, EmptyMapsAndEmptySetsHaveTheirByteForms) {
    AgentMap emptyAgents;
    AgentMap oneBare;
    // Only the key is given, so the entry's own name stays empty and is stored as an empty text.
    oneBare.maAgents[String("a")];
    // Members are blocked (a size that counts itself, then the value); the
    // map's values are not, their members are.
    const Bytes emptyText = ByteWriter().U32(8).Str("").bytes;
    // The block size 8 is its own four bytes plus the four of a zero count. An empty text has the
    // same form, with a zero length in place of the count.
    const Bytes emptySet = ByteWriter().U32(8).U32(0).bytes;
    // Name, actor, models, guides and style idles, in that order: five blocks of 8 bytes, 40 in
    // all.
    const Bytes bareEntry =
        ByteWriter().Append(emptyText).Append(emptyText).Append(emptySet).Append(emptySet).Append(emptySet).bytes;
    // For the bare agent the outer size is 4 for itself, 4 for the count, 5 for the key "a"
    // (length and one letter) and 40 for the entry, which makes 53.
    const struct {
        const char* what;
        Bytes file;
        Bytes section;
    } cases[] = {
        {"agent map without agents", WriteObject(emptyAgents), ByteWriter().U32(8).U32(0).bytes},
        {"agent with empty sets", WriteObject(oneBare),
         ByteWriter().U32(uint32_t(4 + 4 + 5 + bareEntry.size())).U32(1).Str("a").Append(bareEntry).bytes},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Compares the first section alone, leaving the rest of the file out of the expectation.
        EXPECT_EQ(MetaStreamTest::FirstSection(c.file), c.section);
    }
}

TEST_F(AgentMapHandle, LoadsThroughItsHandle) {
    AgentMap agents;
    AgentMap::AgentMapEntry& hero = agents.maAgents[String("Hero")];
    hero.mzActor = "hero_actor";
    hero.mazModels.insert(String("hero_body"));
    // The file is stored under the very name the handle asks for below.
    WriteFile("cast.amap", WriteObject(agents));

    Handle<AgentMap> handle(Symbol("cast.amap"));
    // The handle was made from a name alone; asking it for the object is what brings the file in.
    const AgentMap* const loaded = handle.Get();
    ASSERT_NE(loaded, nullptr);
    ASSERT_EQ(loaded->maAgents.size(), 1u);
    const AgentMap::AgentMapEntry& entry = loaded->maAgents.begin()->second;
    EXPECT_EQ(entry.mzActor, "hero_actor");
    EXPECT_EQ(entry.mazModels.size(), 1u);
    EXPECT_EQ(entry.mazGuides.size(), 0u);
    EXPECT_EQ(handle.GetHandleObjectInfo()->GetDescription(), GetMetaClassDescription<AgentMap>());
}
