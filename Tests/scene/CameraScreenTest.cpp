// The camera's conversions between world and screen positions, their
// results without a window, and the projection following the viewport's
// size. Expected numbers are worked out by hand: with a 1000 x 500 viewport
// and 90 degrees up and down (field of view 60 x 2) the focal length is
// (500 / 2) / tan(45) = 250 pixels; camera-space p maps to
// x = (500 - p.x * 250 / p.z) / 1000, y = (250 - p.y * 250 / p.z) / 500,
// with local +X the picture's left and +Y up.

#include "SceneTestSupport.h"

#include "../app/EngineTestSupport.h"
#include "../script/ScriptTestSupport.h"
#include "../support/MathExpect.h"

#include "GameEngine/app/Application.h"
#include "GameEngine/render/core/Viewport.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/Camera.h"
#include "GameEngine/services/GameWindow.h"
#include "Platform/window/Window.h"

#include <cmath>
#include <functional>
#include <string>

namespace CameraScreenTest {

constexpr float kTolerance = 1e-4f;

// A quarter turn about +Y: the camera looks along world +X and its local +X
// (the picture's left) is world -Z.
Quaternion QuarterTurnAboutY() {
    const float half = std::sqrt(0.5f);
    return Quaternion(0.0f, half, 0.0f, half);
}

// A started engine whose game window is 1000 x 500, with a scene holding
// the camera agent "eye" at (1, 2, 3) looking along +X.
class CameraScreenTest : public EngineTest::EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        ASSERT_TRUE(StartEngine());
        RunFrames(1);
        const std::string& folder = GameFolder();
        ASSERT_TRUE(SceneTest::WritePropFile(folder, Camera::kModuleSetName, &Camera::BuildModuleProperties));
        SceneTest::SceneLayout set;
        set.mName = "view.scene";
        set.mAgents = {{"eye", {Camera::kModuleSetName}, {}, {}, [](PropertySet& p) {
                            p.SetKeyValue(Symbol("Field of View Scale"), 2.0f);
                            p.SetKeyValue(Symbol("Clip Plane - Near"), 0.5f);
                        }}};
        ASSERT_TRUE(SceneTest::WriteSceneFile(folder, set));
        ScriptTest::InstallTestFunctions(ScriptManager::GetLuaState());
        ASSERT_TRUE(ScriptTest::RunLua("SceneOpen('view', nil)"));
        ASSERT_NE(GameWindow::Get(), nullptr);
        GameWindow::Get()->GetHandle()->SetClientSize(1000, 500);
        Application::PumpMessages();
        RunFrames(2);
        ASSERT_EQ(GetViewportSize(), (ViewportExtent{1000, 500}));
        mpEye = Agent::FindAgent(Symbol("eye"));
        ASSERT_TRUE(mpEye);
        mpCamera = Camera::FindForAgent(mpEye.Get());
        ASSERT_NE(mpCamera, nullptr);
        mpCamera->SetWorldTransform(Transform(QuarterTurnAboutY(), Vector3(1, 2, 3)));
    }
    void TearDown() override {
        SetViewportAspectRatio(0);
        mpEye = nullptr;
        EngineFixture::TearDown();
    }

    Ptr<Agent> mpEye;
    Camera* mpCamera = nullptr;
};

// The camera's node carries the move; world - (1, 2, 3) turned back a
// quarter turn gives p = (-(world z - 3), world y - 2, world x - 1).
TEST_F(CameraScreenTest, WorldToScreenOfKnownPoints) {
    MathExpect::ExpectNear(mpEye->GetWorldPosition(), Vector3(1, 2, 3));
    const struct {
        const char* label;
        Vector3 world;
        Vector3 screen;
    } cases[] = {
        {"the point looked at", {4, 2, 3}, {0.5f, 0.5f, 3}},
        // p = (0, 0.5, 2): y = (250 - 62.5) / 500.
        {"above", {3, 2.5f, 3}, {0.5f, 0.375f, 2}},
        // p = (1, 0, 2): local +X lands left of centre.
        {"to the left", {3, 2, 2}, {0.375f, 0.5f, 2}},
        // p = (-2, -1, 4): x = (500 + 125) / 1000, y = (250 + 62.5) / 500.
        {"right and below", {5, 1, 5}, {0.625f, 0.625f, 4}},
        {"behind", {-1, 2, 3}, {0.5f, 0.5f, -2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        MathExpect::ExpectNear(mpCamera->WorldToScreen(c.world), c.screen, kTolerance);
        MathExpect::ExpectNear(mpCamera->WorldToLogicalScreen(c.world), c.screen, kTolerance);
    }
    // In the camera plane the depth becomes -1e-6 instead of a division by 0.
    // Unturned (so that p.z is exactly 0), p = (1, 0, 0) puts x at
    // (500 + 250 / 1e-6) / 1000.
    mpCamera->SetWorldTransform(Transform(Quaternion(), Vector3(1, 2, 3)));
    const Vector3 inPlane = mpCamera->WorldToScreen(Vector3(2, 2, 3));
    EXPECT_FLOAT_EQ(inPlane.z, Camera::kCameraPlaneDepth);
    EXPECT_NEAR(inPlane.x, 250000.5f, 1.0f);
    EXPECT_FLOAT_EQ(inPlane.y, 0.5f);
}

// Screen to world: p = ((500 - x) d / 250, (250 - y) d / 250, d), turned a
// quarter (p.x becomes -world z, p.z world x) and moved to (1, 2, 3); back
// through WorldToScreen it lands on the same pixel at depth d.
TEST_F(CameraScreenTest, ScreenAndWorldRoundTrips) {
    // Pixel (250, 125) at depth 4: p = (4, 2, 4), world (5, 4, -1).
    MathExpect::ExpectNear(mpCamera->ScreenToWorld(250, 125, 4), Vector3(5, 4, -1), kTolerance);
    MathExpect::ExpectNear(mpCamera->LogicalScreenToWorld(Vector2(0.25f, 0.25f), 4), Vector3(5, 4, -1), kTolerance);
    // The centre at depth 6: six ahead of the node.
    MathExpect::ExpectNear(mpCamera->LogicalScreenToWorld(Vector2(0.5f, 0.5f), 6), Vector3(7, 2, 3), kTolerance);
    // The near plane is at 0.5: p = (0.5, 0.25, 0.5).
    MathExpect::ExpectNear(mpCamera->ScreenToWorldAtNearPlane(250, 125), Vector3(1.5f, 2.25f, 2.5f), kTolerance);

    const struct {
        int x, y;
    } pixels[] = {{0, 0}, {250, 125}, {500, 250}, {1000, 500}, {731, 42}, {3, 497}};
    for (const auto& pixel : pixels) {
        for (const float depth : {0.5f, 4.0f, 150.0f}) {
            SCOPED_TRACE(std::to_string(pixel.x) + ", " + std::to_string(pixel.y) + " at " + std::to_string(depth));
            const Vector3 logical(float(pixel.x) / 1000, float(pixel.y) / 500, depth);
            const Vector3 world = mpCamera->ScreenToWorld(pixel.x, pixel.y, depth);
            MathExpect::ExpectNear(mpCamera->WorldToScreen(world), logical, kTolerance);
            MathExpect::ExpectNear(mpCamera->LogicalScreenToWorld(Vector2(logical.x, logical.y), depth), world,
                                   kTolerance * depth);
        }
    }
}

// Directions: (500 - x, 250 - y, 250) turned a quarter and normalised, the
// pixel first held to the viewport.
TEST_F(CameraScreenTest, DirectionsThroughPixels) {
    const struct {
        const char* label;
        int x, y;
        Vector3 direction;
    } cases[] = {
        {"centre: the forward axis", 500, 250, {1, 0, 0}},
        // (250, 0, 250) / |.|: half left, half ahead; left is world -Z.
        {"a quarter across", 250, 250, {0.70710678f, 0, -0.70710678f}},
        // Held to x = 0: (500, 0, 250) / |.| = (0.894427, 0, 0.447214).
        {"left of the viewport", -100, 250, {0.4472136f, 0, -0.8944272f}},
        // Held to y = 500: (0, -250, 250) / |.|.
        {"below the viewport", 500, 900, {0.70710678f, -0.70710678f, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        MathExpect::ExpectNear(mpCamera->ScreenToWorldDirection(c.x, c.y), c.direction, kTolerance);
    }

    // A viewport of aspect 1 in the 1000 x 500 window: 500 x 500, 250 in.
    SetViewportAspectRatio(1);
    Vector2 pixels;
    Camera::ToViewportPixels(pixels, 300, 20);
    EXPECT_FLOAT_EQ(pixels.x, 50);
    EXPECT_FLOAT_EQ(pixels.y, 20);
    Camera::LogicalToViewportPixels(pixels, Vector2(0.5f, 1.5f));
    EXPECT_FLOAT_EQ(pixels.x, 250);
    EXPECT_FLOAT_EQ(pixels.y, 500);
    Camera::LogicalToViewportPixels(pixels, Vector2(-1, 0.2f));
    EXPECT_FLOAT_EQ(pixels.x, 0);
    EXPECT_FLOAT_EQ(pixels.y, 100);
    // The window's point (500, 250) is the new viewport's centre.
    MathExpect::ExpectNear(mpCamera->WindowPointToWorldDirection(500, 250), Vector3(1, 0, 0), kTolerance);
    // (250, 250) is the new viewport's (0, 250), 250 left of its centre.
    MathExpect::ExpectNear(mpCamera->WindowPointToWorldDirection(250, 250), Vector3(0.70710678f, 0, -0.70710678f),
                           kTolerance);
}

// "Aspect Ratio" 0 follows the viewport: resizing the game window or
// letterboxing the viewport rebuilds the projection on its next read. At
// 90 degrees up and down m11 = 1, so m00 = 1 / aspect.
TEST_F(CameraScreenTest, ResizeInvalidatesTheProjection) {
    const struct {
        const char* label;
        std::function<void()> change;
        float m00;
    } steps[] = {
        {"1000 x 500", [] {}, 0.5f},
        {"window 800 x 200", [] { GameWindow::Get()->GetHandle()->SetClientSize(800, 200); }, 0.25f},
        // Letterboxed to 400 x 200 inside the window.
        {"viewport aspect 2", [] { SetViewportAspectRatio(2); }, 0.5f},
        {"viewport aspect cleared", [] { SetViewportAspectRatio(0); }, 0.25f},
        {"window 300 x 600", [] { GameWindow::Get()->GetHandle()->SetClientSize(300, 600); }, 2.0f},
    };
    for (const auto& step : steps) {
        step.change();
        // The game window hears of its new size through the message pump;
        // the device takes it as its back buffer at the next frame's reset.
        Application::PumpMessages();
        RunFrames(1);
        EXPECT_NEAR(mpCamera->GetProjectionMatrix()[0], step.m00, kTolerance) << step.label;
        EXPECT_NEAR(mpCamera->GetProjectionMatrix()[5], 1, kTolerance) << step.label;
    }
}

// What each conversion answers without a window, with an empty viewport,
// and on a free camera (no agent, no node) in a 1000 x 500 window.
TEST(CameraScreenFailures, NoWindowEmptyViewportAndFreeCamera) {
    const Vector3 zero = Vector3::Zero;
    const Vector3 forward = Vector3::Forward;
    const struct {
        const char* label;
        std::function<Vector3(Camera&)> call;
        Vector3 noWindow, emptyViewport, freeCamera;
    } rows[] = {
        // Free: nothing to measure from without a node.
        {"WorldToScreen", [](Camera& c) { return c.WorldToScreen(Vector3(0, 0, 5)); }, zero, zero, zero},
        {"WorldToLogicalScreen", [](Camera& c) { return c.WorldToLogicalScreen(Vector3(0, 0, 5)); }, zero, zero,
         zero},
        {"LogicalScreenToWorld", [](Camera& c) { return c.LogicalScreenToWorld(Vector2(0.25f, 0.25f), 4); }, zero,
         zero, zero},
        // Free: the camera's own transform, at the origin looking along +Z.
        {"ScreenToWorld", [](Camera& c) { return c.ScreenToWorld(250, 125, 4); }, zero, forward, {4, 2, 4}},
        {"ScreenToWorldAtNearPlane", [](Camera& c) { return c.ScreenToWorldAtNearPlane(250, 125); }, zero, forward,
         {2, 1, 2}},
        {"ScreenToWorldDirection", [](Camera& c) { return c.ScreenToWorldDirection(250, 250); }, forward, forward,
         {0.70710678f, 0, 0.70710678f}},
        {"WindowPointToWorldDirection", [](Camera& c) { return c.WindowPointToWorldDirection(250, 250); }, forward,
         forward, {0.70710678f, 0, 0.70710678f}},
    };
    Camera camera;
    camera.SetFieldOfView(60);
    camera.SetFieldOfViewScale(2);
    camera.SetNearClip(2);
    camera.SetFarClip(100);

    ASSERT_FALSE(HasRenderWindow());
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.label) + ", noWindow");
        MathExpect::ExpectNear(row.call(camera), row.noWindow, kTolerance);
    }

    // A render window of no size, as a device would report it.
    SetRenderWindowSize(0, 0);
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.label) + ", emptyViewport");
        MathExpect::ExpectNear(row.call(camera), row.emptyViewport, kTolerance);
    }

    SetRenderWindowSize(1000, 500);
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.label) + ", freeCamera");
        MathExpect::ExpectNear(row.call(camera), row.freeCamera, kTolerance);
    }
    ClearRenderWindowSize();
}

} // namespace
