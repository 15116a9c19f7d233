// The path-to module: agents inheriting "module_path_to.prop" carry their
// pathing settings, each mirrored from its key and following later writes.

#include "SceneTestSupport.h"

#include "../app/EngineTestSupport.h"
#include "../script/ScriptTestSupport.h"
#include "../support/MathExpect.h"

#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/PathTo.h"

#include <functional>
#include <string>

namespace PathToTest {

// Writes a module property set, a walker.prop that inherits it and a scene of two agents, then
// opens the scene from Lua and keeps the walker. "walker" gets the module through walker.prop, one
// level up, while "rock" has no property sets and serves as the agent without it. Every test
// starts from a fresh engine, so key writes in one don't reach another.
class PathToTest : public EngineTest::EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        ASSERT_TRUE(StartEngine());
        RunFrames(1);
        const std::string& folder = GameFolder();
        ASSERT_TRUE(SceneTest::WritePropFile(folder, PathTo::kModuleSetName, &PathTo::BuildModuleProperties));
        ASSERT_TRUE(SceneTest::WritePropFile(folder, "walker.prop", [](PropertySet& set) {
            set.AddParent(Handle<PropertySet>(Symbol(PathTo::kModuleSetName)));
        }));
        SceneTest::SceneLayout layout;
        layout.mName = "paths.scene";
        // The walker's own Walk Radius of 0.75 overrides whatever the module set holds, so a later
        // 0.75 in the path object shows that the agent's value wins.
        layout.mAgents = {
            {"walker", {"walker.prop"}, {}, {}, [](PropertySet& p) { p.SetKeyValue(Symbol("Walk Radius"), 0.75f); }},
            {"rock", {}, {}, {}, {}},
        };
        ASSERT_TRUE(SceneTest::WriteSceneFile(folder, layout));
        ScriptTest::InstallTestFunctions(ScriptManager::GetLuaState());
        ASSERT_TRUE(ScriptTest::RunLua("SceneOpen('paths', nil)"));
        // The agent is looked up only after frames have run following the open call; the assertion
        // below ends the set-up if it isn't there.
        RunFrames(2);
        mpWalker = Agent::FindAgent(Symbol("walker"));
        ASSERT_TRUE(mpWalker);
    }
    void TearDown() override {
        // The reference is dropped before the base tears down, so the fixture doesn't hold the
        // agent through that step.
        mpWalker = nullptr;
        EngineFixture::TearDown();
    }

    Ptr<Agent> mpWalker;
};

// A new agent starts from the module's defaults, with its own overrides; an
// agent without the module has none.
TEST_F(PathToTest, StartsFromTheKeys) {
    const PathTo* const path = PathTo::FindForAgent(mpWalker.Get());
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(path->mpAgent.Get(), mpWalker.Get());
    EXPECT_TRUE(path->mEnablePathing);
    EXPECT_FLOAT_EQ(path->mDistanceTraveled, 0);
    EXPECT_FLOAT_EQ(path->mMaxPathLength, 1000);
    EXPECT_FLOAT_EQ(path->mRadius, 0.75f);
    MathExpect::ExpectNear(path->mUseDir, Vector3(0, 0, 1));
    EXPECT_EQ(PathTo::FindForAgent(Agent::FindAgent(Symbol("rock")).Get()), nullptr);
}

// Each key reaches its field once the key's callbacks have run.
TEST_F(PathToTest, FollowsKeyWrites) {
    PathTo* const path = PathTo::FindForAgent(mpWalker.Get());
    ASSERT_NE(path, nullptr);
    PropertySet* const properties = mpWalker->GetAgentProperties();
    // Each row's value must differ from the starting one, because the loop first expects the
    // predicate to fail: Max Path Length, for instance, goes from 1000 to 40.
    const struct {
        const char* key;
        std::function<void(PropertySet&, Symbol)> write;
        std::function<bool(const PathTo&)> holds;
    } cases[] = {
        {"Enable Pathing", [](PropertySet& p, Symbol k) { p.SetKeyValue(k, false); },
         [](const PathTo& t) { return !t.mEnablePathing; }},
        {"Distance Traveled", [](PropertySet& p, Symbol k) { p.SetKeyValue(k, 12.5f); },
         [](const PathTo& t) { return t.mDistanceTraveled == 12.5f; }},
        {"Max Path Length", [](PropertySet& p, Symbol k) { p.SetKeyValue(k, 40.0f); },
         [](const PathTo& t) { return t.mMaxPathLength == 40.0f; }},
        {"Walk Radius", [](PropertySet& p, Symbol k) { p.SetKeyValue(k, 2.0f); },
         [](const PathTo& t) { return t.mRadius == 2.0f; }},
        {"Use Direction", [](PropertySet& p, Symbol k) { p.SetKeyValue(k, Vector3(1, 0, 0)); },
         [](const PathTo& t) { return t.mUseDir == Vector3(1, 0, 0); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        c.write(*properties, Symbol(c.key));
        // The write alone must not change the field; only the pending callbacks, run on the next
        // line, carry it over. Without this check an immediate update would pass too.
        EXPECT_FALSE(c.holds(*path));
        PropertySet::ProcessPendingCallbacks();
        EXPECT_TRUE(c.holds(*path));
    }
}

} // namespace PathToTest
