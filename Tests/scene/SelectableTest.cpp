// The selection module: which agents get one, the box it takes from their
// keys, and MathRayAgentIntersect against that box from Lua.

#include "SceneTestSupport.h"

#include "../app/EngineTestSupport.h"
#include "../script/ScriptTestSupport.h"
#include "../support/MathExpect.h"

#include "GameEngine/scene/Agent.h"
#include "GameEngine/meta/MetaMathTypes.h"
#include "GameEngine/scene/Selectable.h"

#include <string>

namespace {

using SceneTest::SceneLayout;

const Symbol kExtentsMin("Extents Min");
const Symbol kExtentsMax("Extents Max");

class SelectableTest : public EngineTest::EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        ASSERT_TRUE(StartEngine());
        RunFrames(1);
        const std::string& folder = GameFolder();
        ASSERT_TRUE(SceneTest::WritePropFile(folder, Selectable::kModuleSetName, [](PropertySet& set) {
            set.SetKeyValue(kExtentsMin, Vector3(-1, -1, -1));
            set.SetKeyValue(kExtentsMax, Vector3(1, 1, 1));
            set.SetKeyBool(Symbol("Game Selectable"), true);
        }));
        ASSERT_TRUE(SceneTest::WritePropFile(folder, "crate.prop"));
        SceneLayout yard;
        yard.mName = "yard.scene";
        yard.mAgents = {
            {"crate", {Selectable::kModuleSetName}, {}, {}, {}},
            {"flat", {Selectable::kModuleSetName}, {}, {}, [](PropertySet& p) {
                 p.SetKeyValue(kExtentsMax, Vector3(-1, 2, -1));
             }},
            {"rope", {"crate.prop"}, {}, {}, {}},
        };
        ASSERT_TRUE(SceneTest::WriteSceneFile(folder, yard));
        ScriptTest::InstallTestFunctions(ScriptManager::GetLuaState());
        ASSERT_TRUE(ScriptTest::RunLua("SceneOpen('yard', nil)"));
        RunFrames(2);
        for (const char* name : {"crate", "flat", "rope"})
            ASSERT_TRUE(Agent::FindAgent(Symbol(name))) << name;
    }

    static const Selectable* Find(const char* name) {
        return Selectable::FindForAgent(Agent::FindAgent(Symbol(name)));
    }
};

void ExpectNear(const Vector3& got, const Vector3& want) { MathExpect::ExpectNear(got, want, 1e-6f); }

// Only agents inheriting the module set get a box; a box taken inverted at
// attachment is widened to a thousandth beyond its smaller corner, and later
// key changes are stored as they come.
TEST_F(SelectableTest, AgentsInheritingTheModuleSetGetTheirBox) {
    EXPECT_EQ(Find("rope"), nullptr);
    const Selectable* const crate = Find("crate");
    ASSERT_NE(crate, nullptr);
    ExpectNear(crate->mBoundingBox.mMin, Vector3(-1, -1, -1));
    ExpectNear(crate->mBoundingBox.mMax, Vector3(1, 1, 1));
    EXPECT_TRUE(crate->mbGameSelectable);
    const Selectable* const flat = Find("flat");
    ASSERT_NE(flat, nullptr);
    ExpectNear(flat->mBoundingBox.mMax, Vector3(-0.999f, 2, -0.999f));

    Agent::FindAgent(Symbol("crate"))->GetAgentProperties()->SetKeyValue(kExtentsMax, Vector3(2, -3, 2));
    PropertySet::ProcessPendingCallbacks();
    ExpectNear(crate->mBoundingBox.mMax, Vector3(2, -3, 2));
}

TEST_F(SelectableTest, RayAgentIntersectGivesTheFractionWhereTheSegmentEnters) {
    EXPECT_TRUE(ScriptTest::RunLuaFile("ray_agent.lua"));
}

}  // namespace
