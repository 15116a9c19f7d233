#pragma once

// The standard constant blocks draws bind: camera, object and simple
// colour. Callers take a block's memory from a parameter group and fill it
// in place; every routine writes every float of its block. Main thread,
// while a frame is built.

#include "GameEngine/core/Color.h"
#include "GameEngine/core/Matrix4.h"
#include "GameEngine/core/Vector.h"

#include <cstdint>

struct RenderCameraState;
struct RenderViewport;

constexpr uint32_t kCameraBlockFloats = 108;
constexpr uint32_t kObjectBlockFloats = 36;
constexpr uint32_t kColorBlockFloats = 16;

// What the scene renderer knows of a camera when it records a view. The
// defaults are the renderer's default camera: identity matrices, far 1 and
// a 16:9 aspect.
struct CameraParameterSetup {
    int32_t mViewportX = 0;
    int32_t mViewportY = 0;
    int32_t mViewportWidth = 0;
    int32_t mViewportHeight = 0;
    Matrix4 mView;
    Matrix4 mPreviousView;   // last frame's view
    Matrix4 mProjection;
    Vector3 mPosition;
    float mNear = 0.0f;
    float mFar = 1.0f;
    float mHorizontalFov = 0.0f;   // radians
    float mVerticalFov = 0.0f;     // radians
    float mAspectRatio = 1.7777778f;
    float mExposure = 0.0f;        // stops
    int32_t mTargetWidth = 0;
    int32_t mTargetHeight = 0;

    // The pixel viewport of a pass and the size of its targets.
    void SetPassArea(const RenderViewport& viewport, int32_t targetWidth, int32_t targetHeight);
    // The matrices, position, clip planes, fields of view, aspect ratio and
    // exposure of a camera state.
    void SetCamera(const RenderCameraState& state);
};

// What the camera block takes from the window and the device rather than
// from the camera.
struct CameraParameterSurroundings {
    int32_t mGameViewportWidth = 0;    // the letterboxed window viewport
    int32_t mGameViewportHeight = 0;
    bool mbReversedDepth = false;
};

// The window's viewport and the device's depth direction now.
CameraParameterSurroundings GetCameraParameterSurroundings();

struct K3ObjectParameters {
    // The previous transform is first x second.
    Matrix4 mPreviousFirst;
    Matrix4 mPreviousSecond;
    float mAlpha = 1.0f;
    float mRimBumpDepth = 0.0f;
    float mBrushScale = 0.0f;
    float mBrushNearDetail = 0.0f;
    float mBrushFarDetail = 0.0f;
    float mMaterialTime = 0.0f;
    float mReceiveShadowsIntensity = 0.0f;
    bool mbBrush = false;
    bool mbNoVertexBrushScale = false;
    bool mbDoubleSidedShadows = false;

    // Identity transforms and every value zero, alpha too.
    void Reset();
};

// BufferCamera (kCameraBlockFloats).
void FillCameraParameterBuffer(float* block, const CameraParameterSetup& setup);
void FillCameraParameterBuffer(float* block, const CameraParameterSetup& setup,
                               const CameraParameterSurroundings& surroundings);
// BufferObject (kObjectBlockFloats).
void FillObjectParameterBuffer(float* block, const Matrix4& world, const K3ObjectParameters& setup);
// The same with default (reset) parameters.
void FillObjectParameterBuffer(float* block, const Matrix4& world);
// Only the world rows of an object block, the rest left as it is.
void WriteObjectWorldRows(float* block, const Matrix4& world);
// BufferSimple (kColorBlockFloats), with an identity texture matrix.
void FillColorParameterBuffer(float* block, const Color& color, const Vector4& clipPlane);
