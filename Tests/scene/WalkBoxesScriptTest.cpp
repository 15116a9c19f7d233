// The WalkBoxes script functions as a game calls them (lua/walk_boxes.lua),
// and SceneSetWalkBoxes.
//
// "floor.wbox" is the square from (-5, 0, -5) to (5, 0, 5) in unit cells,
// stored as quads: cell (i, j) spans x from -5 + i and z from -5 + j and
// becomes triangles 2 (10 i + j) (its half nearer (-5, -5)) and
// 2 (10 i + j) + 1; vertex 11 a + b sits at (-5 + a, 0, -5 + b). The yard is
// seen by "eye" at (0.5, 5, -10) looking along +Z with a vertical field of
// view of 90 degrees through an 800 x 400 viewport; "post" stands at
// (3, 0, 3) with a selection box from -1 to 1, "loose" has none. "bare" is
// a scene without a camera that uses the same floor.

#include "SceneTestSupport.h"
#include "WindowedEngineFixture.h"

#include "../app/EngineTestSupport.h"
#include "../script/ScriptTestSupport.h"

#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/Camera.h"
#include "GameEngine/scene/LocationInfo.h"
#include "GameEngine/scene/Scene.h"
#include "GameEngine/scene/Selectable.h"
#include "GameEngine/scene/WalkBoxes.h"
#include "GameEngine/script/ScriptFunctions.h"

#include <string>

namespace {

void PlaceInYard(PropertySet& props, const Vector3& position) {
    props.SetKeyValue(SceneKeys::LocationInfo(), LocationInfo(String(), Symbol(), Transform(Quaternion(), position)));
}

bool WriteFloor(const std::string& folder) {
    WalkBoxes floor;
    for (int32_t a = 0; a <= 10; ++a)
        for (int32_t b = 0; b <= 10; ++b)
            floor.AddVert({float(a - 5), 0.0f, float(b - 5)}, true);
    for (int32_t i = 0; i < 10; ++i)
        for (int32_t j = 0; j < 10; ++j) {
            const int32_t corner = 11 * i + j;
            floor.mQuads.AddElement()->mVerts = {{corner, corner + 1, corner + 11, corner + 12}};
        }
    return SceneTest::WriteFileBytes(folder + "floor.wbox", SceneTest::WriteObjectBytes(floor));
}

class WalkBoxesScripts : public SceneTest::WindowedEngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        ASSERT_NO_FATAL_FAILURE(StartEngineInWindow());
        const std::string& folder = GameFolder();
        ASSERT_TRUE(WriteFloor(folder));
        ASSERT_TRUE(SceneTest::WritePickingModuleSets(folder));
        ASSERT_TRUE(SceneTest::WritePropFile(folder, "plain.prop"));
        ASSERT_TRUE(SceneTest::WritePropFile(folder, "module_scene.prop", [](PropertySet& set) {
            set.SetKeyValue(SceneKeys::RenderPriority(), int32_t(0));
        }));
        SceneTest::SceneLayout yard;
        yard.mName = "yard.scene";
        yard.mbSceneAgent = false;
        yard.mAgents = {
            {"yard.scene", {"module_scene.prop"}, {}, {}, {}},
            {"eye", {Camera::kModuleSetName}, {}, {}, [](PropertySet& p) { PlaceInYard(p, {0.5f, 5, -10}); }},
            {"post", {Selectable::kModuleSetName}, {}, {}, [](PropertySet& p) { PlaceInYard(p, {3, 0, 3}); }},
            {"loose", {"plain.prop"}, {}, {}, {}},
        };
        ASSERT_TRUE(SceneTest::WriteSceneFile(folder, yard));
        SceneTest::SceneLayout bare;
        bare.mName = "bare.scene";
        bare.mbSceneAgent = false;
        bare.mAgents = {{"bare.scene", {"module_scene.prop"}, {}, {}, {}}};
        ASSERT_TRUE(SceneTest::WriteSceneFile(folder, bare));
        ScriptTest::InstallTestFunctions(ScriptManager::GetLuaState());
        ASSERT_TRUE(Lua("SceneOpen('yard', nil) SceneAdd('bare')"));
        RunFrames(2);
        ASSERT_TRUE(Agent::FindAgent(Symbol("post")));
    }

    static bool Lua(const std::string& code) { return ScriptTest::RunLua(code, "walk_boxes_test.lua"); }

    static Scene* FindScene(const char* name) { return Scene::FindOpenScene(Symbol(name)).Get(); }
};

TEST_F(WalkBoxesScripts, SceneSetWalkBoxesWritesTheKeyOnlyForWalkBoxesThatLoad) {
    Scene* const yard = FindScene("yard.scene");
    ASSERT_NE(yard, nullptr);
    EXPECT_TRUE(yard->GetWalkBoxes().IsEmpty());
    ASSERT_TRUE(Lua("SceneSetWalkBoxes('yard', 'missing.wbox') SceneSetWalkBoxes('nowhere', 'floor.wbox')"));
    RunFrames(1);
    EXPECT_TRUE(yard->GetWalkBoxes().IsEmpty());
    ASSERT_TRUE(Lua("SceneSetWalkBoxes('yard', 'floor.wbox')"));
    RunFrames(1);
    ASSERT_FALSE(yard->GetWalkBoxes().IsEmpty());
    const WalkBoxes* const floor = yard->GetWalkBoxes().Get();
    ASSERT_NE(floor, nullptr);
    EXPECT_EQ(floor->GetNumTris(), 200);
}

TEST_F(WalkBoxesScripts, EveryFunctionFromLua) {
    // Before the scenes have walk boxes.
    EXPECT_TRUE(ScriptTest::RunLuaFile("walk_boxes.lua"));
    EXPECT_TRUE(Lua("before_walk_boxes()"));
    ASSERT_TRUE(Lua("SceneSetWalkBoxes('yard', 'floor.wbox') SceneSetWalkBoxes('bare', 'floor.wbox')"));
    RunFrames(1);
    for (const char* check : {"click_positions()", "positions_on_walk_boxes()", "switching_triangles()",
                              "areas_around_agents()", "moving_vertices()"}) {
        SCOPED_TRACE(check);
        EXPECT_TRUE(Lua(check));
    }
}

// An agent walks on its scene's walk boxes through the game's frames, and
// turns to face the scene's camera; without walk boxes nothing walks.
TEST_F(WalkBoxesScripts, AgentsWalkOnTheirScenesWalkBoxes) {
    ASSERT_TRUE(Lua("expect_eq(PathAgentTo('post', Vector(3, 0, 1)), nil)"));
    ASSERT_TRUE(Lua("SceneSetWalkBoxes('yard', 'floor.wbox')"));
    RunFrames(1);
    ASSERT_TRUE(Lua(R"lua(
        assert(PathAgentGetWalkBoxes('post') ~= nil, 'the walk boxes of the yard')
        assert(PathAgentTo('post', Vector(3, 0, 1)), 'a walk starts')
        expect_eq(PathAgentIsPathing('post'), true)
    )lua"));
    RunFrames(160);   // 2 units at 1 per second (no forward animation) take 125 frames of 16 ms
    ASSERT_TRUE(Lua(R"lua(
        expect_eq(PathAgentIsPathing('post'), false)
        local p = AgentGetWorldPos('post')
        expect_near(p.x, 3, 1e-3) expect_near(p.z, 1, 1e-3)
        PathAgentFaceCamera('post')
    )lua"));
    Agent* const post = Agent::FindAgent(Symbol("post")).Get();
    const Vector3 forward = post->GetWorldRotation().Rotate(Vector3(0, 0, 1));
    const Vector3 towardEye = Vector3(0.5f - 3.0f, 0, -10.0f - 1.0f).Normalized();
    EXPECT_NEAR(forward.x, towardEye.x, 1e-4f);
    EXPECT_NEAR(forward.y, 0.0f, 1e-4f);
    EXPECT_NEAR(forward.z, towardEye.z, 1e-4f);
}

} // namespace
