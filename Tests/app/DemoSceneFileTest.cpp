// The lighthouse as write_demo_content writes it, opened in a whole engine:
// the sea mist its file holds is transient and never comes back; written
// again while open, the shore folk it borrows are stored without the shore
// folk's own sets, which stay their parents afterwards.

#include "LighthouseFixture.h"
#include "../metastream/MetaStreamTestSupport.h"

#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/Scene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>

namespace {

// Checks what a scene's stored bytes hold against what the engine has live. Both tests start from
// the open lighthouse in mpLighthouse: one searches the scene file in the game folder for a name
// and then looks that name up among the loaded agents, the other writes the live scene to memory,
// reads it into a second Scene and compares the two agent by agent.
class DemoSceneFile : public EngineTest::LighthouseFixture {
protected:
    DemoSceneFile() : LighthouseFixture(2) {}
};

// Searches the raw bytes without parsing them, so a hit shows only that the characters occur
// somewhere in the stream.
bool HoldsText(const MetaStreamTest::Bytes& bytes, const std::string& text) {
    return std::search(bytes.begin(), bytes.end(), text.begin(), text.end()) != bytes.end();
}

TEST_F(DemoSceneFile, TheSeaMistIsStoredButNeverLoaded) {
    std::ifstream file(GameFolder() + "/lighthouse.scene", std::ios::binary);
    // The extra parentheses around the first iterator keep this line from being parsed as a
    // function declaration.
    const MetaStreamTest::Bytes stored((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_TRUE(HoldsText(stored, "sea_mist"));
    EXPECT_EQ(mpLighthouse->FindAgentInfo(Symbol("sea_mist")), nullptr);
    EXPECT_FALSE(Agent::FindAgent(Symbol("sea_mist")));
    // The keeper is the control: finding him shows that the null above means a missing agent, not
    // an empty scene.
    EXPECT_NE(mpLighthouse->FindAgentInfo(Symbol("keeper")), nullptr);
}

TEST_F(DemoSceneFile, TheShoreFolkAreWrittenWithoutTheirSourceSetsAndKeepThem) {
    for (const char* name : {"gull", "fisher"}) {
        SCOPED_TRACE(name);
        Scene::AgentInfo* const record = mpLighthouse->FindAgentInfo(Symbol(name));
        ASSERT_NE(record, nullptr);
        Scene* const shore = record->mhOriginScene.Get();
        ASSERT_NE(shore, nullptr);
        ASSERT_STREQ(shore->GetName().c_str(), "shore_folk.scene");
        const Handle<PropertySet> source = shore->FindAgentInfo(Symbol(name))->mAgentSceneProps.GetHandle();
        // Asserted before the write, so that the same check afterwards shows the link outlasting
        // it.
        ASSERT_TRUE(record->mAgentSceneProps.IsMyParent(source, false));
    }

    const MetaStreamTest::Bytes written = MetaStreamTest::WriteObject(*mpLighthouse);
    ASSERT_FALSE(written.empty());
    Scene* const read = new Scene();
    ASSERT_EQ(MetaStreamTest::ReadObject(written, *read, "lighthouse_again.scene"), eMetaOp_Succeed);
    for (const char* name : {"gull", "fisher"}) {
        SCOPED_TRACE(name);
        Scene::AgentInfo* const stored = read->FindAgentInfo(Symbol(name));
        ASSERT_NE(stored, nullptr);
        EXPECT_TRUE(stored->mAgentSceneProps.GetParentList().empty()) << "no shore folk set is stored";
        Scene::AgentInfo* const live = mpLighthouse->FindAgentInfo(Symbol(name));
        const Handle<PropertySet> source =
            live->mhOriginScene.Get()->FindAgentInfo(Symbol(name))->mAgentSceneProps.GetHandle();
        EXPECT_TRUE(live->mAgentSceneProps.IsMyParent(source, false)) << "the source set is back";
        String description;
        PropertySet* const runtime = Agent::FindAgent(Symbol(name))->GetRuntimeProperties();
        ASSERT_NE(runtime, nullptr);
        // Only the key's presence counts here; the text read into description is not compared.
        EXPECT_TRUE(runtime->GetKeyValue<String>(Symbol("Demo Description"), description));
    }
    delete read;
}

} // namespace
