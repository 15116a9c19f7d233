#pragma once

// What the renderer keeps of a camera for one view and frame.

#include "GameEngine/core/Matrix4.h"
#include "GameEngine/core/Vector.h"

#include <cstdint>

class Camera;

struct RenderClearValues {
    float mColor[4] = {0, 0, 0, 0};
    uint32_t mStencil = 0;
    float mDepth = 1.0f;

    // Colour (0,0,0,0), stencil 0, depth 1.
    void Reset();
};

struct RenderCameraState {
    static constexpr float kDefaultAspectRatio = 1.7777778f;   // 16:9

    RenderClearValues mClearValues;
    Matrix4 mView;
    Matrix4 mPreviousView;
    Matrix4 mProjection;
    Vector3 mPosition;
    float mNearClip = 0;
    float mFarClip = 1.0f;
    float mHorizontalFov = 0;   // radians
    float mVerticalFov = 0;     // radians
    float mAspectRatio = kDefaultAspectRatio;
    float mExposure = 0;
    int32_t mTargetWidth = 0;
    int32_t mTargetHeight = 0;

    // The state before a view fills it.
    void Reset();
    // Takes the camera's matrices, position (its transform refreshed first
    // when stale), clip planes, aspect ratio, exposure and fields of view;
    // the clear values and target size are left alone. Defined with the
    // scene's camera.
    void SetFromCamera(Camera& camera);
    // The device depth of a point at the view distance.
    float ProjectDepth(float distance) const { return ProjectViewDistance(mProjection, distance); }
    // The world corners of the perspective frustum between two distances:
    // near plane (-x -y, -x +y, +x +y, +x -y), then the far plane.
    void GetFrustumCornersWorld(Vector3 (&out)[8], float nearClip, float farClip) const;

    static float ProjectViewDistance(const Matrix4& projection, float distance);
    // View-space corners of a perspective frustum, in the order above
    // (the view looks down -z).
    static void GetFrustumCornersView(Vector3 (&out)[8], float verticalFov, float aspect, float nearClip,
                                      float farClip);
};
