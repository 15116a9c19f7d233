// The camera: its field-of-view convention, view and projection matrices,
// the aspect ratio that falls back to the viewport's, what the renderer
// copies of it each frame, and the module that gives agents a camera.

#include "SceneTestSupport.h"

#include "../app/EngineTestSupport.h"
#include "../script/ScriptTestSupport.h"
#include "../support/MathExpect.h"

#include "GameEngine/render/core/Node.h"
#include "GameEngine/render/core/RenderCameraState.h"
#include "GameEngine/render/core/Renderer.h"
#include "GameEngine/render/core/Viewport.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/Camera.h"
#include "Platform/window/Window.h"

#include <cmath>
#include <string>

namespace CameraTest {

using MathExpect::kPi;
constexpr float kTolerance = 1e-5f;

void ExpectMatrixNear(const Matrix4& got, const float (&want)[16], const std::string& label) {
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(got[i], want[i], kTolerance) << label << " element " << i;
}

// A quarter turn about +Y: sin and cos of an eighth of a turn.
Quaternion QuarterTurnAboutY() {
    const float half = std::sqrt(0.5f);
    return Quaternion(0.0f, half, 0.0f, half);
}

TEST(CameraMatrices, ViewIsTheRightHandedLookAlongLocalZ) {
    const struct {
        const char* label;
        Transform transform;
        float view[16];
    } cases[] = {
        // Looking along +Z from (1, 2, 3): view-space x flips, z points back.
        {"unrotated", Transform(Quaternion(), Vector3(1, 2, 3)),
         {-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0, 1, -2, 3, 1}},
        // A quarter turn about +Y looks along +X.
        {"quarter turn", Transform(QuarterTurnAboutY(), Vector3(0, 0, 0)),
         {0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1}},
        {"quarter turn, moved", Transform(QuarterTurnAboutY(), Vector3(2, 0, 5)),
         {0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, -5, 0, 2, 1}},
    };
    for (const auto& c : cases) {
        Camera camera;
        camera.SetWorldTransform(c.transform);
        ExpectMatrixNear(camera.GetViewMatrix(), c.view, c.label);
        // A point one unit ahead lands on the view axis at depth -1.
        const Vector3 ahead = c.transform.mTrans + c.transform.mRot.Rotate(Vector3::Forward);
        MathExpect::ExpectNear(camera.GetViewMatrix().TransformPoint(ahead), Vector3(0, 0, -1));
    }
}

TEST(CameraMatrices, PreviousViewFollowsTheStoredTransformOnly) {
    Camera camera;
    camera.SetWorldTransform(Transform(Quaternion(), Vector3(1, 2, 3)));
    camera.StorePreviousTransform();
    camera.SetWorldTransform(Transform(QuarterTurnAboutY(), Vector3(0, 0, 0)));
    Matrix4 previous;
    camera.GetPreviousViewMatrix(previous);
    ExpectMatrixNear(previous, {-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0, 1, -2, 3, 1}, "previous");
    ExpectMatrixNear(camera.GetViewMatrix(), {0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1}, "current");
}

// Field of view x scale x pi/240 radians vertically; the projection is the
// right-handed perspective with depth 0..1, rebuilt after a setting changes.
TEST(CameraMatrices, FieldOfViewAndProjectionFollowTheSettings) {
    const struct {
        float fov, scale, aspect, nearClip, farClip;
        float vertical;      // radians
        float projection[16];
    } cases[] = {
        // 60 units: 45 degrees; 1/tan(pi/8) = 2.4142136, over aspect 2 = 1.2071068;
        // f/(n-f) = 11/-10; n*f/(n-f) = -1.1.
        {60, 1, 2, 1, 11, kPi / 4, {1.2071068f, 0, 0, 0, 0, 2.4142136f, 0, 0, 0, 0, -1.1f, -1, 0, 0, -1.1f, 0}},
        // 60 x 2 units: 90 degrees; 1/tan(pi/4) = 1; n*f/(n-f) = 50/-99.5.
        {60, 2, 1.25f, 0.5f, 100, kPi / 2,
         {0.8f, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1.0050251f, -1, 0, 0, -0.5025126f, 0}},
    };
    for (const auto& c : cases) {
        Camera camera;
        camera.SetFieldOfView(c.fov);
        camera.SetFieldOfViewScale(c.scale);
        camera.SetAspectRatio(c.aspect);
        camera.SetNearClip(c.nearClip);
        camera.SetFarClip(c.farClip);
        float horizontal = 0, vertical = 0;
        camera.GetFieldOfView(horizontal, vertical);
        EXPECT_NEAR(vertical, c.vertical, kTolerance) << c.fov << " x " << c.scale;
        EXPECT_NEAR(horizontal, c.vertical * c.aspect, kTolerance) << c.fov << " x " << c.scale;
        ExpectMatrixNear(camera.GetProjectionMatrix(), c.projection, "projection");
    }

    // A cached projection is rebuilt once a clip plane moves.
    Camera camera;
    camera.SetFieldOfView(60);
    camera.SetAspectRatio(2);
    camera.SetNearClip(1);
    camera.SetFarClip(11);
    EXPECT_NEAR(camera.GetProjectionMatrix()[10], -1.1f, kTolerance);
    camera.SetFarClip(21);
    EXPECT_NEAR(camera.GetProjectionMatrix()[10], 21.0f / -20.0f, kTolerance);
    EXPECT_NEAR(camera.GetProjectionMatrix()[14], -21.0f / 20.0f, kTolerance);
}

// A 1000 x 500 render window: the viewport's aspect ratio is 2.
class CameraViewportTest : public testing::Test {
protected:
    void SetUp() override {
        mpWindow = ui::Window::Create({0, 0, 1000, 500}, false, 0, &IgnoreMessages, nullptr);
        ASSERT_TRUE(Renderer::CreateDevice(mpWindow));
    }
    void TearDown() override {
        Renderer::ReleaseDevice();
        ui::Window::Destroy(mpWindow);
    }
    static intptr_t IgnoreMessages(void*, const ui::Message&) { return 0; }
    ui::Window* mpWindow = nullptr;
};

TEST_F(CameraViewportTest, AspectRatioOfZeroOrLessIsTheViewports) {
    const struct {
        float own;
        float used;
    } cases[] = {{0, 2}, {-1, 2}, {1.5f, 1.5f}, {0.5f, 0.5f}};
    for (const auto& c : cases) {
        Camera camera;
        camera.SetAspectRatio(c.own);
        EXPECT_FLOAT_EQ(camera.GetAspectRatio(), c.used) << c.own;
    }
}

// The renderer's copy: matrices, position, settings; clear values and the
// target size stay as they were.
TEST_F(CameraViewportTest, RenderStateTakesTheCameraAndKeepsTheRest) {
    Camera camera;
    camera.SetFieldOfView(60);
    camera.SetFieldOfViewScale(2);
    camera.SetNearClip(0.5f);
    camera.SetFarClip(100);
    camera.SetExposure(1.5f);
    camera.SetWorldTransform(Transform(Quaternion(), Vector3(1, 2, 3)));
    camera.StorePreviousTransform();
    camera.SetWorldTransform(Transform(QuarterTurnAboutY(), Vector3(0, 0, 0)));

    RenderCameraState state;
    state.Reset();
    state.mClearValues.mDepth = 0.25f;
    state.mTargetWidth = 640;
    state.mTargetHeight = 360;
    state.SetFromCamera(camera);

    ExpectMatrixNear(state.mView, {0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1}, "view");
    ExpectMatrixNear(state.mPreviousView, {-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0, 1, -2, 3, 1}, "previous view");
    // 90 degrees vertically over the viewport's aspect 2.
    ExpectMatrixNear(state.mProjection, {0.5f, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1.0050251f, -1, 0, 0, -0.5025126f, 0},
                     "projection");
    MathExpect::ExpectNear(state.mPosition, Vector3(0, 0, 0));
    EXPECT_FLOAT_EQ(state.mNearClip, 0.5f);
    EXPECT_FLOAT_EQ(state.mFarClip, 100);
    EXPECT_FLOAT_EQ(state.mAspectRatio, 2);
    EXPECT_FLOAT_EQ(state.mExposure, 1.5f);
    EXPECT_NEAR(state.mVerticalFov, kPi / 2, kTolerance);
    EXPECT_NEAR(state.mHorizontalFov, kPi, kTolerance);
    EXPECT_FLOAT_EQ(state.mClearValues.mDepth, 0.25f);
    EXPECT_EQ(state.mTargetWidth, 640);
    EXPECT_EQ(state.mTargetHeight, 360);
}

// Without a window to measure, the 16:9 default stands in, so the projection
// stays finite.
TEST(CameraMatrices, NoViewportFallsBackToSixteenByNine) {
    ASSERT_EQ(GetViewportSize(), ViewportExtent{});
    Camera camera;
    camera.SetFieldOfView(60);
    camera.SetNearClip(1);
    camera.SetFarClip(11);
    EXPECT_FLOAT_EQ(camera.GetAspectRatio(), RenderCameraState::kDefaultAspectRatio);
    EXPECT_NEAR(camera.GetProjectionMatrix()[0], 2.4142136f / 1.7777778f, kTolerance);
}

// Agents inheriting the camera module get a camera fed by their keys.
class CameraModuleTest : public EngineTest::EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        ASSERT_TRUE(StartEngine());
        RunFrames(1);
        const std::string& folder = GameFolder();
        ASSERT_TRUE(SceneTest::WritePropFile(folder, Camera::kModuleSetName, [](PropertySet& set) {
            set.SetKeyValue(Symbol("Field of View"), 60.0f);
            set.SetKeyValue(Symbol("Field of View Scale"), 1.0f);
            set.SetKeyValue(Symbol("Aspect Ratio"), 0.0f);
            set.SetKeyValue(Symbol("Clip Plane - Near"), 0.01f);
            set.SetKeyValue(Symbol("Clip Plane - Far"), 200.0f);
            set.SetKeyValue(Symbol("Exposure"), 0.0f);
        }));
        ASSERT_TRUE(SceneTest::WritePropFile(folder, "prop_only.prop"));
        SceneTest::SceneLayout set;
        set.mName = "set.scene";
        set.mAgents = {
            {"lens", {Camera::kModuleSetName}, {}, {}, [](PropertySet& p) {
                 p.SetKeyValue(Symbol("Aspect Ratio"), 1.5f);
                 p.SetKeyValue(Symbol("Exposure"), 0.75f);
             }},
            {"chair", {"prop_only.prop"}, {}, {}, {}},
        };
        ASSERT_TRUE(SceneTest::WriteSceneFile(folder, set));
        ScriptTest::InstallTestFunctions(ScriptManager::GetLuaState());
        ASSERT_TRUE(ScriptTest::RunLua("SceneOpen('set', nil)"));
        RunFrames(2);
        for (const char* name : {"lens", "chair"})
            ASSERT_TRUE(Agent::FindAgent(Symbol(name))) << name;
    }
};

TEST_F(CameraModuleTest, OnlyModuleAgentsGetACameraWithTheirKeys) {
    EXPECT_EQ(Camera::FindForAgent(Agent::FindAgent(Symbol("chair")).Get()), nullptr);
    Camera* const camera = Camera::FindForAgent(Agent::FindAgent(Symbol("lens")).Get());
    ASSERT_NE(camera, nullptr);
    EXPECT_FLOAT_EQ(camera->GetAspectRatio(), 1.5f);
    EXPECT_FLOAT_EQ(camera->GetNearClip(), 0.01f);
    EXPECT_FLOAT_EQ(camera->GetFarClip(), 200);
    EXPECT_FLOAT_EQ(camera->GetExposure(), 0.75f);
    float horizontal = 0, vertical = 0;
    camera->GetFieldOfView(horizontal, vertical);
    EXPECT_NEAR(vertical, kPi / 4, kTolerance);
    // 1 / (2 tan(30 degrees)).
    EXPECT_NEAR(camera->GetFocalFactor(), 0.8660254f, kTolerance);

    Agent::FindAgent(Symbol("lens"))->GetAgentProperties()->SetKeyValue(Symbol("Field of View Scale"), 2.0f);
    PropertySet::ProcessPendingCallbacks();
    camera->GetFieldOfView(horizontal, vertical);
    EXPECT_NEAR(vertical, kPi / 2, kTolerance);
    EXPECT_NEAR(camera->GetProjectionMatrix()[5], 1.0f, kTolerance);
}

// The agent moves: the renderer's copy reads the new position because the
// stale transform is refreshed before the position is taken.
TEST_F(CameraModuleTest, RenderStateRefreshesAStaleTransformFirst) {
    const Ptr<Agent> lens = Agent::FindAgent(Symbol("lens"));
    Camera* const camera = Camera::FindForAgent(lens.Get());
    ASSERT_NE(camera, nullptr);
    RenderCameraState state;
    state.Reset();
    state.SetFromCamera(*camera);
    EXPECT_FALSE(camera->IsTransformStale());

    lens->GetNode()->SetLocalTransform(Transform(Quaternion(), Vector3(4, 5, 6)));
    camera->OnNodeChanged();
    EXPECT_TRUE(camera->IsTransformStale());
    state.SetFromCamera(*camera);
    MathExpect::ExpectNear(state.mPosition, Vector3(4, 5, 6));
    EXPECT_NEAR(state.mView[12], 4, kTolerance);    // -x.eye with x = (-1, 0, 0)
    EXPECT_NEAR(state.mView[14], 6, kTolerance);    // -z.eye with z = (0, 0, -1)
    EXPECT_FALSE(camera->IsTransformStale());
}

} // namespace
