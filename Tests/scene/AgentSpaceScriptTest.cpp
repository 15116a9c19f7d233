// The Agent script functions of place and turn as a game calls them: local
// and world placement of agents and bones, turning, frame conversions, and
// the conversions to and from the screen through the scene's camera.
//
// The dock is seen by the camera "eye" at the origin, looking along +Z with
// a vertical field of view of 90 degrees, through an 800 x 400 viewport: the
// focal length is 200 pixels, so a point (x, y, z) in front of the camera
// lands at logical (0.5 - x / 4z, 0.5 - y / 2z). Letterboxed to 400 x 400
// (offset 200 on x) it lands at (0.5 - x / 2z, 0.5 - y / 2z), and the
// viewport pixel (px, py) at depth d is ((200 - px) d / 200,
// (200 - py) d / 200, d). The boat is turned 90 degrees about +Y, so its
// +Z points along world +X and its +X along world -Z.

#include "SceneTestSupport.h"

#include "../app/EngineTestSupport.h"
#include "WindowedEngineFixture.h"
#include "../script/ScriptTestSupport.h"

#include "GameEngine/app/Application.h"
#include "GameEngine/render/core/Node.h"
#include "GameEngine/render/core/Viewport.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/Camera.h"
#include "GameEngine/scene/Cursor.h"
#include "GameEngine/scene/LocationInfo.h"
#include "GameEngine/scene/Selectable.h"
#include "GameEngine/services/GameWindow.h"
#include "Platform/window/Window.h"

#include <string>

namespace {

using SceneTest::SceneLayout;

void PlaceAgent(PropertySet& props, const Vector3& position, const Quaternion& rotation = Quaternion(),
                const char* attachedTo = "") {
    props.SetKeyValue(SceneKeys::LocationInfo(), LocationInfo(String(attachedTo), Symbol(), Transform(rotation, position)));
}

Quaternion YawDegrees(float degrees) {
    Quaternion rotation;
    rotation.SetEuler(0, degrees * 0.017453292f, 0);
    return rotation;
}

class AgentSpaceScripts : public SceneTest::WindowedEngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        ASSERT_NO_FATAL_FAILURE(StartEngineInWindow());
        WriteContent();
        ScriptTest::InstallTestFunctions(ScriptManager::GetLuaState());
        ASSERT_TRUE(ScriptTest::RunLua("SceneOpen('dock', nil) SceneAdd('void')"));
        RunFrames(2);
        ASSERT_TRUE(Agent::FindAgent(Symbol("ghost")));
        // A bone of the boat: a node below its own, two units ahead of it.
        mHand = Node::Create();
        mHand->SetName(Symbol("hand"));
        ASSERT_TRUE(mHand->Attach(Agent::FindAgent(Symbol("boat"))->GetNode(), false));
        mHand->SetLocalPosition(Vector3(0, 0, 2));
        ASSERT_TRUE(ScriptTest::RunLuaFile("agent_space.lua"));
    }

    void TearDown() override {
        if (mHand)
            mHand->Detach(false);
        mHand = nullptr;
        SetViewportAspectRatio(0);
        EngineFixture::TearDown();
    }

    void WriteContent() {
        const std::string& folder = GameFolder();
        ASSERT_TRUE(SceneTest::WritePropFile(folder, Selectable::kModuleSetName, [](PropertySet& set) {
            set.SetKeyValue(Symbol("Extents Min"), Vector3(-1, -1, -1));
            set.SetKeyValue(Symbol("Extents Max"), Vector3(1, 1, 1));
            set.SetKeyBool(Symbol("Game Selectable"), true);
        }));
        // 120 units of field of view: 90 degrees. The camera does not cull,
        // so being on screen is the view's test, not the culling switch.
        ASSERT_TRUE(SceneTest::WritePropFile(folder, Camera::kModuleSetName, [](PropertySet& set) {
            Camera::BuildModuleProperties(set);
            set.SetKeyValue(Symbol("Camera Push"), true);
            set.SetKeyValue(Symbol("Field of View"), 120.0f);
            set.SetKeyValue(Symbol("Field of View Scale"), 1.0f);
            set.SetKeyValue(Symbol("Aspect Ratio"), 0.0f);
            set.SetKeyValue(Symbol("Clip Plane - Near"), 0.1f);
            set.SetKeyValue(Symbol("Clip Plane - Far"), 1000.0f);
            set.SetKeyBool(Symbol("Cull Objects"), false);
        }));
        ASSERT_TRUE(SceneTest::WritePropFile(folder, "fitting.prop"));
        SceneLayout dock;
        dock.mName = "dock.scene";
        dock.mAgents = {
            {"eye", {Camera::kModuleSetName}, {}, {}, {}},
            {"crate", {Selectable::kModuleSetName}, {}, {}, [](PropertySet& p) { PlaceAgent(p, Vector3(0, 0, 10)); }},
            {"chest", {Selectable::kModuleSetName}, {}, {}, [](PropertySet& p) {
                 p.SetKeyValue(Symbol("Extents Max"), Vector3(1, 3, 1));
                 PlaceAgent(p, Vector3(4, 0, 8));
             }},
            {"boat", {"fitting.prop"}, {}, {}, [](PropertySet& p) { PlaceAgent(p, Vector3(1, 2, 3), YawDegrees(90)); }},
            {"mast", {"fitting.prop"}, {}, {}, [](PropertySet& p) {
                 PlaceAgent(p, Vector3(0, 1, 2), Quaternion(), "boat");
             }},
            {"lamp", {"fitting.prop"}, {}, {}, [](PropertySet& p) { PlaceAgent(p, Vector3(2, 0, 4)); }},
            {"buoy", {"fitting.prop"}, {}, {}, {}},
        };
        ASSERT_TRUE(SceneTest::WriteSceneFile(folder, dock));
        SceneLayout empty;
        empty.mName = "void.scene";
        empty.mAgents = {{"ghost", {Selectable::kModuleSetName}, {}, {}, {}}};
        ASSERT_TRUE(SceneTest::WriteSceneFile(folder, empty));
    }

    static bool Lua(const std::string& code) { return ScriptTest::RunLua(code, "agent_space_test.lua"); }

    Ptr<Node> mHand;
};

TEST_F(AgentSpaceScripts, PlacementAndFramesOfAgentsAndBones) { EXPECT_TRUE(Lua("check_placement()")); }

TEST_F(AgentSpaceScripts, SettersActAtOnceAndKeepEachOther) { EXPECT_TRUE(Lua("check_setters()")); }

// The location key holds what the setters did, so that a later write of the
// key (a saved game, a move made through the key) brings the turn along.
TEST_F(AgentSpaceScripts, SettersKeepThePlacementInTheLocationKey) {
    ASSERT_TRUE(Lua("AgentSetRot('buoy', Vector(0, 90, 0)) AgentSetPos('buoy', Vector(1, 0, 0)) "
                    "AgentIncYRot('buoy', 90) AgentSetWorldPos('mast', Vector(5, 5, 5))"));
    for (const char* name : {"buoy", "mast"}) {
        Agent* const agent = Agent::FindAgent(Symbol(name)).Get();
        ASSERT_NE(agent, nullptr);
        LocationInfo info;
        ASSERT_TRUE(agent->GetRuntimeProperties()->GetKeyValue(SceneKeys::LocationInfo(), info));
        const Transform& local = agent->GetNode()->GetLocalTransform();
        EXPECT_EQ(info.mInitialLocalTransform.mTrans, local.mTrans) << name;
        EXPECT_EQ(info.mInitialLocalTransform.mRot, local.mRot) << name;
    }
    EXPECT_TRUE(Lua("expect_vec(AgentGetForwardVec('buoy'), Vector(0, 0, -1)) "
                    "expect_vec(AgentGetWorldPos('mast'), Vector(5, 5, 5))"));
}

TEST_F(AgentSpaceScripts, WorldFlagCountsOnlyWithExactlyTwoArguments) { EXPECT_TRUE(Lua("check_world_flags()")); }

TEST_F(AgentSpaceScripts, AbsentBonesAndAgentsGiveTheNeutralResults) { EXPECT_TRUE(Lua("check_missing()")); }

// A frame of 100 ms: a turn speed of 100 degrees per second turns 10 degrees.
TEST_F(AgentSpaceScripts, TurningTowardsAPointTakesOneFrameStep) {
    RunFrames(1, 100);
    EXPECT_TRUE(Lua("check_turns()"));
    RunFrames(1, 0);
    EXPECT_TRUE(Lua("check_turn_without_time()"));
}

TEST_F(AgentSpaceScripts, ScreenPositionsThroughTheSceneCamera) { EXPECT_TRUE(Lua("check_screen()")); }

TEST_F(AgentSpaceScripts, DistanceToTheOutlineOfTheProjectedBox) { EXPECT_TRUE(Lua("check_screen_distance()")); }

// Letterboxed to 400 x 400 the logical positions follow the narrower
// viewport, and the cursor is taken relative to it and held inside it.
TEST_F(AgentSpaceScripts, LetterboxedScreenAndCursorPositions) {
    SetViewportAspectRatio(1.0f);
    ASSERT_EQ(GetViewportSize(), (ViewportExtent{400, 400}));
    ASSERT_EQ(GetViewportOffset(), (ViewportExtent{200, 0}));
    EXPECT_TRUE(Lua("expect_vec(AgentGetScreenPos('lamp'), Vector(0.25, 0.5, 4), 'the lamp seen letterboxed')"));
    // Window pixels of cursor 0 -> the point at the lamp's depth of 4.
    const struct {
        int mX, mY;
        const char* mpExpected;
    } rows[] = {
        {200, 0, "Vector(4, 4, 4)"},          // the viewport's top left corner
        {400, 200, "Vector(0, 0, 4)"},        // its centre
        {300, 100, "Vector(2, 2, 4)"},
        {100, 100, "Vector(4, 2, 4)"},        // left of the viewport: held to its edge
        {700, 500, "Vector(-4, -4, 4)"},      // beyond both far edges
    };
    for (const auto& row : rows) {
        Cursor::SetPositionByIndex(0, row.mX, row.mY);
        const std::string expected = row.mpExpected;
        EXPECT_TRUE(Lua("expect_vec(AgentGetWorldPosFromCursorPos('lamp'), " + expected + ")"))
            << row.mX << "," << row.mY;
    }
    Cursor::SetPositionByIndex(0, 300, 100);
    EXPECT_TRUE(Lua("AgentSetWorldPosFromCursorPos('lamp') expect_vec(AgentGetWorldPos('lamp'), Vector(2, 2, 4)) "
                    "expect_eq(AgentGetWorldPosFromCursorPos('ghost'), nil, 'no camera in the void')"));
}

} // namespace
