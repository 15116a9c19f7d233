// The camera: its field-of-view convention, view and projection matrices,
// the frustum and the visibility tests on it, the aspect ratio that falls
// back to the viewport's, sizes at a distance, what the renderer copies of it
// each frame, and the module that gives agents a camera with its keys.
// Expected numbers are worked out by hand from the conventions: +Z ahead,
// +Y up, local +X the picture's left; vertical angle field of view x scale x
// pi/240, horizontal angle the vertical one times the aspect ratio.

#include "SceneTestSupport.h"

#include "../app/EngineTestSupport.h"
#include "../script/ScriptTestSupport.h"
#include "../support/MathExpect.h"

#include "GameEngine/render/core/Node.h"
#include "GameEngine/render/core/RenderCameraState.h"
#include "GameEngine/render/core/Viewport.h"
#include "GameEngine/scene/Agent.h"
#include "GameEngine/scene/Camera.h"

#include <cmath>
#include <functional>
#include <limits>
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

// cos 45, cos 22.5 and sin 22.5 degrees.
constexpr float kCos45 = 0.70710678f;
constexpr float kCos22 = 0.92387953f;
constexpr float kSin22 = 0.38268343f;

// Field of view 60 (45 degrees up and down the picture), aspect ratio 2 (90
// degrees across), clip planes 1 and 11.
void SetTestLens(Camera& camera) {
    camera.SetFieldOfView(60);
    camera.SetFieldOfViewScale(1);
    camera.SetAspectRatio(2);
    camera.SetNearClip(1);
    camera.SetFarClip(11);
}

struct PlaneValues {
    float nx, ny, nz, d;
};

void ExpectFrustumNear(const Frustum& got, const PlaneValues (&want)[Frustum::kPlaneCount], const std::string& label) {
    const char* const names[] = {"near", "left", "right", "top", "bottom", "far"};
    for (int i = 0; i < Frustum::kPlaneCount; ++i) {
        const Plane& plane = got.mPlanes[i];
        const PlaneValues& w = want[i];
        EXPECT_NEAR(plane.mNormal.x, w.nx, kTolerance) << label << " " << names[i];
        EXPECT_NEAR(plane.mNormal.y, w.ny, kTolerance) << label << " " << names[i];
        EXPECT_NEAR(plane.mNormal.z, w.nz, kTolerance) << label << " " << names[i];
        EXPECT_NEAR(plane.mD, w.d, kTolerance) << label << " " << names[i];
    }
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

// Fixed matrices are used as given until a setting or a move dirties them.
TEST(CameraMatrices, FixedMatricesStandUntilDirtied) {
    Camera camera;
    SetTestLens(camera);
    camera.SetWorldTransform(Transform(Quaternion(), Vector3(1, 2, 3)));
    Matrix4 projection;
    projection.SetScale(2, 3, 4);
    camera.SetFixedProjection(projection);
    ExpectMatrixNear(camera.GetProjectionMatrix(), {2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 0, 0, 0, 1}, "fixed");
    ExpectMatrixNear(camera.GetViewMatrix(), {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, "identity view");
    MathExpect::ExpectNear(camera.GetWorldPosition(), Vector3::Zero);
    camera.SetFarClip(21);
    EXPECT_NEAR(camera.GetProjectionMatrix()[10], 21.0f / -20.0f, kTolerance);

    Matrix4 view;
    view.SetTranslation(Vector3(5, 6, 7));
    camera.SetFixedView(view);
    ExpectMatrixNear(camera.GetViewMatrix(), {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 6, 7, 1}, "fixed view");
    // Moving to (1, 2, 3) unturned rebuilds the look-at view.
    camera.SetWorldPosition(Vector3(1, 2, 3));
    ExpectMatrixNear(camera.GetViewMatrix(), {-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0, 1, -2, 3, 1}, "moved");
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

// Planes in camera space: near (0, 0, 1) at -near; the sides are the side
// axes turned by half the horizontal (45 degrees) or vertical (22.5 degrees)
// angle, inward; far (0, 0, -1) at far. Moved to the world: d' = d - n'.t.
TEST(CameraFrustum, PlanesOfKnownCameras) {
    const struct {
        const char* label;
        Transform transform;
        bool bOrthographic;
        PlaneValues planes[Frustum::kPlaneCount];
    } cases[] = {
        // At (1, 2, 3) looking along +Z: d' = d - n.(1, 2, 3).
        {"ahead along +Z",
         Transform(Quaternion(), Vector3(1, 2, 3)),
         false,
         {{0, 0, 1, -4},
          {-kCos45, 0, kCos45, -1.4142136f},
          {kCos45, 0, kCos45, -2.8284271f},
          {0, -kCos22, kSin22, 0.69970877f},
          {0, kCos22, kSin22, -2.9958094f},
          {0, 0, -1, 14}}},
        // A quarter turn about +Y looks along +X; local +X is world -Z.
        {"turned to +X at (2, 0, 5)",
         Transform(QuarterTurnAboutY(), Vector3(2, 0, 5)),
         false,
         {{1, 0, 0, -3},
          {kCos45, 0, kCos45, -4.9497475f},
          {kCos45, 0, -kCos45, 2.1213203f},
          {kSin22, -kCos22, 0, -0.76536686f},
          {kSin22, kCos22, 0, -0.76536686f},
          {-1, 0, 0, 13}}},
        // Extents left -2, right 3, top 1.5, bottom -0.5 (view x runs against
        // local x); near and far stay the clip planes, not the depth range.
        {"orthographic",
         Transform(),
         true,
         {{0, 0, 1, -1}, {-1, 0, 0, 2}, {1, 0, 0, 3}, {0, -1, 0, 1.5f}, {0, 1, 0, 0.5f}, {0, 0, -1, 11}}},
    };
    for (const auto& c : cases) {
        Camera camera;
        SetTestLens(camera);
        if (c.bOrthographic)
            camera.SetOrthographic(-2, 3, 1.5f, -0.5f, 0, 10);
        camera.SetWorldTransform(c.transform);
        ExpectFrustumNear(camera.GetFrustum(), c.planes, c.label);
    }
}

// The cached planes are rebuilt after a move, a clip plane, the aspect ratio
// or the projection mode changes.
TEST(CameraFrustum, FollowsMovesAndSettings) {
    Camera camera;
    SetTestLens(camera);
    camera.SetWorldTransform(Transform(Quaternion(), Vector3(1, 2, 3)));
    EXPECT_NEAR(camera.GetFrustum().mPlanes[Frustum::kNear].mD, -4, kTolerance);

    camera.SetWorldPosition(Vector3(1, 2, 5));
    EXPECT_NEAR(camera.GetFrustum().mPlanes[Frustum::kNear].mD, -6, kTolerance);
    camera.SetNearClip(2);
    EXPECT_NEAR(camera.GetFrustum().mPlanes[Frustum::kNear].mD, -7, kTolerance);
    camera.SetFarClip(21);
    EXPECT_NEAR(camera.GetFrustum().mPlanes[Frustum::kFar].mD, 26, kTolerance);
    // Aspect 1: 45 degrees across, so the side turns by 22.5.
    camera.SetAspectRatio(1);
    MathExpect::ExpectNear(camera.GetFrustum().mPlanes[Frustum::kLeft].mNormal, Vector3(-kCos22, 0, kSin22));
    camera.SetWorldRotation(QuarterTurnAboutY());
    MathExpect::ExpectNear(camera.GetFrustum().mPlanes[Frustum::kNear].mNormal, Vector3(1, 0, 0));
    camera.SetOrthographic(-1, 1, 1, -1, 0, 1);
    MathExpect::ExpectNear(camera.GetFrustum().mPlanes[Frustum::kTop].mNormal, Vector3(0, -1, 0));
    // Looking at a point straight below turns +Z down.
    camera.LookAt(Vector3(1, -4, 5));
    MathExpect::ExpectNear(camera.GetFrustum().mPlanes[Frustum::kNear].mNormal, Vector3(0, -1, 0));
}

// The orthographic projection maps its own extents and depth range; the
// perspective one gives depth 0 at the near plane and 1 at the far plane.
TEST(CameraMatrices, OrthographicProjectionAndProjectedDepth) {
    Camera camera;
    SetTestLens(camera);
    // At near 1, far 11: m22 = -1.1, m32 = -1.1, m23 = -1.
    const struct {
        float distance, depth;
    } depths[] = {{1, 0}, {11, 1}, {2, 0.55f}};
    for (const auto& d : depths)
        EXPECT_NEAR(camera.GetProjectedDepth(d.distance), d.depth, kTolerance) << d.distance;

    // l -2, r 3, b -0.5, t 1.5, n 0, f 10: 2/5, 2/2, 1/(0-10), -(l+r)/5,
    // -(b+t)/2, n/(n-f).
    camera.SetOrthographic(-2, 3, 1.5f, -0.5f, 0, 10);
    ExpectMatrixNear(camera.GetProjectionMatrix(), {0.4f, 0, 0, 0, 0, 1, 0, 0, 0, 0, -0.1f, 0, -0.2f, -0.5f, 0, 1},
                     "orthographic");
    Matrix4 range;
    camera.ComputeProjection(range, 2, 12);
    EXPECT_NEAR(range[10], -0.1f, kTolerance);
    EXPECT_NEAR(range[14], -0.2f, kTolerance);
}

// A camera with culling on at (1, 2, 3) looking along +Z: inside lies
// |x| <= z (90 degrees across), |y| <= 0.4142 z (tan 22.5), 1 <= z <= 11, in
// coordinates relative to the camera.
TEST(CameraVisibility, BoxesAgainstTheFrustum) {
    const Vector3 eye(1, 2, 3);
    const struct {
        const char* label;
        float half;            // the box runs from -half to +half
        Vector3 offset;        // box position relative to the camera
        Quaternion rotation;
        Vector3 scale;
        bool bVisible, bInside;
    } cases[] = {
        {"ahead", 0.5f, {0, 0, 5}, Quaternion(), Vector3::One, true, true},
        {"behind", 0.5f, {0, 0, -5}, Quaternion(), Vector3::One, false, false},
        {"across the left side only", 0.5f, {5, 0, 5}, Quaternion(), Vector3::One, true, false},
        {"beyond the far plane", 0.5f, {0, 0, 20}, Quaternion(), Vector3::One, false, false},
        {"above the top", 0.5f, {0, 5, 5}, Quaternion(), Vector3::One, false, false},
        // Corners at z = -1 and z = +1 (on the near plane): none is inside.
        {"touching the near plane from behind", 1, {0, 0, 0}, Quaternion(), Vector3::One, false, false},
        // Scaled along z to -15..5.
        {"stretched through the near plane", 0.5f, {0, 0, -5}, Quaternion(), {1, 1, 20}, true, false},
        // Scaled along its own x, turned so that x runs along world z.
        {"turned through the near plane", 0.5f, {0, 0, -5}, QuarterTurnAboutY(), {20, 1, 1}, true, false},
    };
    Camera camera;
    SetTestLens(camera);
    camera.SetCullObjects(true);
    camera.SetWorldTransform(Transform(Quaternion(), eye));
    for (const auto& c : cases) {
        const BoundingBox box{{-c.half, -c.half, -c.half}, {c.half, c.half, c.half}};
        const Transform where(c.rotation, eye + c.offset);
        EXPECT_EQ(camera.IsBoxVisible(box, where, c.scale), c.bVisible) << c.label;
        EXPECT_EQ(camera.IsBoxInside(box, where, c.scale), c.bInside) << c.label;
    }

    // Culling off: every box is visible; being inside is still tested.
    camera.SetCullObjects(false);
    const BoundingBox box{{-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}};
    const Transform behind(Quaternion(), eye + Vector3(0, 0, -5));
    EXPECT_TRUE(camera.IsBoxVisible(box, behind, Vector3::One));
    EXPECT_FALSE(camera.IsBoxInside(box, behind, Vector3::One));
    EXPECT_FALSE(camera.IsSphereVisible(Sphere{Vector3::Zero, 1}, behind, Vector3::One));
}

// Spheres: the centre is turned and moved but not scaled; the radius grows
// by the largest scale component. Points: inside every plane, or on one.
TEST(CameraVisibility, SpheresAndPoints) {
    const Vector3 eye(1, 2, 3);
    const struct {
        const char* label;
        Vector3 centre;
        float radius;
        Vector3 offset;
        Quaternion rotation;
        Vector3 scale;
        bool bVisible;
    } spheres[] = {
        // 2.5 behind the near plane with radius 1.
        {"behind the near plane", {0, 0, 0}, 1, {0, 0, -1.5f}, Quaternion(), Vector3::One, false},
        {"grown by the largest scale", {0, 0, 0}, 1, {0, 0, -1.5f}, Quaternion(), {1, 3, 1}, true},
        // Unscaled the centre is 5 ahead; scaled it would be 14, past far.
        {"centre not scaled", {0, 0, 1}, 0.1f, {0, 0, 4}, Quaternion(), {1, 1, 10}, true},
        // Turned, (0, 0, 3) becomes (3, 0, 0), 9 ahead; unturned 12, past far.
        {"centre turned", {0, 0, 3}, 0.1f, {-3, 0, 9}, QuarterTurnAboutY(), Vector3::One, true},
        {"past the far plane", {0, 0, 0}, 0.5f, {0, 0, 12}, Quaternion(), Vector3::One, false},
    };
    const struct {
        Vector3 offset;
        bool bInside;
    } points[] = {
        {{0, 0, 5}, true},  {{0, 0, 0.5f}, false}, {{4.9f, 0, 5}, true},
        {{5.1f, 0, 5}, false}, {{0, 0, 11}, true},  {{0, 2.2f, 5}, false},
    };
    Camera camera;
    SetTestLens(camera);
    camera.SetWorldTransform(Transform(Quaternion(), eye));
    for (const auto& c : spheres) {
        const Transform where(c.rotation, eye + c.offset);
        EXPECT_EQ(camera.IsSphereVisible(Sphere{c.centre, c.radius}, where, c.scale), c.bVisible) << c.label;
    }
    for (const auto& p : points) {
        const Vector3 point = eye + p.offset;
        EXPECT_EQ(camera.IsPointInside(point), p.bInside) << p.offset.x << ", " << p.offset.y << ", " << p.offset.z;
    }
}

// A 1000 x 500 render window, as a device would size it: the viewport's
// aspect ratio is 2.
class CameraViewportTest : public testing::Test {
protected:
    void SetUp() override { SetRenderWindowSize(1000, 500); }
    void TearDown() override { ClearRenderWindowSize(); }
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

// Cameras keep a cached projection until the viewport's size is announced;
// then every camera, and only live ones, rebuild it.
TEST_F(CameraViewportTest, InvalidateAllProjectionsReachesEveryCamera) {
    Camera first;
    Camera* const gone = new Camera();
    Camera second;
    for (Camera* camera : {&first, gone, &second}) {
        SetTestLens(*camera);
        camera->SetAspectRatio(0);
    }
    delete gone;
    // 45 degrees up and down: m11 = 1/tan(22.5) = 2.4142136, m00 = m11/aspect.
    for (Camera* camera : {&first, &second}) {
        EXPECT_NEAR(camera->GetProjectionMatrix()[0], 2.4142136f / 2, kTolerance);
        MathExpect::ExpectNear(camera->GetFrustum().mPlanes[Frustum::kLeft].mNormal, Vector3(-kCos45, 0, kCos45));
    }

    // No view-size service is installed here: the caches stand until
    // announced.
    SetRenderWindowSize(500, 500);
    EXPECT_NEAR(first.GetProjectionMatrix()[0], 2.4142136f / 2, kTolerance);
    Camera::InvalidateAllProjections();
    for (Camera* camera : {&first, &second}) {
        EXPECT_NEAR(camera->GetProjectionMatrix()[0], 2.4142136f, kTolerance);
        MathExpect::ExpectNear(camera->GetFrustum().mPlanes[Frustum::kLeft].mNormal, Vector3(-kCos22, 0, kSin22));
    }
}

// 1000 pixels across at 90 degrees: tan(45) = 1, so one unit spans `pixels`
// at 500 / pixels. World size: 0.2 x tan(45) x depth.
TEST_F(CameraViewportTest, SizesAtADistance) {
    Camera camera;
    SetTestLens(camera);
    camera.SetAspectRatio(0);
    camera.SetWorldTransform(Transform(Quaternion(), Vector3(1, 2, 3)));
    EXPECT_NEAR(camera.GetDistanceForPixelWidth(100), 5, kTolerance);
    EXPECT_NEAR(camera.GetDistanceForPixelWidth(250), 2, kTolerance);

    const struct {
        const char* label;
        float z;   // world z of a point on the view axis; the camera is at 3
        float minDistance, maxDistance;
        float atPoint, atDepth, clamped;
    } cases[] = {
        {"ahead", 8, 0, 0, 1.0f, 1.0f, 1.0f},
        {"behind", 0, 0, 0, 0.6f, -0.6f, -0.6f},
        {"behind, raised to the minimum", 0, 4, 10, 0.8f, -0.6f, -0.8f},
        {"far, lowered to the maximum", 23, 4, 10, 4.0f, 4.0f, 2.0f},
        {"near, raised; no maximum", 5, 4, 0, 0.8f, 0.4f, 0.8f},
    };
    for (const auto& c : cases) {
        const Vector3 point(1, 2, c.z);
        EXPECT_NEAR(camera.GetWorldSizeAtPoint(point, c.minDistance), c.atPoint, kTolerance) << c.label;
        EXPECT_NEAR(camera.GetWorldSizeAtDepth(point), c.atDepth, kTolerance) << c.label;
        EXPECT_NEAR(camera.GetWorldSizeAtPointClamped(point, c.minDistance, c.maxDistance), c.clamped, kTolerance)
            << c.label;
    }
}

// 90 degrees up and down (field of view 60 x 2), aspect 2, clip 1 and 11:
// half height tan(45) x depth, half width twice that.
TEST(CameraMatrices, FrustumCorners) {
    Camera camera;
    SetTestLens(camera);
    camera.SetFieldOfViewScale(2);
    const Vector3 view[8] = {{-2, -1, -1},   {-2, 1, -1},   {2, 1, -1},   {2, -1, -1},
                             {-22, -11, -11}, {-22, 11, -11}, {22, 11, -11}, {22, -11, -11}};
    Vector3 corners[8];
    camera.GetFrustumCornersView(corners, 0, 0);
    for (int i = 0; i < 8; ++i)
        MathExpect::ExpectNear(corners[i], view[i]);
    camera.GetFrustumCornersView(corners, 2, 4);
    MathExpect::ExpectNear(corners[0], Vector3(-4, -2, -2));
    MathExpect::ExpectNear(corners[6], Vector3(8, 4, -4));

    // At the origin looking along +Z, view x and z run against world x and
    // z; clip x -1 is view x -2 at the near plane, so world x +2.
    const Vector3 world[8] = {{2, -1, 1},    {2, 1, 1},    {-2, 1, 1},    {-2, -1, 1},
                              {22, -11, 11}, {22, 11, 11}, {-22, 11, 11}, {-22, -11, 11}};
    camera.GetFrustumCornersWorld(corners, 0, 0);
    for (int i = 0; i < 8; ++i)
        MathExpect::ExpectNear(corners[i], world[i], 1e-3f);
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
        ASSERT_TRUE(SceneTest::WritePropFile(folder, Camera::kModuleSetName, &Camera::BuildModuleProperties));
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

    // The module's defaults for what the camera holds.
    EXPECT_TRUE(camera->IsCullingObjects());
    const CameraEffects& effects = camera->GetEffects();
    EXPECT_FLOAT_EQ(effects.mDOFCoverageBoost, 1.5f);
    EXPECT_FLOAT_EQ(effects.mFXRadialBlurIntensity, 1);
    EXPECT_FLOAT_EQ(effects.mFXRadialBlurScale, 1);
    EXPECT_FLOAT_EQ(effects.mFXLevelsWhite, 1);
    EXPECT_FLOAT_EQ(effects.mFXMotionBlurRotationThreshold, 12);
    EXPECT_TRUE(effects.mbFXMotionBlurMovementThresholdEnabled);
    EXPECT_TRUE(effects.mFXColor == Color(1, 0, 0, 1));
    EXPECT_FALSE(camera->IsAgentExcluded(Symbol("chair")));
}

// Each row sets one key on the agent; the camera's field then holds the
// clamped value, or keeps the old one when a radius would cross the other.
TEST_F(CameraModuleTest, EffectKeysAreClamped) {
    const Ptr<Agent> lens = Agent::FindAgent(Symbol("lens"));
    Camera* const camera = Camera::FindForAgent(lens.Get());
    ASSERT_NE(camera, nullptr);
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    const struct {
        const char* key;
        float value;
        float CameraEffects::*field;
        float held;
    } rows[] = {
        {"FX Radial Blur Intensity", 5, &CameraEffects::mFXRadialBlurIntensity, 2},
        {"FX Radial Blur Intensity", kNaN, &CameraEffects::mFXRadialBlurIntensity, 0},
        {"FX Radial Blur Intensity", 1.5f, &CameraEffects::mFXRadialBlurIntensity, 1.5f},
        {"FX Radial Blur Intensity", -1, &CameraEffects::mFXRadialBlurIntensity, 0},
        // In 0, out 1 to begin with.
        {"FX Radial Blur In Radius", 1, &CameraEffects::mFXRadialBlurInnerRadius, 0},
        {"FX Radial Blur Out Radius", 0.5f, &CameraEffects::mFXRadialBlurOuterRadius, 0.5f},
        {"FX Radial Blur In Radius", 0.7f, &CameraEffects::mFXRadialBlurInnerRadius, 0},
        {"FX Radial Blur In Radius", 0.25f, &CameraEffects::mFXRadialBlurInnerRadius, 0.25f},
        {"FX Radial Blur Out Radius", 0.25f, &CameraEffects::mFXRadialBlurOuterRadius, 0.5f},
        {"FX Radial Blur Out Radius", 3, &CameraEffects::mFXRadialBlurOuterRadius, 1},
        {"FX Radial Blur In Radius", -2, &CameraEffects::mFXRadialBlurInnerRadius, 0},
        {"FX Radial Blur Tint Intensity", 2.5f, &CameraEffects::mFXRadialBlurTintIntensity, 2},
        {"FX Radial Blur Tint Intensity", -0.5f, &CameraEffects::mFXRadialBlurTintIntensity, 0},
        {"FX Radial Blur Scale", 4, &CameraEffects::mFXRadialBlurScale, 4},
        {"FX Radial Blur Scale", -3, &CameraEffects::mFXRadialBlurScale, 0},
        {"Depth of Field - Far", -7, &CameraEffects::mDOFFar, -7},
    };
    for (const auto& row : rows) {
        lens->GetAgentProperties()->SetKeyValue(Symbol(row.key), row.value);
        PropertySet::ProcessPendingCallbacks();
        EXPECT_FLOAT_EQ(camera->GetEffects().*row.field, row.held) << row.key << " = " << row.value;
    }

    // The depth-of-field parameters come out far first, in pairs.
    const char* const dofKeys[] = {"Depth of Field - Far", "Depth of Field - Near", "Depth of Field Fall Off - Far",
                                   "Depth of Field Fall Off - Near", "Depth of Field Max - Far",
                                   "Depth of Field Max - Near", "Depth Of Field Debug", "Depth Of Field Coverage Boost"};
    for (int i = 0; i < 8; ++i)
        lens->GetAgentProperties()->SetKeyValue(Symbol(dofKeys[i]), float(i + 1));
    PropertySet::ProcessPendingCallbacks();
    float dof[8] = {};
    camera->GetDepthOfFieldParameters(dof[0], dof[1], dof[2], dof[3], dof[4], dof[5], dof[6], dof[7]);
    for (int i = 0; i < 8; ++i)
        EXPECT_FLOAT_EQ(dof[i], float(i + 1)) << dofKeys[i];
}

// The other key types: the exclude set, culling, the one-frame motion blur
// delay that the renderer clears through the key, and the audio overrides
// looked up by name in the camera's scene.
TEST_F(CameraModuleTest, ExcludeCullDelayAndAudioKeys) {
    const Ptr<Agent> lens = Agent::FindAgent(Symbol("lens"));
    Camera* const camera = Camera::FindForAgent(lens.Get());
    ASSERT_NE(camera, nullptr);
    PropertySet* const properties = lens->GetAgentProperties();
    Set<Symbol> excluded;
    excluded.insert(Symbol("chair"));
    properties->SetKeyValue(Symbol("Exclude Agents"), excluded);
    properties->SetKeyValue(Symbol("Cull Objects"), false);
    properties->SetKeyValue(Symbol("FX Delay Motion Blur"), true);
    PropertySet::ProcessPendingCallbacks();
    EXPECT_TRUE(camera->IsAgentExcluded(Symbol("chair")));
    EXPECT_FALSE(camera->IsAgentExcluded(Symbol("lens")));
    EXPECT_FALSE(camera->IsCullingObjects());
    EXPECT_TRUE(camera->GetEffects().mbFXDelayMotionBlur);

    camera->ClearDelayMotionBlur();
    PropertySet::ProcessPendingCallbacks();
    EXPECT_FALSE(camera->GetEffects().mbFXDelayMotionBlur);
    bool bDelay = true;
    ASSERT_TRUE(properties->GetKeyValue<bool>(Symbol("FX Delay Motion Blur"), bDelay, 1));
    EXPECT_FALSE(bDelay);

    const struct {
        const char* listener;
        const char* origin;
        const char* heldListener;   // null: none held
        const char* heldOrigin;
    } overrides[] = {
        {"chair", "lens", "chair", "lens"},
        {"nobody", "chair", nullptr, "chair"},
        {"", "", nullptr, nullptr},
    };
    for (const auto& o : overrides) {
        properties->SetKeyValue(Symbol("Audio Listener Override"), String(o.listener));
        properties->SetKeyValue(Symbol("Audio Player Origin Override"), String(o.origin));
        PropertySet::ProcessPendingCallbacks();
        const auto named = [](const char* name) { return name ? Agent::FindAgent(Symbol(name)).Get() : nullptr; };
        EXPECT_EQ(camera->GetAudioListenerOverride(), named(o.heldListener)) << o.listener;
        EXPECT_EQ(camera->GetAudioPlayerOriginOverride(), named(o.heldOrigin)) << o.origin;
    }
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

    // Near clip 0.01 from the module: d = -(0.01 + n.position).
    EXPECT_NEAR(camera->GetFrustum().mPlanes[Frustum::kNear].mD, -0.01f, kTolerance);

    lens->GetNode()->SetLocalTransform(Transform(Quaternion(), Vector3(4, 5, 6)));
    EXPECT_TRUE(camera->IsTransformStale()) << "the node told its camera";
    EXPECT_NEAR(camera->GetFrustum().mPlanes[Frustum::kNear].mD, -6.01f, kTolerance);
    state.SetFromCamera(*camera);
    MathExpect::ExpectNear(state.mPosition, Vector3(4, 5, 6));
    EXPECT_NEAR(state.mView[12], 4, kTolerance);    // -x.eye with x = (-1, 0, 0)
    EXPECT_NEAR(state.mView[14], 6, kTolerance);    // -z.eye with z = (0, 0, -1)
    EXPECT_FALSE(camera->IsTransformStale());
}

// The camera follows its agent's node through the node's notice: moving the
// agent's node, or the node it hangs under, changes the view with no call to
// the camera, and the camera's own setters move the node. With the identity
// rotation the view's fourth row is (eye.x, -eye.y, eye.z).
TEST_F(CameraModuleTest, FollowsItsAgentsNodeWithoutBeingTold) {
    const Ptr<Agent> lens = Agent::FindAgent(Symbol("lens"));
    const Ptr<Agent> chair = Agent::FindAgent(Symbol("chair"));
    Camera* const camera = Camera::FindForAgent(lens.Get());
    ASSERT_NE(camera, nullptr);
    Node* const node = lens->GetNode();
    Node* const chairNode = chair->GetNode();
    EXPECT_EQ(camera->GetNode(), node);
    chairNode->SetLocalTransform(Transform());
    node->SetLocalTransform(Transform());
    ASSERT_TRUE(AttachNode(node, chairNode, false));
    const struct {
        const char* what;
        std::function<void()> move;
        Vector3 eye;
    } moves[] = {
        {"the agent's node", [&] { node->SetLocalPosition(Vector3(1, 2, 3)); }, {1, 2, 3}},
        {"the parent node", [&] { chairNode->SetLocalPosition(Vector3(10, 0, 0)); }, {11, 2, 3}},
        {"the parent again", [&] { chairNode->SetLocalPosition(Vector3(0, 0, -4)); }, {1, 2, -1}},
        {"the camera's world position", [&] { camera->SetWorldPosition(Vector3(5, 5, 5)); }, {5, 5, 5}},
        {"the camera's world transform",
         [&] { camera->SetWorldTransform(Transform(Quaternion(), Vector3(-2, 0, 7))); }, {-2, 0, 7}},
    };
    for (const auto& m : moves) {
        camera->GetViewMatrix();
        ASSERT_FALSE(camera->IsTransformStale()) << m.what;
        m.move();
        const Matrix4& view = camera->GetViewMatrix();
        EXPECT_NEAR(view[12], m.eye.x, kTolerance) << m.what;
        EXPECT_NEAR(view[13], -m.eye.y, kTolerance) << m.what;
        EXPECT_NEAR(view[14], m.eye.z, kTolerance) << m.what;
    }
    // The world placement went to the node, relative to the chair at (0, 0, -4).
    MathExpect::ExpectNear(node->GetLocalTransform().mTrans, Vector3(-2, 0, 11));

    // Looking along +X from (-2, 0, 7): view z = (-1, 0, 0), x = up x z = (0, 0, 1).
    camera->LookAt(Vector3(3, 0, 7));
    const Matrix4& turned = camera->GetViewMatrix();
    EXPECT_NEAR(turned[2], -1, kTolerance);
    EXPECT_NEAR(turned[8], 1, kTolerance);
    EXPECT_TRUE(camera->IsPointInside(Vector3(8, 0, 7)));
    EXPECT_FALSE(camera->IsPointInside(Vector3(-12, 0, 7)));

    // A new agent moves the camera to its node; none leaves it on no node.
    camera->SetAgent(chair);
    EXPECT_EQ(camera->GetNode(), chairNode);
    camera->GetViewMatrix();
    node->SetLocalPosition(Vector3(0, 1, 0));
    EXPECT_FALSE(camera->IsTransformStale()) << "off the earlier node";
    chairNode->SetLocalPosition(Vector3(0, 2, 0));
    EXPECT_TRUE(camera->IsTransformStale());
    camera->SetAgent(nullptr);
    EXPECT_EQ(camera->GetNode(), nullptr);
}

} // namespace
