// The Camera script functions as a game calls them (lua/camera_functions.lua):
// the scene's own camera layer, the field of view, conversions between the
// world and the screen, and the navigation-camera keys.
//
// The studio is seen by "eye" at the origin looking along +Z with a vertical
// field of view of 90 degrees through an 800 x 400 viewport (a focal length
// of 200 pixels); "wide" is a second camera at (0, 0, -4) that is not
// pushed, with a field of view of 60 at scale 0.5.

#include "SceneTestSupport.h"

#include "../app/EngineTestSupport.h"
#include "WindowedEngineFixture.h"
#include "../script/ScriptTestSupport.h"

#include "GameEngine/app/Application.h"
#include "GameEngine/app/GameEngine.h"
#include "GameEngine/render/core/Viewport.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/Camera.h"
#include "GameEngine/scene/LocationInfo.h"
#include "GameEngine/scene/NavCam.h"
#include "GameEngine/services/GameWindow.h"
#include "Platform/window/Window.h"

#include <string>

namespace {

using SceneTest::SceneLayout;

void PlaceInStudio(PropertySet& props, const Vector3& position) {
    props.SetKeyValue(SceneKeys::LocationInfo(), LocationInfo(String(), Symbol(), Transform(Quaternion(), position)));
}

class CameraScripts : public SceneTest::WindowedEngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        ASSERT_NO_FATAL_FAILURE(StartEngineInWindow());
        WriteContent();
        ScriptTest::InstallTestFunctions(ScriptManager::GetLuaState());
        ASSERT_TRUE(ScriptTest::RunLua("SceneOpen('studio', nil)"));
        RunFrames(2);
        ASSERT_TRUE(Agent::FindAgent(Symbol("wide")));
        ASSERT_TRUE(ScriptTest::RunLuaFile("camera_functions.lua"));
    }

    void TearDown() override {
        SetViewportAspectRatio(0);
        EngineFixture::TearDown();
    }

    void WriteContent() {
        const std::string& folder = GameFolder();
        // 120 units of field of view: 90 degrees.
        ASSERT_TRUE(SceneTest::WritePropFile(folder, Camera::kModuleSetName, [](PropertySet& set) {
            Camera::BuildModuleProperties(set);
            set.SetKeyValue(Symbol("Camera Push"), true);
            set.SetKeyValue(Symbol("Field of View"), 120.0f);
            set.SetKeyValue(Symbol("Field of View Scale"), 1.0f);
            set.SetKeyValue(Symbol("Aspect Ratio"), 0.0f);
            set.SetKeyValue(Symbol("Clip Plane - Near"), 0.1f);
            set.SetKeyValue(Symbol("Clip Plane - Far"), 1000.0f);
        }));
        ASSERT_TRUE(SceneTest::WritePropFile(folder, "fitting.prop"));
        ASSERT_TRUE(SceneTest::WritePropFile(folder, NavCam::kModuleSetName, &NavCam::BuildModuleProperties));
        SceneLayout studio;
        studio.mName = "studio.scene";
        studio.mAgents = {
            {"eye", {Camera::kModuleSetName}, {}, {}, {}},
            {"wide", {Camera::kModuleSetName}, {}, {}, [](PropertySet& p) {
                 p.SetKeyValue(Symbol("Camera Push"), false);
                 p.SetKeyValue(Symbol("Field of View"), 60.0f);
                 p.SetKeyValue(Symbol("Field of View Scale"), 0.5f);
                 PlaceInStudio(p, Vector3(0, 0, -4));
             }},
            {"rig", {Camera::kModuleSetName, NavCam::kModuleSetName}, {}, {}, [](PropertySet& p) {
                 p.SetKeyValue(Symbol("Camera Push"), false);
             }},
            {"lamp", {"fitting.prop"}, {}, {}, [](PropertySet& p) { PlaceInStudio(p, Vector3(2, 0, 4)); }},
        };
        ASSERT_TRUE(SceneTest::WriteSceneFile(folder, studio));
    }

    static bool Lua(const std::string& code) { return ScriptTest::RunLua(code, "camera_script_test.lua"); }

    static PropertySet& PropertiesOf(const char* name) {
        return *Agent::FindAgent(Symbol(name))->GetAgentProperties();
    }
};

TEST_F(CameraScripts, PushPopAndActivateOnTheScenesOwnLayer) { EXPECT_TRUE(Lua("check_layers()")); }

// The frame that would show a half-made view is skipped, even when the
// camera was already the only one and nothing else changes.
TEST_F(CameraScripts, ActivatingSkipsTheNextFramesDrawing) {
    RunFrames(2);
    ASSERT_EQ(GameEngine::GetRenderSkipCount(), 0);
    const struct {
        const char* call;
        int32_t skipCount;
    } cases[] = {
        {"CameraPush('wide') CameraPop('wide')", 0},
        {"CameraActivate('lamp')", 0},   // no camera
        {"CameraActivate('eye')", 1},    // already the only one
        {"CameraActivate('wide')", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        ASSERT_TRUE(Lua(std::string("changes = {} ") + c.call));
        EXPECT_EQ(GameEngine::GetRenderSkipCount(), c.skipCount);
        RunFrames(2);
    }
    EXPECT_TRUE(Lua("changes = {} CameraActivate('wide') expect_eq(#changes, 0, 'the only camera stays') "
                    "expect_eq(AgentGetName(AgentGetCamera('lamp')), 'wide')"));
}

TEST_F(CameraScripts, ScreenAndWorldPositionsThroughTheAgentsCamera) { EXPECT_TRUE(Lua("check_screen()")); }

// Letterboxed to 400 x 400 the positions follow the narrower viewport: a
// point (x, y, z) lands at (0.5 - x / 2z, 0.5 - y / 2z).
TEST_F(CameraScripts, LetterboxedScreenPositions) {
    SetViewportAspectRatio(1.0f);
    ASSERT_EQ(GetViewportSize(), (ViewportExtent{400, 400}));
    EXPECT_TRUE(Lua("expect_vec(CameraGetScreenPosFromWorldPos('eye', Vector(2, 0, 4)), Vector(0.25, 0.5, 4), 'to') "
                    "expect_vec(CameraGetWorldPosFromLogicalScreenPos('eye', {x = 0.25, y = 0.5}, 4), "
                    "Vector(2, 0, 4), 'from')"));
}

TEST_F(CameraScripts, MissingCamerasAndAgentsGiveTheNeutralResults) { EXPECT_TRUE(Lua("check_missing()")); }

// The script's value lasts until the agent's key changes again.
TEST_F(CameraScripts, FieldOfViewSetDirectlyUntilTheKeyChanges) {
    ASSERT_TRUE(Lua("check_fov()"));
    ASSERT_TRUE(Lua("AgentSetProperty('wide', 'Field of View', 70)"));
    RunFrames(1);
    EXPECT_TRUE(Lua("expect_near(CameraGetFOV('wide'), 35, 1e-4, 'the key overrides the script')"));
}

// The camera's key callback takes a float: a script that makes the key of
// another type has it converted when a conversion exists, and otherwise the
// camera keeps its field of view; its bytes are never read as a float.
TEST_F(CameraScripts, FieldOfViewKeyOfAnotherTypeIsConvertedOrIgnored) {
    const struct {
        const char* create;
        float fov;   // 60 at scale 0.5 until a float arrives
    } cases[] = {
        {"'int', 100", 30.0f},
        {"'String', 'wide'", 30.0f},
        {"'Vector3', Vector(1, 2, 3)", 30.0f},
        {"'float', 80", 40.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.create);
        ASSERT_TRUE(Lua(std::string("PropertyCreate(AgentGetProperties('wide'), 'Field of View', ") + c.create + ")"));
        RunFrames(1);
        EXPECT_TRUE(Lua("expect_near(CameraGetFOV('wide'), " + std::to_string(c.fov) + ", 1e-4, 'field of view')"));
    }
}

TEST_F(CameraScripts, NavigationKeysAreWrittenWithoutANavigationCamera) {
    ASSERT_EQ(NavCam::FindForAgent(Agent::FindAgent(Symbol("eye")).Get()), nullptr);
    EXPECT_TRUE(Lua("check_nav_keys()"));
}

// Names match in full and with their letter case; an unknown one writes
// nothing and is reported.
TEST_F(CameraScripts, NavigationModesByName) {
    const Symbol modeKey("NavCam - Mode");
    const struct {
        const char* name;
        int32_t mode;   // 0: the key keeps the last mode written
        bool bReported;
    } cases[] = {
        {"eorbit", 0, true},
        {"eNone", 1, false},
        {"eLookAt", 2, false},
        {"eOrbit", 3, false},
        {"eAnimation_Track", 4, false},
        {"eAnimation_Time", 5, false},
        {"eAnimation_Pos_ProceduralLookAt", 6, false},
        {"Orbit", 0, true},
        {"eOrbitRelative", 0, true},
        {"eAnimation", 0, true},
        {"eScenePosition", 0, true},   // reached through the key only
        {"", 0, true},
    };
    int32_t last = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string call = std::string("CameraSetNavMode('eye', '") + c.name + "')";
        const std::string check = c.bReported ? "expect_report('ScriptError', 'CameraSetNavMode: argument 2'"
                                              : "expect_no_report('ScriptError'";
        ASSERT_TRUE(Lua(check + ", function() " + call + " end)"));
        NavCam::EnumMode mode;
        const bool bHeld = PropertiesOf("eye").GetKeyValue(modeKey, mode);
        if (c.mode != 0)
            last = c.mode;
        EXPECT_EQ(bHeld, last != 0);
        if (bHeld) {
            EXPECT_EQ(mode.mVal, last);
        }
    }
}

// The settle request follows the flag only with exactly two arguments.
TEST_F(CameraScripts, SettleRequestsByArgumentCount) {
    NavCam* const nav = NavCam::FindForAgent(Agent::FindAgent(Symbol("rig")).Get());
    ASSERT_NE(nav, nullptr);
    const struct {
        const char* call;
        bool bPending;
    } cases[] = {
        {"CameraSettle('rig', false)", false},
        {"CameraSettle('rig')", true},
        {"CameraSettle('rig', nil)", false},
        {"CameraSettle('rig', true)", true},
        {"CameraSettle('rig', false)", false},
        {"CameraSettle('rig', false, 0)", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        ASSERT_TRUE(Lua(std::string("expect_no_report('ScriptError', function() ") + c.call + " end)"));
        EXPECT_EQ(nav->IsResetPending(), c.bPending);
        EXPECT_TRUE(Lua("expect_eq(CameraGetSettled('rig'), true)"));
    }
    // Keys written by the setters reach the navigation camera.
    ASSERT_TRUE(Lua("CameraSetNavMode('rig', 'eOrbit')"));
    RunFrames(1);
    EXPECT_EQ(nav->GetMode(), NavCam::EnumMode::eOrbit);
}

} // namespace
